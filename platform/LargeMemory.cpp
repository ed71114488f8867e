#include "platform/LargeMemory.h"

#include <sanitizer/asan_interface.h> // the poisoning macros do nothing without AddressSanitizer
#include <sys/mman.h>

namespace platform
{

namespace
{
#ifdef LUMETRA_GUARDED_BUFFERS
// Sanitizer builds put a band of unaddressable pages on either side of each buffer, so a read or write
// past an end is reported as an overflow. Poisoning only the bands keeps the sanitizer from writing
// the shadow of a whole multi-gigabyte store at every allocation and release.
constexpr std::size_t GuardBytes = 64 * 1024;
#else
constexpr std::size_t GuardBytes = 0;
#endif
} // namespace

void *AllocateLarge(std::size_t bytes)
{
    void *p = mmap(nullptr, bytes + 2 * GuardBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    char *body = static_cast<char *>(p) + GuardBytes;
    ASAN_POISON_MEMORY_REGION(body - GuardBytes, GuardBytes);
    ASAN_POISON_MEMORY_REGION(body + bytes, GuardBytes);
    return body;
}

void FreeLarge(void *memory, std::size_t bytes)
{
    if (memory == nullptr)
        return;
    char *body = static_cast<char *>(memory);
    // The pages may be mapped again for anything: they must not stay marked.
    ASAN_UNPOISON_MEMORY_REGION(body - GuardBytes, GuardBytes);
    ASAN_UNPOISON_MEMORY_REGION(body + bytes, GuardBytes);
    munmap(body - GuardBytes, bytes + 2 * GuardBytes);
}

void AdviseLarge(void *memory, std::size_t bytes, int advice)
{
    madvise(memory, bytes, advice);
}

} // namespace platform

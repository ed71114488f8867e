#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform
{

#ifdef LUMETRA_HEAP_BUFFERS
void *AllocateLarge(std::size_t bytes)
{
    return std::calloc(bytes, 1);
}

void FreeLarge(void *memory, std::size_t)
{
    std::free(memory);
}

void AdviseLarge(void *, std::size_t, int) {}
#else
void *AllocateLarge(std::size_t bytes)
{
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void FreeLarge(void *memory, std::size_t bytes)
{
    if (memory != nullptr)
        munmap(memory, bytes);
}

void AdviseLarge(void *memory, std::size_t bytes, int advice)
{
    madvise(memory, bytes, advice);
}
#endif

} // namespace platform

#pragma once
#include <cstddef>

namespace platform
{

// Large buffers (the point store, load staging, file contents, scan buffers): anonymous pages the
// kernel backs on first touch and that read as zero until written. Sanitizer and fuzz builds guard
// both ends, so AddressSanitizer reports a read or write past them.
void *AllocateLarge(std::size_t bytes); // zero-filled; null when the memory cannot be had
void FreeLarge(void *memory, std::size_t bytes);
// madvise for such a buffer (huge pages, populate, free).
void AdviseLarge(void *memory, std::size_t bytes, int advice);

} // namespace platform

#pragma once
#include <cstdint>

namespace platform
{
// Milliseconds from a monotonic clock; wraps like a 32-bit tick count.
std::uint32_t TickCountMs();
// Sleeps the calling thread.
void SleepMs(unsigned milliseconds);
} // namespace platform

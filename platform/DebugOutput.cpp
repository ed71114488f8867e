/*
 * Holds one lock across text, newline and flush, so concurrent DebugTrace calls cannot mix their
 * lines on stderr.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace platform
{
void DebugTrace(std::string_view line)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}
} // namespace platform

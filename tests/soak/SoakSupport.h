#pragma once
// Scale knobs and measurements shared by the soak tests.
#include "platform/Tick.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace soak
{

// A count from the environment (for a full-scale run by hand), else the CI default.
inline long Scale(const char *variable, long fallback)
{
    const char *text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return fallback;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : fallback;
}

// Under ThreadSanitizer resident memory holds the shadow of every touched byte and grows with the run:
// growth says nothing about the program there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool ResidentMemoryMeaningful = false;
#else
inline constexpr bool ResidentMemoryMeaningful = true;
#endif

// Resident memory of this process in KiB (VmRSS), 0 when unknown.
inline long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

inline bool WaitUntil(const std::function<bool()> &done, unsigned timeoutMs, unsigned stepMs = 5)
{
    const std::uint32_t start = platform::TickCountMs();
    while (!done()) {
        if (platform::TickCountMs() - start > timeoutMs)
            return false;
        platform::SleepMs(stepMs);
    }
    return true;
}

// One line of figures per soak run, for the log and the report.
inline void Report(const std::string &text)
{
    std::printf("[soak] %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace soak

#pragma once
#include <cstddef>
#include <ctime>
#include <string>

namespace platform
{

// The local time now, written with strftime's format (at most 63 characters).
inline std::string LocalTimeText(const char *format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

} // namespace platform

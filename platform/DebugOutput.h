#pragma once
#include <string_view>

namespace platform
{
// Technical trace line (8-bit text) for developers; goes to standard error only.
void DebugTrace(std::string_view line);
} // namespace platform

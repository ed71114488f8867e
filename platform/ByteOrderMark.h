#pragma once
#include <cstddef>
#include <cstring>

namespace platform
{

// Editors on Windows save text as UTF-8 with the byte-order mark EF BB BF in front. It is no part of
// the first line: text readers start after it. Returns 3 when data begins with the mark, else 0.
inline std::size_t ByteOrderMarkBytes(const char *data, std::size_t size)
{
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

} // namespace platform

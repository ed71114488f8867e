#pragma once
#include "pointstream/PacketFormat.h"

#include <cstdint>
#include <vector>

namespace pointstream
{

// Builds packets of the wire format (used by the stream server, tests and benchmarks).
class PacketBuilder
{
public:
    // Starts a packet of `profiles` profiles with `points` points and intensity width `width` bytes.
    // Unused header words and intensity padding are zero.
    void Begin(std::uint32_t points, std::uint32_t profiles, std::uint32_t width, std::uint32_t sequence,
               std::int32_t encoder);
    // Writes profile k; x, z and intensity hold `points` values each.
    void SetProfile(std::uint32_t k, const double *x, const double *z, const std::int32_t *intensity);
    // Overwrites one header word (for building broken packets).
    void SetWord(unsigned word, std::uint32_t value) { WriteWord(bytes.data(), word, value); }

    const std::vector<std::uint8_t> &Bytes() const { return bytes; }
    std::vector<std::uint8_t> &Bytes() { return bytes; }

    static std::uint64_t PacketBytes(std::uint32_t points, std::uint32_t profiles, std::uint32_t width);

private:
    std::vector<std::uint8_t> bytes;
    PacketHeader header;
};

} // namespace pointstream

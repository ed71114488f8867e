#pragma once
#include "pointstream/PacketBuilder.h"

#include <cstdint>
#include <vector>

namespace streamtest
{

// A packet whose profile k has X = k*1000 + i, Z = 0.5*i + seq and raw intensity 4*i, so a receiver can
// check every value it got.
inline std::vector<std::uint8_t> MakePacket(std::uint32_t points, std::uint32_t profiles, std::uint32_t sequence,
                                            std::int32_t encoder = 0, std::uint32_t width = 4)
{
    pointstream::PacketBuilder builder;
    builder.Begin(points, profiles, width, sequence, encoder);
    std::vector<double> x(points), z(points);
    std::vector<std::int32_t> intensity(points);
    for (std::uint32_t k = 0; k < profiles; ++k) {
        for (std::uint32_t i = 0; i < points; ++i) {
            x[i] = k * 1000.0 + i;
            z[i] = 0.5 * i + sequence;
            intensity[i] = static_cast<std::int32_t>(4 * (i % 256));
        }
        builder.SetProfile(k, x.data(), z.data(), intensity.data());
    }
    return builder.Bytes();
}

inline void Append(std::vector<std::uint8_t> &stream, const std::vector<std::uint8_t> &bytes)
{
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

} // namespace streamtest

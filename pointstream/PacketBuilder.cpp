/*
 * Assembles a packet in one byte buffer: Begin sizes and clears it and writes the header words,
 * then SetProfile fills in the profiles one by one. Begin has to come first, because SetProfile
 * takes its sizes and offsets from the header kept there.
 */
#include "pointstream/PacketBuilder.h"

#include <algorithm>
#include <cstring>

namespace pointstream
{

std::uint64_t PacketBuilder::PacketBytes(std::uint32_t points, std::uint32_t profiles, std::uint32_t width)
{
    // The ull factors make the sum 64-bit, so large counts do not wrap at 32 bits.
    return HeaderSize + 8ull * profiles * (2ull * points + IntensityBlockUnits(points, width));
}

void PacketBuilder::Begin(std::uint32_t points, std::uint32_t profiles, std::uint32_t width, std::uint32_t sequence,
                          std::int32_t encoder)
{
    const std::uint64_t size = PacketBytes(points, profiles, width);
    // assign also clears what an earlier packet left behind, so a builder can be reused.
    bytes.assign(size, 0);
    header = {};
    header.PacketSize = static_cast<std::uint32_t>(size);
    header.PointsPerProfile = points;
    header.ProfilesPerPacket = profiles;
    header.IntensityBlock = IntensityBlockUnits(points, width);
    header.Encoder = encoder;
    WriteWord(bytes.data(), 0, StartWord);
    WriteWord(bytes.data(), Packet[SizeWord], header.PacketSize);
    WriteWord(bytes.data(), Packet[ProfilesWord], profiles);
    WriteWord(bytes.data(), Packet[PointsWord], points);
    WriteWord(bytes.data(), Packet[SequenceWord], sequence);
    WriteWord(bytes.data(), Packet[IntensityWidthWord], width);
    WriteWord(bytes.data(), Packet[EncoderWord], static_cast<std::uint32_t>(encoder));
}

void PacketBuilder::SetProfile(std::uint32_t k, const double *x, const double *z, const std::int32_t *intensity)
{
    const std::size_t n = header.PointsPerProfile;
    if (n == 0)
        return;
    // k counts from 0 and must be below the profile count given to Begin. With n = 100, x starts
    // at byte 0 of the profile, z at 800 and the intensities at 1600.
    std::uint8_t *profile = bytes.data() + header.ProfileOffset(k);
    std::memcpy(profile, x, 8 * n);
    std::memcpy(profile + 8 * n, z, 8 * n);
    // The block may be narrower than N 32-bit values (width below 4); write what fits.
    const std::size_t intensityBytes = std::min<std::size_t>(4 * n, 8 * std::size_t(header.IntensityBlock));
    std::memcpy(profile + 16 * n, intensity, intensityBytes);
}

} // namespace pointstream

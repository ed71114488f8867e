#include "pointstream/PacketFormat.h"

namespace pointstream
{

const char *HeaderCheckText(HeaderCheck check)
{
    switch (check) {
    case HeaderCheck::Ok:
        return "ok";
    case HeaderCheck::SizeTooSmall:
        return "packet size below the header size";
    case HeaderCheck::SizeTooLarge:
        return "packet size above the reassembly buffer";
    case HeaderCheck::NoPoints:
        return "no points per profile";
    case HeaderCheck::TooManyPoints:
        return "more than 4096 points per profile";
    case HeaderCheck::NoProfiles:
        return "no profiles in the packet";
    case HeaderCheck::TooManyProfiles:
        return "more than 16 profiles per packet";
    case HeaderCheck::IntensityBlockTooShort:
        return "intensity block shorter than the intensities";
    case HeaderCheck::ProfilesBeyondPacket:
        return "profiles reach beyond the packet size";
    }
    return "unknown";
}

PacketHeader ReadHeader(const std::uint8_t *packet)
{
    PacketHeader header;
    header.PacketSize = ReadWord(packet, Packet[SizeWord]);
    header.PointsPerProfile = ReadWord(packet, Packet[PointsWord]);
    header.ProfilesPerPacket = ReadWord(packet, Packet[ProfilesWord]);
    // The sender defines the block as a 32-bit product shifted by 3; keep exactly that arithmetic.
    header.IntensityBlock = (header.PointsPerProfile * ReadWord(packet, Packet[IntensityWidthWord])) >> 3;
    header.Encoder = static_cast<std::int32_t>(ReadWord(packet, Packet[EncoderWord]));
    return header;
}

HeaderCheck CheckHeader(const PacketHeader &header)
{
    if (header.PacketSize < HeaderSize)
        return HeaderCheck::SizeTooSmall;
    if (header.PacketSize > StreamBufferSize)
        return HeaderCheck::SizeTooLarge;
    if (header.PointsPerProfile == 0)
        return HeaderCheck::NoPoints;
    if (header.PointsPerProfile > MaxPointsPerProfile)
        return HeaderCheck::TooManyPoints;
    if (header.ProfilesPerPacket == 0)
        return HeaderCheck::NoProfiles;
    if (header.ProfilesPerPacket > MaxProfilesPerPacket)
        return HeaderCheck::TooManyProfiles;
    // N 32-bit intensities are read from a block of 8 * C bytes.
    if (4 * std::uint64_t(header.PointsPerProfile) > 8 * std::uint64_t(header.IntensityBlock))
        return HeaderCheck::IntensityBlockTooShort;
    // With N <= 4096 and the block check above, C is bounded only by the packet size: compute in 64 bits.
    const std::uint64_t profileBytes = 8 * (2 * std::uint64_t(header.PointsPerProfile) + header.IntensityBlock);
    if (HeaderSize + profileBytes * header.ProfilesPerPacket > header.PacketSize)
        return HeaderCheck::ProfilesBeyondPacket;
    return HeaderCheck::Ok;
}

} // namespace pointstream

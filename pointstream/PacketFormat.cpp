/*
 * Decodes the header of a received packet, judges whether its sizes fit together, and names the
 * verdict in words. ReadHeader accepts whatever the words hold, so CheckHeader has to pass before
 * the counts are used to reach into the packet.
 */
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
    case HeaderCheck::NoProfiles:
        return "no profiles in the packet";
    case HeaderCheck::IntensityBlockTooShort:
        return "intensity block shorter than the intensities";
    case HeaderCheck::ProfilesBeyondPacket:
        return "profiles reach beyond the packet size";
    case HeaderCheck::Count:
        break;
    }
    return "unknown";
}

PacketHeader ReadHeader(const std::uint8_t *packet)
{
    PacketHeader header;
    header.PacketSize = ReadWord(packet, Packet[SizeWord]);
    header.PointsPerProfile = ReadWord(packet, Packet[PointsWord]);
    header.ProfilesPerPacket = ReadWord(packet, Packet[ProfilesWord]);
    // The block size is not sent but derived from the point count and the intensity width, by the
    // same function the packet builder uses.
    header.IntensityBlock = IntensityBlockUnits(header.PointsPerProfile, ReadWord(packet, Packet[IntensityWidthWord]));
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
    if (header.ProfilesPerPacket == 0)
        return HeaderCheck::NoProfiles;
    // N 32-bit intensities are read from a block of 8 * C bytes.
    if (4 * std::uint64_t(header.PointsPerProfile) > 8 * std::uint64_t(header.IntensityBlock))
        return HeaderCheck::IntensityBlockTooShort;
    // N and C are 32-bit, so one profile fits in 64 bits but B profiles may not: divide, never multiply.
    const std::uint64_t profileBytes = 8 * (2 * std::uint64_t(header.PointsPerProfile) + header.IntensityBlock);
    // The earlier tests make this line work: PacketSize is at least HeaderSize, so the subtraction
    // cannot wrap, and the point count is not 0, so neither is the divisor. With 100 points and a
    // block of 50, a profile takes 8 * (200 + 50) = 2000 bytes; 5000 bytes after the header hold
    // two profiles, and a count of 3 is refused.
    if (header.ProfilesPerPacket > (header.PacketSize - HeaderSize) / profileBytes)
        return HeaderCheck::ProfilesBeyondPacket;
    return HeaderCheck::Ok;
}

} // namespace pointstream

#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The point-stream wire format: 32-bit little-endian words, IEEE 754 binary64 doubles.
// A packet is a 1200-byte header followed by B profiles of N points each.
namespace pointstream
{

// Word positions of the header fields, in the order the receiver reads them.
enum PacketField : unsigned {
    SizeWord = 0,
    PointsWord,
    ProfilesWord,
    IntensityWidthWord,
    SequenceWord,
    EncoderWord,
    StartWordValue
};
constexpr std::uint32_t Packet[7] = {1, 42, 4, 45, 44, 46, 0x021B0100u};

constexpr std::uint32_t StartWord = Packet[StartWordValue];
constexpr std::size_t HeaderSize = 1200;
// Bytes needed to read every header field (up to and including the encoder word).
constexpr std::size_t HeaderFieldsEnd = (Packet[EncoderWord] + 1) * 4;
constexpr std::size_t StreamBufferSize = 6291456; // 6 MiB, also the largest packet accepted
constexpr std::uint32_t MaxPointsPerProfile = 4096;
constexpr std::uint32_t MaxProfilesPerPacket = 16;

inline std::uint32_t ReadWord(const std::uint8_t *packet, unsigned word)
{
    std::uint32_t value;
    std::memcpy(&value, packet + 4 * std::size_t(word), 4); // the build targets little-endian machines
    return value;
}
inline void WriteWord(std::uint8_t *packet, unsigned word, std::uint32_t value)
{
    std::memcpy(packet + 4 * std::size_t(word), &value, 4);
}

// C, the intensity block of a profile in units of 8 bytes: N intensities of W bytes, padded to whole
// units, so an odd N of 4-byte intensities keeps its last one. 32-bit arithmetic, as the words are.
inline std::uint32_t IntensityBlockUnits(std::uint32_t points, std::uint32_t width)
{
    return (points * width + 7) >> 3;
}

// Header fields of one packet as the receiver uses them.
struct PacketHeader {
    std::uint32_t PacketSize = 0;
    std::uint32_t PointsPerProfile = 0;  // N
    std::uint32_t ProfilesPerPacket = 0; // B
    std::uint32_t IntensityBlock = 0;    // C, in units of 8 bytes
    std::int32_t Encoder = 0;

    // Byte offset of profile k inside the packet.
    std::size_t ProfileOffset(std::uint32_t k) const
    {
        return HeaderSize + 8 * std::size_t(k) * (2 * std::size_t(PointsPerProfile) + IntensityBlock);
    }

    // A packet beyond the receiver's limits is clipped, not lost: the first 16 profiles and the first
    // 4096 points of each are used. The layout (ProfileOffset) stays the sender's.
    std::uint32_t UsedPoints() const { return std::min(PointsPerProfile, MaxPointsPerProfile); }
    std::uint32_t UsedProfiles() const { return std::min(ProfilesPerPacket, MaxProfilesPerPacket); }
};

enum class HeaderCheck {
    Ok,
    SizeTooSmall,
    SizeTooLarge,
    NoPoints,
    NoProfiles,
    IntensityBlockTooShort,
    ProfilesBeyondPacket,
    Count // number of values, not a result
};

const char *HeaderCheckText(HeaderCheck check);

// Reads the header at `packet` (at least HeaderFieldsEnd bytes, starting with the start word).
PacketHeader ReadHeader(const std::uint8_t *packet);

// Checks that a header describes a packet the receiver can take: size between header and buffer,
// N >= 1, B >= 1, each profile's N intensities inside its block and every profile inside the packet.
// N above 4096 and B above 16 pass: such packets are clipped (UsedPoints, UsedProfiles).
HeaderCheck CheckHeader(const PacketHeader &header);

} // namespace pointstream

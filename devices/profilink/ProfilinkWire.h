#pragma once
// Frames between libprofilink and a profile sensor; the sensor simulator includes this too.
// Every frame: 16-byte header, then payload. All numbers little-endian.
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the wire format is copied as little-endian");

namespace profilink::wire
{

constexpr std::uint32_t Magic = 0x4B4E4C50; // "PLNK"
constexpr std::uint32_t MaxPayload = 2u * 1024 * 1024;
constexpr int MaxPoints = 4096;
constexpr int MaxWriteLength = 4096;
constexpr int MaxNameLength = 256;
constexpr int MaxTableIntervals = 64;
constexpr std::uint32_t LinDatSize = 152;

enum Type : std::uint16_t {
    // client -> sensor
    WriteData = 0x01,    // payload: command bytes (text or 8-byte register packet); no answer
    ReadProperty = 0x02, // payload: property name; answered by PropertyValue
    GetInfo = 0x03,      // payload: mode text; answered by InfoText
    GetLinDat = 0x04,    // empty payload; answered by LinDat
    // sensor -> client
    Profile = 0x81,       // ProfileHeader then x[n], z[n] doubles, intensity[n], width[n] int32
    PropertyValue = 0x82, // int32 result, then the value text (no NUL)
    InfoText = 0x83,      // the information text (no NUL)
    LinDat = 0x84,        // 152-byte record (pointer fields zero), then one TableBlock per present table
};

struct FrameHeader {
    std::uint32_t magic;
    std::uint16_t type;
    std::uint16_t reserved;
    std::uint32_t requestId; // copied from the request into its answer; 0 for profiles
    std::uint32_t payloadLength;
};
static_assert(sizeof(FrameHeader) == 16);

struct ProfileHeader {
    std::uint32_t encoder;
    std::uint8_t spareByte;
    std::uint8_t flags;          // ProfileHasPixels: column[n], row[n] (float) follow the widths
    std::uint16_t profileNumber; // the sensor's profile counter (one more per profile made), modulo 65536
    std::uint32_t count;
    std::uint32_t scannerState; // the "ScannerState" value the profile was made with
};
static_assert(sizeof(ProfileHeader) == 16);

constexpr std::uint8_t ProfileHasPixels = 1;
constexpr std::uint32_t BytesPerPoint = 8 + 8 + 4 + 4;
constexpr std::uint32_t BytesPerPixel = 4 + 4;
constexpr std::uint32_t ProfilePayloadSize(std::uint32_t count, std::uint8_t flags = 0)
{
    return sizeof(ProfileHeader) + count * (BytesPerPoint + ((flags & ProfileHasPixels) != 0 ? BytesPerPixel : 0));
}
constexpr std::uint32_t MaxProfilePayload = ProfilePayloadSize(MaxPoints, ProfileHasPixels);

// Table block of the LinDat answer: int32 nu, int32 nv, (nu+1) column knots, (nv+1) row knots,
// (nu+1)*(nv+1) cells of 16 doubles, row pointer i's cells first.
constexpr std::uint64_t TableBlockSize(std::uint32_t nu, std::uint32_t nv)
{
    return 8 + 8ull * (nu + 1) + 8ull * (nv + 1) + 128ull * (nu + 1) * (nv + 1);
}

inline FrameHeader MakeHeader(Type type, std::uint32_t requestId, std::uint32_t payloadLength)
{
    return FrameHeader{Magic, type, 0, requestId, payloadLength};
}

} // namespace profilink::wire

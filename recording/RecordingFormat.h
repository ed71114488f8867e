#pragma once
// The raw recording: a header, then one framed record per profile, 3D scan or note, and on a clean
// close an index record and an end record. docs/recording-format.md lays it out byte by byte.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace recording
{

// "\x89LDZ\r\n\x1a\n": the high byte catches 7-bit transfers, CR LF and the lone LF catch line-end
// conversion, ^Z stops a text-mode reader on Windows.
inline constexpr unsigned char Magic[8] = {0x89, 'L', 'D', 'Z', '\r', '\n', 0x1a, '\n'};
// A reader refuses a newer major version; a newer minor version only adds what an older reader may skip.
inline constexpr std::uint16_t VersionMajor = 1;
inline constexpr std::uint16_t VersionMinor = 0;

inline constexpr std::size_t MaxSensorInfoBytes = 64 * 1024;
inline constexpr std::size_t MaxSettingsBytes = 1024 * 1024;
inline constexpr std::size_t MaxNoteBytes = 4096;
inline constexpr std::uint32_t MaxProfilePoints = 16384;
inline constexpr std::uint32_t MaxScanSide = 8192;
inline constexpr std::uint64_t MaxScanPoints = 16ull * 1024 * 1024;

// Fixed part of the header before the two texts, and the frame in front of every record.
inline constexpr std::size_t HeaderFixedBytes = 28;
inline constexpr std::size_t FrameBytes = 12;
// The end record closes a cleanly written file: its frame and payload are the file's last bytes.
inline constexpr std::size_t EndPayloadBytes = 16;
inline constexpr std::size_t TrailerBytes = FrameBytes + EndPayloadBytes;

enum class SourceKind : std::uint8_t { ProfileSensor = 1, PointStream = 2, Sensor3D = 3 };

// Types 0x80 and above are optional: a reader that does not know one skips it (its CRC still checked).
enum class RecordType : std::uint8_t { Profile = 1, Scan = 2, Note = 3, Index = 4, End = 5 };
inline constexpr std::uint8_t OptionalTypeFlag = 0x80;

struct RecordingHeader {
    std::uint16_t versionMajor = VersionMajor;
    std::uint16_t versionMinor = VersionMinor;
    SourceKind source = SourceKind::ProfileSensor;
    std::int64_t startTimeUs = 0; // UTC, microseconds since 1970-01-01
    std::string sensorInfo;       // UTF-8
    std::string settings;         // key=value lines
};

// One profile as the source delivered it; xz and intensity hold the same number of entries.
struct ProfileRecord {
    std::int64_t timeUs = 0; // since the recording's start
    std::int64_t encoder = 0;
    std::uint32_t state = 0; // the sensor's state word
    std::vector<std::complex<double>> xz;
    std::vector<std::uint8_t> intensity;
};

struct ScanPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// One 3D scan as the sensor gave it: width x height points row after row, each with its 16-bit
// intensity; a point without measurement has z == ScanHole, as the sensor marks it.
struct ScanRecord {
    std::int64_t timeUs = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<ScanPoint> points;
    std::vector<std::uint16_t> intensity;
};
inline constexpr float ScanHole = -1.0f;

// Written by the recorder itself, e.g. after records were dropped because the disk fell behind.
struct NoteRecord {
    std::int64_t timeUs = 0;
    std::uint32_t dropped = 0; // records lost right before this note
    std::string text;
};

using RecordData = std::variant<ProfileRecord, ScanRecord, NoteRecord>;

struct IndexEntry {
    std::uint64_t offset = 0; // of the record's frame
    std::int64_t timeUs = 0;
};

// The current UTC time in microseconds since 1970-01-01: a header's start time.
std::int64_t UtcMicrosNow();

// Table-driven CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320); pass the previous result to
// continue a running CRC.
std::uint32_t Crc32(const void *data, std::size_t size, std::uint32_t previous = 0);

// Encoding: each appends to `out`. Sizes beyond the bounds above are the caller's error (checked by
// the writer before it encodes).
void EncodeHeader(const RecordingHeader &header, std::vector<std::uint8_t> &out);
void EncodeProfilePayload(std::int64_t timeUs, std::int64_t encoder, std::uint32_t state,
                          const std::complex<double> *xz, const std::uint8_t *intensity, std::uint32_t count,
                          std::vector<std::uint8_t> &out);
void EncodeScanPayload(std::int64_t timeUs, std::uint32_t width, std::uint32_t height, const ScanPoint *points,
                       const std::uint16_t *intensity, std::vector<std::uint8_t> &out);
void EncodeNotePayload(std::int64_t timeUs, std::uint32_t dropped, std::string_view text,
                       std::vector<std::uint8_t> &out);
void EncodeIndexPayload(const std::vector<IndexEntry> &entries, std::vector<std::uint8_t> &out);
void EncodeEndPayload(std::uint64_t indexOffset, std::uint64_t recordCount, std::vector<std::uint8_t> &out);
// The frame of a payload. Its CRC covers the frame's first 8 bytes and the payload, so a damaged type
// or length is caught as surely as a damaged point.
void EncodeFrame(std::uint8_t type, const std::uint8_t *payload, std::uint32_t size, std::uint8_t *frame);
// The CRC a frame must carry, from its first 8 bytes and its payload.
std::uint32_t FrameCrc(const std::uint8_t *frame, const std::uint8_t *payload, std::size_t size);

// Decoding: false with `reason` set when the bytes do not form a valid payload of that type.
bool DecodeProfilePayload(const std::uint8_t *data, std::size_t size, ProfileRecord &out, std::string &reason);
bool DecodeScanPayload(const std::uint8_t *data, std::size_t size, ScanRecord &out, std::string &reason);
bool DecodeNotePayload(const std::uint8_t *data, std::size_t size, NoteRecord &out, std::string &reason);

// Payload sizes of each record type, and the largest a reader accepts for a type.
std::size_t ProfilePayloadBytes(std::uint32_t count);
std::size_t ScanPayloadBytes(std::uint64_t points);
std::size_t NotePayloadBytes(std::size_t textBytes);
// 0 for a type the reader does not bound by itself (the index, bounded by the file).
std::uint64_t MaxPayloadBytes(std::uint8_t type);

// Little-endian helpers shared by the writer and the reader.
inline void PutU16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU64(std::uint8_t *p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t GetU16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
inline std::uint64_t GetU64(const std::uint8_t *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace recording

/*
 * Defines the byte layout of a recording: a header with its own checksum, then record payloads,
 * each described by a 12-byte frame. Encoders append to the caller's vector, so one buffer can be
 * reused or filled step by step. EncodeFrame needs the finished payload, since the frame holds its
 * size and a CRC over both. Decoders take a bare payload, verify its lengths before touching the
 * output, and return false with a reason on a mismatch; they do not check the CRC, which is
 * FrameCrc's part. The only shared state is the constant CRC tables.
 */
#include "recording/RecordingFormat.h"

#include <array>
#include <bit>
#include <chrono>
#include <cstring>

namespace recording
{

namespace
{

// Slicing by 8: table k advances a byte's CRC by k further zero bytes, so eight bytes take eight
// look-ups and no loop-carried shifts; the writer thread checksums every byte it writes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
// Builds the tables at compile time for the reflected CRC-32, which shifts right and takes the
// lowest bit first.
constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    // Table k is derived from table k - 1 by feeding one more zero byte, so the tables must be
    // filled in ascending order.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}
constexpr CrcTables Crc = MakeCrcTables();

// Returns a pointer to the new, zeroed bytes at the end. It is valid only until the vector grows
// again, so finish writing through it before the next Grow or AppendText.
std::uint8_t *Grow(std::vector<std::uint8_t> &out, std::size_t bytes)
{
    const std::size_t at = out.size();
    out.resize(at + bytes);
    return out.data() + at;
}

// The length goes in front as 32 bits and there is no terminator, so text may contain zero bytes
// but must stay below 4 GiB.
void AppendText(std::vector<std::uint8_t> &out, std::string_view text)
{
    PutU32(Grow(out, 4), static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

// Wall-clock time since the Unix epoch. It can jump backwards when the system clock is set, so
// later records may carry earlier times.
std::int64_t UtcMicrosNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Pass 0 as previous to start, or the result for the preceding bytes to continue: inverting it
// again restores the running state, so Crc32(b, Crc32(a)) equals the CRC of a followed by b.
std::uint32_t Crc32(const void *data, std::size_t size, std::uint32_t previous)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    std::uint32_t c = ~previous;
    for (; size >= 8; size -= 8, p += 8) {
        // The running state mixes into the first four bytes only. The first byte still has seven
        // behind it and so uses table 7, the last uses table 0; this relies on GetU32 putting the
        // first byte in the low bits.
        const std::uint32_t one = GetU32(p) ^ c;
        const std::uint32_t two = GetU32(p + 4);
        c = Crc[7][one & 0xFF] ^ Crc[6][(one >> 8) & 0xFF] ^ Crc[5][(one >> 16) & 0xFF] ^ Crc[4][one >> 24] ^
            Crc[3][two & 0xFF] ^ Crc[2][(two >> 8) & 0xFF] ^ Crc[1][(two >> 16) & 0xFF] ^ Crc[0][two >> 24];
    }
    for (; size > 0; --size, ++p)
        c = Crc[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

void EncodeHeader(const RecordingHeader &header, std::vector<std::uint8_t> &out)
{
    // The vector may already hold data, so the CRC has to begin here and not at out's first byte.
    const std::size_t start = out.size();
    // Whole header including the two text lengths and the closing CRC: texts of 10 and 20 bytes
    // give HeaderFixedBytes + 42.
    const std::size_t length = HeaderFixedBytes + 4 + header.sensorInfo.size() + 4 + header.settings.size() + 4;
    std::uint8_t *p = Grow(out, HeaderFixedBytes);
    std::memcpy(p, Magic, sizeof Magic);
    PutU16(p + 8, header.versionMajor);
    PutU16(p + 10, header.versionMinor);
    PutU32(p + 12, static_cast<std::uint32_t>(length));
    p[16] = static_cast<std::uint8_t>(header.source);
    p[17] = p[18] = p[19] = 0;
    PutU64(p + 20, static_cast<std::uint64_t>(header.startTimeUs));
    AppendText(out, header.sensorInfo);
    AppendText(out, header.settings);
    // Covers everything from the magic to the settings text, the length field included, but not
    // the CRC itself.
    const std::uint32_t crc = Crc32(out.data() + start, out.size() - start);
    PutU32(Grow(out, 4), crc);
}

// 24 bytes of time, encoder, state and count, then 17 per point: two doubles and an intensity
// byte. 100 points take 1724 bytes. Widening count first keeps the product out of 32-bit
// arithmetic.
std::size_t ProfilePayloadBytes(std::uint32_t count)
{
    return 24 + std::size_t{count} * 17;
}
// Time, width and height take 16 bytes; each point adds three floats and a 16-bit intensity, so 10
// points take 156 bytes.
std::size_t ScanPayloadBytes(std::uint64_t points)
{
    return 16 + static_cast<std::size_t>(points) * 14;
}
std::size_t NotePayloadBytes(std::size_t textBytes)
{
    return 16 + textBytes;
}

// Index and unknown types both yield 0, so a caller must handle Index itself before using the
// result as a limit.
std::uint64_t MaxPayloadBytes(std::uint8_t type)
{
    switch (static_cast<RecordType>(type)) {
    case RecordType::Profile:
        return ProfilePayloadBytes(MaxProfilePoints);
    case RecordType::Scan:
        return ScanPayloadBytes(MaxScanPoints);
    case RecordType::Note:
        return NotePayloadBytes(MaxNoteBytes);
    case RecordType::End:
        return EndPayloadBytes;
    case RecordType::Index:
        break;
    }
    return 0;
}

// All points come first, then all intensities. The count is not limited here, but
// DecodeProfilePayload refuses more than MaxProfilePoints.
void EncodeProfilePayload(std::int64_t timeUs, std::int64_t encoder, std::uint32_t state,
                          const std::complex<double> *xz, const std::uint8_t *intensity, std::uint32_t count,
                          std::vector<std::uint8_t> &out)
{
    std::uint8_t *p = Grow(out, ProfilePayloadBytes(count));
    PutU64(p, static_cast<std::uint64_t>(timeUs));
    PutU64(p + 8, static_cast<std::uint64_t>(encoder));
    PutU32(p + 16, state);
    PutU32(p + 20, count);
    p += 24;
    // A complex<double> is x then z, so on a little-endian machine the points are the file's bytes.
    if constexpr (std::endian::native == std::endian::little) {
        // An empty profile may come with null pointers, which memcpy must not be given even for
        // zero bytes.
        if (count > 0)
            std::memcpy(p, xz, std::size_t{count} * 16);
        p += std::size_t{count} * 16;
    } else {
        for (std::uint32_t i = 0; i < count; ++i, p += 16) {
            PutU64(p, std::bit_cast<std::uint64_t>(xz[i].real()));
            PutU64(p + 8, std::bit_cast<std::uint64_t>(xz[i].imag()));
        }
    }
    if (count > 0)
        std::memcpy(p, intensity, count);
}

// Both arrays must hold width * height entries in the same order. Floats are stored by their bits,
// so NaN and infinity survive unchanged.
void EncodeScanPayload(std::int64_t timeUs, std::uint32_t width, std::uint32_t height, const ScanPoint *points,
                       const std::uint16_t *intensity, std::vector<std::uint8_t> &out)
{
    const std::size_t n = std::size_t{width} * height;
    std::uint8_t *p = Grow(out, ScanPayloadBytes(n));
    PutU64(p, static_cast<std::uint64_t>(timeUs));
    PutU32(p + 8, width);
    PutU32(p + 12, height);
    p += 16;
    for (std::size_t i = 0; i < n; ++i, p += 12) {
        PutU32(p, std::bit_cast<std::uint32_t>(points[i].x));
        PutU32(p + 4, std::bit_cast<std::uint32_t>(points[i].y));
        PutU32(p + 8, std::bit_cast<std::uint32_t>(points[i].z));
    }
    for (std::size_t i = 0; i < n; ++i, p += 2)
        PutU16(p, intensity[i]);
}

void EncodeNotePayload(std::int64_t timeUs, std::uint32_t dropped, std::string_view text,
                       std::vector<std::uint8_t> &out)
{
    // Only time and dropped count; AppendText adds the text length at offset 12, which completes
    // the 16 fixed bytes of NotePayloadBytes.
    std::uint8_t *p = Grow(out, 12);
    PutU64(p, static_cast<std::uint64_t>(timeUs));
    PutU32(p + 8, dropped);
    AppendText(out, text);
}

// The entry count comes first, then 16 bytes per entry, so three entries take 56 bytes.
void EncodeIndexPayload(const std::vector<IndexEntry> &entries, std::vector<std::uint8_t> &out)
{
    std::uint8_t *p = Grow(out, 8 + entries.size() * 16);
    PutU64(p, entries.size());
    p += 8;
    for (const IndexEntry &e : entries) {
        PutU64(p, e.offset);
        PutU64(p + 8, static_cast<std::uint64_t>(e.timeUs));
        p += 16;
    }
}

void EncodeEndPayload(std::uint64_t indexOffset, std::uint64_t recordCount, std::vector<std::uint8_t> &out)
{
    std::uint8_t *p = Grow(out, EndPayloadBytes);
    PutU64(p, indexOffset);
    PutU64(p + 8, recordCount);
}

void EncodeFrame(std::uint8_t type, const std::uint8_t *payload, std::uint32_t size, std::uint8_t *frame)
{
    frame[0] = type;
    frame[1] = frame[2] = frame[3] = 0;
    PutU32(frame + 4, size);
    // Must come last: FrameCrc reads the type, padding and size just written. The caller provides
    // room for 12 bytes; the payload is not copied.
    PutU32(frame + 8, FrameCrc(frame, payload, size));
}

// Chains the frame's first 8 bytes with the payload, so a damaged type or size shows up as well as
// damaged data. The stored CRC at offset 8 is left out.
std::uint32_t FrameCrc(const std::uint8_t *frame, const std::uint8_t *payload, std::size_t size)
{
    return Crc32(payload, size, Crc32(frame, 8));
}

// On failure only reason is set and out keeps its former content.
bool DecodeProfilePayload(const std::uint8_t *data, std::size_t size, ProfileRecord &out, std::string &reason)
{
    if (size < 24) {
        reason = "profile record shorter than its fixed part";
        return false;
    }
    const std::uint32_t count = GetU32(data + 20);
    // Checked before the resize below, so a corrupt count cannot cause a huge allocation.
    if (count > MaxProfilePoints) {
        reason = "profile with " + std::to_string(count) + " points (at most " + std::to_string(MaxProfilePoints) + ")";
        return false;
    }
    if (size != ProfilePayloadBytes(count)) {
        reason = "profile record length does not match its point count";
        return false;
    }
    out.timeUs = static_cast<std::int64_t>(GetU64(data));
    out.encoder = static_cast<std::int64_t>(GetU64(data + 8));
    out.state = GetU32(data + 16);
    out.xz.resize(count);
    const std::uint8_t *p = data + 24;
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0)
            std::memcpy(static_cast<void *>(out.xz.data()), p, std::size_t{count} * 16);
        p += std::size_t{count} * 16;
    } else {
        for (std::uint32_t i = 0; i < count; ++i, p += 16)
            out.xz[i] = {std::bit_cast<double>(GetU64(p)), std::bit_cast<double>(GetU64(p + 8))};
    }
    out.intensity.assign(p, p + count);
    return true;
}

bool DecodeScanPayload(const std::uint8_t *data, std::size_t size, ScanRecord &out, std::string &reason)
{
    if (size < 16) {
        reason = "scan record shorter than its fixed part";
        return false;
    }
    const std::uint32_t width = GetU32(data + 8);
    const std::uint32_t height = GetU32(data + 12);
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass as an empty scan.
    const std::uint64_t n = std::uint64_t{width} * height;
    if (width > MaxScanSide || height > MaxScanSide || n > MaxScanPoints) {
        reason = "scan of " + std::to_string(width) + " x " + std::to_string(height) + " points is too large";
        return false;
    }
    if (size != ScanPayloadBytes(n)) {
        reason = "scan record length does not match its size";
        return false;
    }
    out.timeUs = static_cast<std::int64_t>(GetU64(data));
    out.width = width;
    out.height = height;
    out.points.resize(n);
    const std::uint8_t *p = data + 16;
    for (ScanPoint &point : out.points) {
        point = {std::bit_cast<float>(GetU32(p)), std::bit_cast<float>(GetU32(p + 4)),
                 std::bit_cast<float>(GetU32(p + 8))};
        p += 12;
    }
    out.intensity.resize(n);
    for (std::uint16_t &value : out.intensity) {
        value = GetU16(p);
        p += 2;
    }
    return true;
}

bool DecodeNotePayload(const std::uint8_t *data, std::size_t size, NoteRecord &out, std::string &reason)
{
    // The order matters: the size test makes offset 12 readable before the text length there is
    // used. Together the tests ensure that size - 16 is exactly that length.
    if (size < 16 || GetU32(data + 12) > MaxNoteBytes || size != NotePayloadBytes(GetU32(data + 12))) {
        reason = "note record length does not match its text";
        return false;
    }
    out.timeUs = static_cast<std::int64_t>(GetU64(data));
    out.dropped = GetU32(data + 8);
    out.text.assign(reinterpret_cast<const char *>(data + 16), size - 16);
    return true;
}

} // namespace recording

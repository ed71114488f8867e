/*
 * Reads a recording from a file descriptor or from a block of memory. Opening checks the header,
 * then tries the index at the file's end; if that index is unusable, records are found by scanning
 * forward from the header on demand. Next, Seek and the counting methods share one in-memory
 * index, which was either loaded whole from the file or grows by one entry per scanned record.
 * ReadFrame checks each frame's bounds and CRC and leaves the bytes in payload, so a caller must
 * finish with them before another frame is read.
 */
#include "recording/RecordingReader.h"
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace recording
{

namespace
{

// Room a newer minor version may add to the header beyond the two texts.
constexpr std::uint64_t MaxHeaderExtra = 64 * 1024;
// The three 4s are the length in front of each text and the CRC that ends the header. The sum,
// 1179688 bytes, limits what ReadHeader allocates for a length it has not yet verified.
constexpr std::uint64_t MaxHeaderBytes =
    HeaderFixedBytes + 4 + MaxSensorInfoBytes + 4 + MaxSettingsBytes + 4 + MaxHeaderExtra;
// An optional record type this reader does not know is skipped, up to this size.
constexpr std::uint64_t MaxOptionalPayload = 64 * 1024 * 1024;

// Includes the index and end types, so a caller that wants only profiles, scans and notes has to
// rule those two out itself.
bool Known(std::uint8_t type)
{
    return type >= 1 && type <= 5;
}

std::string Hex(std::uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    bool any = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned d = (value >> shift) & 0xF;
        // Leading zeros are dropped, but the last digit is kept so that 0 gives "0x0"; once a
        // digit is out, later zeros stay, as in "0x90".
        if (d != 0 || any || shift == 0) {
            text += digits[d];
            any = true;
        }
    }
    return text;
}

} // namespace

// Empty after a normal end, so text here means that reading stopped early.
std::string ReadStop::Message() const
{
    if (!Damaged)
        return {};
    return "stopped at byte offset " + std::to_string(Offset) + ": " + Reason + " (" + std::to_string(RecordsRead) +
           " records read)";
}

RecordingReader::~RecordingReader()
{
    if (file >= 0)
        ::close(file);
}

bool RecordingReader::Open(const std::string &path)
{
    if (file >= 0)
        ::close(file);
    // ReadBytes prefers memory to the descriptor, so a block from an earlier OpenMemory has to be
    // forgotten here.
    memory = nullptr;
    const platform::RegularFileOpen opened = platform::OpenRegularFile(path);
    file = opened.Descriptor;
    struct stat info {
    };
    // An empty openFailure means success; fstat runs only on a valid descriptor, and its size
    // bounds every later read.
    openFailure = file < 0 ? opened.Reason() : ::fstat(file, &info) != 0 ? std::strerror(errno) : "";
    if (!openFailure.empty()) {
        error = "cannot open " + path + ": " + openFailure;
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return Start();
}

// Only the pointer is kept, so the caller's block must stay valid and unchanged while the reader
// uses it.
bool RecordingReader::OpenMemory(const void *data, std::size_t bytes)
{
    if (file >= 0)
        ::close(file);
    // Without this the destructor would close the same descriptor number a second time, by then
    // perhaps another file's.
    file = -1;
    openFailure.clear();
    memory = static_cast<const std::uint8_t *>(data);
    size = bytes;
    return Start();
}

// Common end of both ways to open: clears what an earlier recording left, then needs size and the
// byte source already set. An unusable index does not fail the opening; only a bad header does.
bool RecordingReader::Start()
{
    error.clear();
    header = {};
    index.clear();
    fileIndex = indexComplete = false;
    position = 0;
    stop = scanStop = indexDamage = {};
    if (!ReadHeader())
        return false;
    scanOffset = expected = dataStart;
    // Matches position 0, so the very first Next also checks that the index starts right behind
    // the header.
    expectedFor = 0;
    dataEnd = size;
    if (LoadFileIndex()) {
        fileIndex = indexComplete = true;
    } else {
        // LoadFileIndex may give up after filling some entries and lowering dataEnd; both are
        // undone so that the scan starts empty and covers the whole file.
        index.clear();
        dataEnd = size;
    }
    return true;
}

bool RecordingReader::ReadBytes(std::uint64_t offset, void *to, std::size_t bytes)
{
    // Compared by subtraction because offset + bytes could wrap around for an offset taken from a
    // damaged file.
    if (offset > size || bytes > size - offset)
        return false;
    if (memory != nullptr) {
        if (bytes > 0)
            std::memcpy(to, memory + offset, bytes);
        return true;
    }
    auto *p = static_cast<std::uint8_t *>(to);
    while (bytes > 0) {
        const ssize_t n = ::pread(file, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // pread may deliver less than asked, hence the loop; 0 means the file has become shorter
        // than the size taken at opening.
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecordingReader::ReadHeader()
{
    std::uint8_t fixed[HeaderFixedBytes] = {};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, HeaderFixedBytes));
    if (!ReadBytes(0, fixed, have)) {
        error = "cannot read the file";
        return false;
    }
    // A file shorter than the mark is compared over the bytes it has, so a cut-off or empty one is
    // reported as truncated rather than as not a recording.
    const std::size_t magicHave = std::min(have, sizeof Magic);
    if (std::memcmp(fixed, Magic, magicHave) != 0) {
        // "LDZ" in place but the line-end bytes changed: a transfer in text mode.
        if (magicHave >= 4 && std::memcmp(fixed + 1, "LDZ", 3) == 0)
            error = "the recording's first bytes are damaged; was the file copied in text mode?";
        else
            error = "not a recording: the file does not begin with the recording mark";
        return false;
    }
    // The version lies in bytes 8 to 11 and is judged before the remaining fields, so a newer
    // major version gets its own message even if its header is laid out differently.
    if (have < 12) {
        error = "truncated header: the file ends after " + std::to_string(size) + " bytes";
        return false;
    }
    header.versionMajor = GetU16(fixed + 8);
    header.versionMinor = GetU16(fixed + 10);
    if (header.versionMajor > VersionMajor || header.versionMajor == 0) {
        error = "the recording has format version " + std::to_string(header.versionMajor) + "." +
                std::to_string(header.versionMinor) + "; this program reads format version " +
                std::to_string(VersionMajor) + " (a newer program is needed)";
        return false;
    }
    if (have < HeaderFixedBytes) {
        error = "truncated header: the file ends after " + std::to_string(size) + " bytes";
        return false;
    }
    const std::uint64_t length = GetU32(fixed + 12);
    // The smallest header is 40 bytes: 28 fixed, two empty texts with 4 length bytes each, and the
    // 4-byte CRC.
    if (length < HeaderFixedBytes + 12 || length > MaxHeaderBytes) {
        error = "damaged header: header length " + std::to_string(length) + " is out of range";
        return false;
    }
    if (length > size) {
        error = "truncated header: the header needs " + std::to_string(length) + " bytes, the file has " +
                std::to_string(size);
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!ReadBytes(0, bytes.data(), bytes.size())) {
        error = "cannot read the file";
        return false;
    }
    if (Crc32(bytes.data(), bytes.size() - 4) != GetU32(bytes.data() + bytes.size() - 4)) {
        error = "damaged header: its CRC does not match";
        return false;
    }
    const std::uint8_t source = bytes[16];
    if (source < 1 || source > 3) {
        error = "damaged header: unknown source kind " + std::to_string(source);
        return false;
    }
    header.source = static_cast<SourceKind>(source);
    header.startTimeUs = static_cast<std::int64_t>(GetU64(bytes.data() + 20));
    // The texts, each behind its length; what a newer minor version adds follows them.
    std::uint64_t at = HeaderFixedBytes;
    const std::uint64_t textEnd = length - 4;
    for (int i = 0; i < 2; ++i) {
        const std::uint64_t bound = i == 0 ? MaxSensorInfoBytes : MaxSettingsBytes;
        // The order matters: the length is read only once its 4 bytes are known to lie before the
        // CRC, and the text must end there too.
        if (at + 4 > textEnd || GetU32(bytes.data() + at) > bound || at + 4 + GetU32(bytes.data() + at) > textEnd) {
            error = "damaged header: a text length runs past the header";
            return false;
        }
        const std::uint32_t n = GetU32(bytes.data() + at);
        (i == 0 ? header.sensorInfo : header.settings).assign(reinterpret_cast<const char *>(bytes.data() + at + 4), n);
        at += 4 + n;
    }
    // Extra bytes are accepted only from a newer minor version, which may append fields this
    // reader passes over.
    if (header.versionMinor <= VersionMinor && header.versionMajor == VersionMajor && at != textEnd) {
        error = "damaged header: bytes after the settings text";
        return false;
    }
    dataStart = length;
    return true;
}

// Works backwards: the last 28 bytes must be an end record, which gives the index's offset and
// record count, and the index must fill the space up to that end record exactly. On false, index
// and dataEnd may be half changed; Start restores them.
bool RecordingReader::LoadFileIndex()
{
    // The least that can follow the header is an empty index (12 + 8 bytes) and the 28-byte
    // trailer; this also keeps the subtraction below from wrapping.
    if (size < dataStart + FrameBytes + 8 + TrailerBytes)
        return false;
    const std::uint64_t endOffset = size - TrailerBytes;
    std::uint8_t type = 0;
    std::string reason;
    dataEnd = size;
    if (ReadFrame(endOffset, type, reason) != Frame::Record || type != static_cast<std::uint8_t>(RecordType::End) ||
        payload.size() != EndPayloadBytes)
        return false;
    const std::uint64_t indexOffset = GetU64(payload.data());
    const std::uint64_t count = GetU64(payload.data() + 8);
    // An entry takes 16 bytes; dividing the space by 16 instead of multiplying count keeps a huge
    // count from overflowing.
    if (indexOffset < dataStart || indexOffset + FrameBytes > endOffset || count > (endOffset - indexOffset) / 16)
        return false;
    dataEnd = endOffset;
    if (ReadFrame(indexOffset, type, reason) != Frame::Record || type != static_cast<std::uint8_t>(RecordType::Index) ||
        indexOffset + FrameBytes + payload.size() != endOffset || payload.size() != 8 + count * 16 ||
        GetU64(payload.data()) != count)
        return false;
    index.resize(static_cast<std::size_t>(count));
    std::uint64_t nextRecordOffset = dataStart;
    for (std::size_t i = 0; i < index.size(); ++i) {
        index[i].offset = GetU64(payload.data() + 8 + i * 16);
        index[i].timeUs = static_cast<std::int64_t>(GetU64(payload.data() + 16 + i * 16));
        // The records follow each other from the header on; gaps may only hold optional records.
        if (index[i].offset < nextRecordOffset || index[i].offset + FrameBytes > indexOffset)
            return false;
        // Payload lengths are not known here, so this only enforces rising offsets with room for a
        // frame: after a record at 100, one at 108 is refused and one at 112 passes. Whether the
        // gaps hold only optional records is checked while reading.
        nextRecordOffset = index[i].offset + FrameBytes;
    }
    // From here on ReadFrame treats the index's offset as the end of the data, so no record can
    // reach into it.
    dataEnd = indexOffset;
    return true;
}

// Checks one frame and its payload against dataEnd, not the file size. End is returned only when
// offset is exactly dataEnd; Damaged comes with a reason. A good optional record is also returned
// as Record, so callers test its type.
RecordingReader::Frame RecordingReader::ReadFrame(std::uint64_t offset, std::uint8_t &type, std::string &reason)
{
    const std::uint64_t limit = dataEnd;
    if (offset == limit)
        return Frame::End;
    if (limit - offset < FrameBytes) {
        reason = "truncated record frame (" + std::to_string(limit - offset) + " of " + std::to_string(FrameBytes) +
                 " bytes)";
        return Frame::Damaged;
    }
    std::uint8_t frame[FrameBytes];
    if (!ReadBytes(offset, frame, FrameBytes)) {
        reason = "cannot read the file";
        return Frame::Damaged;
    }
    type = frame[0];
    if (frame[1] != 0 || frame[2] != 0 || frame[3] != 0) {
        reason = "damaged record frame (reserved bytes not zero)";
        return Frame::Damaged;
    }
    // Type 0x06 stops the reader here, while 0x81 goes on and can be stepped over by its length.
    if (!Known(type) && (type & OptionalTypeFlag) == 0) {
        reason = "unknown record type " + Hex(type);
        return Frame::Damaged;
    }
    const std::uint64_t length = GetU32(frame + 4);
    const std::uint64_t bound = !Known(type) ? MaxOptionalPayload : MaxPayloadBytes(type);
    // A bound of 0 means the type has no limit of its own; the check against the remaining bytes
    // then limits it.
    if (bound != 0 && length > bound) {
        reason =
            "record length " + std::to_string(length) + " exceeds the bound " + std::to_string(bound) + " of its type";
        return Frame::Damaged;
    }
    if (length > limit - offset - FrameBytes) {
        reason = "record of " + std::to_string(length) + " bytes runs past the end of the file (truncated)";
        return Frame::Damaged;
    }
    // Sized only after both length checks, so a damaged length cannot ask for more memory than the
    // file has bytes.
    payload.resize(static_cast<std::size_t>(length));
    if (!ReadBytes(offset + FrameBytes, payload.data(), payload.size())) {
        reason = "cannot read the file";
        return Frame::Damaged;
    }
    if (FrameCrc(frame, payload.data(), payload.size()) != GetU32(frame + 8)) {
        reason = "record CRC mismatch";
        return Frame::Damaged;
    }
    return Frame::Record;
}

void RecordingReader::Damage(std::uint64_t offset, const std::string &reason, std::uint64_t recordsRead)
{
    stop.Damaged = true;
    stop.Offset = offset;
    stop.Reason = reason;
    stop.RecordsRead = recordsRead;
}

// Moves the scan past optional records to the next profile, scan or note, lists it in index and
// leaves it decoded in scratch. Each false return leaves indexComplete set, so further calls
// return at once, and scanStop tells a clean end from damage.
bool RecordingReader::ScanOne()
{
    while (!indexComplete) {
        std::uint8_t type = 0;
        std::string reason;
        const std::uint64_t at = scanOffset;
        Frame f = ReadFrame(at, type, reason);
        if (f == Frame::Record && type == static_cast<std::uint8_t>(RecordType::Index) &&
            at + FrameBytes + payload.size() + TrailerBytes >= size) {
            // Nothing but (part of) the end record follows: the close of a file whose index was not usable.
            indexComplete = true;
            return false;
        }
        if (f == Frame::Record && (type == static_cast<std::uint8_t>(RecordType::Index) ||
                                   type == static_cast<std::uint8_t>(RecordType::End))) {
            f = Frame::Damaged;
            reason = std::string(type == static_cast<std::uint8_t>(RecordType::Index) ? "an index" : "an end") +
                     " record before the end of the file";
        }
        if (f == Frame::End) {
            indexComplete = true;
            return false;
        }
        // Decoded before it is listed, so a record with a matching CRC but an invalid payload ends
        // the scan instead of entering the index.
        if (f == Frame::Record && Known(type) && !Decode(type, scratch, reason))
            f = Frame::Damaged;
        if (f == Frame::Damaged) {
            scanStop = {true, at, reason, index.size()};
            indexComplete = true;
            return false;
        }
        scanOffset = at + FrameBytes + payload.size();
        if (Known(type)) {
            // Index and end records were turned away above, so the type is a profile, scan or
            // note, and the payload's first 8 bytes are its time.
            index.push_back({at, static_cast<std::int64_t>(GetU64(payload.data()))});
            return true;
        }
    }
    return false;
}

// True when the frames from `from` on are all intact optional records and the last ends exactly at
// `to`. It is false if `from` already lies beyond `to`, as when a record overlaps the next one
// listed. Overwrites payload.
bool RecordingReader::OnlyOptionalRecords(std::uint64_t from, std::uint64_t to)
{
    while (from < to) {
        std::uint8_t type = 0;
        std::string reason;
        if (ReadFrame(from, type, reason) != Frame::Record || Known(type))
            return false;
        from += FrameBytes + payload.size();
    }
    return from == to;
}

// Compares the index with where the previous record really ended. If that was byte 162 and the
// next entry says 200, optional records must fill 162 to 200 exactly. After a Seek elsewhere the
// previous end is unknown, so nothing is checked.
bool RecordingReader::IndexListsTheNextRecord()
{
    if (!fileIndex || expectedFor != position)
        return true;
    const std::uint64_t at = position < index.size() ? index[position].offset : dataEnd;
    if (at == expected || OnlyOptionalRecords(expected, at))
        return true;
    // A record the index does not list: the rest of the file is scanned from there.
    indexDamage = {true, expected,
                   "the file's index does not list the record there; the records were found by scanning", 0};
    // Entries already passed are kept, so record numbers stay the same; the rest are found again
    // by ScanOne, still bounded by dataEnd at the index record.
    index.resize(static_cast<std::size_t>(position));
    fileIndex = indexComplete = false;
    scanOffset = expected;
    return false;
}

bool RecordingReader::Decode(std::uint8_t type, RecordData &out, std::string &reason)
{
    switch (static_cast<RecordType>(type)) {
    case RecordType::Profile:
        // An `out` that already holds this type is kept, so its vectors' memory can serve again
        // from record to record.
        if (!std::holds_alternative<ProfileRecord>(out))
            out = ProfileRecord{};
        return DecodeProfilePayload(payload.data(), payload.size(), std::get<ProfileRecord>(out), reason);
    case RecordType::Scan:
        if (!std::holds_alternative<ScanRecord>(out))
            out = ScanRecord{};
        return DecodeScanPayload(payload.data(), payload.size(), std::get<ScanRecord>(out), reason);
    case RecordType::Note:
        if (!std::holds_alternative<NoteRecord>(out))
            out = NoteRecord{};
        return DecodeNotePayload(payload.data(), payload.size(), std::get<NoteRecord>(out), reason);
    // Next gets here when the file's index points at an index, end or optional record.
    default:
        reason = "unexpected record type " + Hex(type);
        return false;
    }
}

// Takes the next record from the index if it is listed there, otherwise scans for one more. False
// means the end or damage, and stop tells which.
bool RecordingReader::Next(RecordData &out)
{
    IndexListsTheNextRecord();
    if (position >= index.size()) {
        if (!ScanOne()) {
            stop = scanStop;
            // A faulty index is reported only after the scan has delivered all it could, and
            // damage found by the scan itself takes precedence.
            if (!stop.Damaged && indexDamage.Damaged) {
                stop = indexDamage;
                stop.RecordsRead = index.size();
            }
            return false;
        }
        // The scan has just read and decoded this record.
        std::swap(out, scratch);
        ++position;
        return true;
    }
    const std::uint64_t at = index[position].offset;
    std::uint8_t type = 0;
    std::string reason;
    if (ReadFrame(at, type, reason) != Frame::Record || !Decode(type, out, reason)) {
        // position stays on the damaged record, so calling Next again fails the same way; Seek to
        // a later number gets past it.
        Damage(at, reason, position);
        return false;
    }
    ++position;
    // payload still holds this record, so its size gives the offset right behind it, which the
    // next call compares with the index.
    expected = at + FrameBytes + payload.size();
    expectedFor = position;
    return true;
}

// Numbers count from 0. Scans only as far as needed; a number beyond the last record returns false
// and leaves the reader at the end. With the file's own index the record is not read here, so
// damage in it shows only in Next.
bool RecordingReader::Seek(std::uint64_t number)
{
    while (index.size() <= number && ScanOne()) {
    }
    if (number < index.size()) {
        position = number;
        stop = {};
        return true;
    }
    position = index.size();
    stop = scanStop;
    return false;
}

// May read and decode the whole rest of the file when the index is still growing; the reading
// position does not move.
std::uint64_t RecordingReader::CountRecords()
{
    while (ScanOne()) {
    }
    return index.size();
}

// Answers only for records already listed and does not scan; call CountRecords or Seek first to
// reach further ones.
bool RecordingReader::RecordTime(std::uint64_t number, std::int64_t &timeUs)
{
    if (number >= index.size())
        return false;
    timeUs = index[number].timeUs;
    return true;
}

// Number of the first record at or after timeUs, or the record count if there is none. With times
// 0, 10 and 20, asking for 10 gives 1, 15 gives 2 and 25 gives 3. The binary search relies on
// times that do not decrease.
std::uint64_t RecordingReader::RecordAtTime(std::int64_t timeUs)
{
    CountRecords();
    const auto found =
        std::partition_point(index.begin(), index.end(), [timeUs](const IndexEntry &e) { return e.timeUs < timeUs; });
    return static_cast<std::uint64_t>(found - index.begin());
}

} // namespace recording

#pragma once
#include "recording/RecordingFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recording
{

// Where and why reading ended.
struct ReadStop {
    bool Damaged = false;
    std::uint64_t Offset = 0;      // byte offset of the damaged record's frame
    std::string Reason;            // empty at a clean end
    std::uint64_t RecordsRead = 0; // intact records before the damage
    // "stopped at byte offset N: <reason> (K records read)", or empty at a clean end.
    std::string Message() const;
};

// Reads a recording written by RecordingWriter, complete or cut off. With an intact index (a clean
// close) it knows every record at once; without one it scans frame by frame from the header,
// building the same index as it goes, and stops at the first damaged or truncated record. An index or
// end record anywhere but at the close of the file is damage too. Read in file order, a record the
// index does not list is found by scanning on from it, and Stop() names where the index failed. Every
// length is checked against its bound and the file size before anything is allocated.
class RecordingReader
{
public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // False with Error() when the file is not a recording, has a newer major version or a damaged
    // or truncated header.
    bool Open(const std::string &path);
    // The same over bytes in memory, which must outlive the reader.
    bool OpenMemory(const void *data, std::size_t size);
    const std::string &Error() const { return error; }
    // Why the file itself could not be opened (missing, no regular file, ...); empty when it was opened.
    const std::string &OpenFailure() const { return openFailure; }
    const RecordingHeader &Header() const { return header; }
    // True when the file's own index was intact and is used.
    bool HasFileIndex() const { return fileIndex; }

    // The record at Position() in file order; false at the end or at damage (see Stop()).
    bool Next(RecordData &out);
    std::uint64_t Position() const { return position; }
    // Makes record `number` (from 0) the next one; scans up to it when the file has no index.
    // False, with the position at the last readable record + 1, when there is no such record.
    bool Seek(std::uint64_t number);
    // Every readable record; scans the whole file once when it has no index.
    std::uint64_t CountRecords();
    // Time stamp (microseconds since the start) of a record already known to the index.
    bool RecordTime(std::uint64_t number, std::int64_t &timeUs);
    // The first record stamped at or after `timeUs` (CountRecords() when none is), for a slider by
    // time; the sources stamp their records in ascending order.
    std::uint64_t RecordAtTime(std::int64_t timeUs);
    // Where reading ended last; Damaged is false after a clean end.
    const ReadStop &Stop() const { return stop; }

private:
    enum class Frame { Record, End, Damaged };
    bool Start();
    bool ReadBytes(std::uint64_t offset, void *to, std::size_t size);
    bool ReadHeader();
    bool LoadFileIndex();
    // Reads and checks the frame and payload at `offset` into `payload`.
    Frame ReadFrame(std::uint64_t offset, std::uint8_t &type, std::string &reason);
    // Scans one more record into the index; false once the scan has ended.
    bool ScanOne();
    bool OnlyOptionalRecords(std::uint64_t from, std::uint64_t to);
    // Reading in file order with the file's index: false (and the rest scanned) when a record lies
    // between the last one read and the next one the index lists.
    bool IndexListsTheNextRecord();
    bool Decode(std::uint8_t type, RecordData &out, std::string &reason);
    void Damage(std::uint64_t offset, const std::string &reason, std::uint64_t recordsRead);

    int file = -1;
    const std::uint8_t *memory = nullptr;
    std::uint64_t size = 0;
    std::string error;
    std::string openFailure;
    RecordingHeader header;
    std::uint64_t dataStart = 0;
    std::uint64_t dataEnd = 0; // the index frame's offset, with a file index

    std::vector<IndexEntry> index;
    bool fileIndex = false;
    bool indexComplete = false;
    std::uint64_t scanOffset = 0;
    ReadStop scanStop;
    ReadStop indexDamage; // where the file's index proved incomplete
    std::uint64_t position = 0;
    std::uint64_t expected = 0;    // where the record after the last one read in file order begins
    std::uint64_t expectedFor = 0; // the position `expected` is known for
    ReadStop stop;
    std::vector<std::uint8_t> payload;
    RecordData scratch; // the record the scan read last
};

} // namespace recording

#pragma once
#include "recording/RecordingFormat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recording
{

struct WriterOptions {
    // Encoded records waiting for the disk; beyond it records are dropped, never waited for.
    std::size_t QueueBytes = 128u * 1024 * 1024;
    // The write buffer goes to the OS when it holds this much, or FlushInterval after the last write.
    std::size_t FlushBytes = 4u * 1024 * 1024;
    std::chrono::milliseconds FlushInterval{1000};
    // fsync() at most once per second, from the writing thread.
    bool SyncToDisk = true;
};

// Writes one recording. The file is created under its final name and is readable at every moment:
// a crash loses only what was not yet handed to the OS, and Close() adds the index.
// Push* may be called from any thread (typically the acquisition thread) and never wait for the
// disk: the record is encoded into a bounded queue that the writer's own thread drains. A record
// that does not fit is counted as dropped, and a note with the count goes into the file before
// the next record that fits.
class RecordingWriter
{
public:
    RecordingWriter() = default;
    ~RecordingWriter(); // closes like Close()
    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    // Creates (or truncates) the file and writes the header. False with Error() when the file cannot
    // be written or a header text exceeds its bound.
    bool Open(const std::string &path, const RecordingHeader &header, const WriterOptions &options = {});

    // Queue one record; false when it was dropped (queue full), too large for the format, or the
    // writer is not open or has failed.
    bool PushProfile(std::int64_t timeUs, std::int64_t encoder, std::uint32_t state, const std::complex<double> *xz,
                     const std::uint8_t *intensity, std::uint32_t count);
    bool PushScan(std::int64_t timeUs, std::uint32_t width, std::uint32_t height, const ScanPoint *points,
                  const std::uint16_t *intensity);
    bool PushNote(std::int64_t timeUs, std::string_view text);

    // Writes what is queued, a note for records dropped since the last one, the index and the end
    // record, syncs and closes. Blocks until the disk has everything. True when every step succeeded.
    bool Close();

    bool IsOpen() const;
    // Microseconds since Open(), from the steady clock: the time stamp the sources give their records.
    std::int64_t MicrosSinceStart() const;
    std::uint64_t DroppedRecords() const;
    // Records (notes included) the OS took whole so far; those survive a crash of the program. A write
    // that failed (a full disk) counts only the records it wrote completely.
    std::uint64_t FlushedRecords() const { return flushed.load(); }
    // Why Open failed or the writer stopped writing (e.g. disk full); empty while all is well.
    std::string Error() const;

private:
    struct Item {
        std::uint8_t type = 0;
        std::int64_t timeUs = 0;
        std::uint32_t droppedBefore = 0; // a note for these goes first
        std::int64_t droppedSinceUs = 0;
        std::vector<std::uint8_t> payload;
    };
    template <typename Encode> bool Enqueue(RecordType type, std::int64_t timeUs, std::size_t bytes, Encode encode);
    void Run();
    void WriteRecord(std::uint8_t type, std::int64_t timeUs, const std::vector<std::uint8_t> &payload);
    void WriteDropNote(std::uint32_t dropped, std::int64_t timeUs);
    void FlushBuffer();
    void FlushIfDue();
    void CountWrittenRecords();
    void WriteAll(const std::uint8_t *data, std::size_t size);
    void Fail(const std::string &why);

    WriterOptions options;
    int file = -1;
    std::chrono::steady_clock::time_point start;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    std::vector<std::vector<std::uint8_t>> spare; // payload buffers kept for reuse
    std::size_t queuedBytes = 0;
    std::uint64_t pendingDropped = 0;
    std::int64_t firstDroppedUs = 0;
    std::uint64_t droppedTotal = 0;
    bool open = false; // between Open() and Close(), for the pushing threads
    bool stopping = false;
    bool failed = false;
    std::string error;
    std::thread worker;

    // Owned by the worker thread (and by Close() after the join).
    std::vector<std::uint8_t> buffer;
    std::uint64_t fileOffset = 0;
    std::deque<std::uint64_t> bufferedEnds; // file offsets where the records not yet counted end
    std::uint64_t fileWritten = 0;          // bytes the OS took, the header included
    std::vector<IndexEntry> index;
    std::chrono::steady_clock::time_point lastFlush;
    std::chrono::steady_clock::time_point lastSync;
    bool unsynced = false;
    std::atomic<std::uint64_t> flushed{0};
};

} // namespace recording

/*
 * Encodes records on the pushing thread and writes them to the file on a worker thread, with a
 * byte-limited queue between them. A push reserves its bytes, encodes outside the lock and queues
 * the payload; Run takes the whole queue at once, appends frames and payloads to a buffer and
 * flushes that by size or time. The lock guards the queue, the drop counts and the state flags,
 * while the buffer, offsets and index belong to the worker until Close has joined it. The first
 * write error stops further writing, and its text is kept.
 */
#include "recording/RecordingWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/OwnThread.h"

namespace recording
{

namespace
{

// Payload buffers kept for reuse, so the acquisition thread seldom allocates.
constexpr std::size_t SpareBuffers = 8;
// A 3D scan's buffer is not kept: eight of them would hold a gigabyte.
constexpr std::size_t SpareBufferBytes = 1024 * 1024;
constexpr std::chrono::seconds SyncInterval{1};

bool IsDataRecord(std::uint8_t type)
{
    return type == static_cast<std::uint8_t>(RecordType::Profile) ||
           type == static_cast<std::uint8_t>(RecordType::Scan) || type == static_cast<std::uint8_t>(RecordType::Note);
}

} // namespace

// Without the join in Close, destroying a running worker would end the program. The result of
// Close is lost here, so callers who need it call Close themselves.
RecordingWriter::~RecordingWriter()
{
    Close();
}

bool RecordingWriter::Open(const std::string &path, const RecordingHeader &header, const WriterOptions &opts)
{
    if (file >= 0) {
        error = "the writer already has a recording open";
        return false;
    }
    error.clear();
    failed = stopping = false;
    // Checked before the file is opened, because O_TRUNC would already have emptied an existing
    // file of that name.
    if (header.sensorInfo.size() > MaxSensorInfoBytes || header.settings.size() > MaxSettingsBytes) {
        error = "the sensor information or the settings text is too long for a recording";
        return false;
    }
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    options = opts;
    RecordingHeader h = header;
    h.versionMajor = VersionMajor;
    h.versionMinor = VersionMinor;
    buffer.clear();
    EncodeHeader(h, buffer);
    fileOffset = buffer.size();
    index.clear();
    queuedBytes = 0;
    pendingDropped = droppedTotal = 0;
    bufferedEnds.clear();
    fileWritten = 0;
    flushed = 0;
    // The header is written before the worker exists, so a full disk shows up as a failed Open.
    FlushBuffer();
    if (failed) {
        ::close(file);
        file = -1;
        return false;
    }
    start = lastFlush = lastSync = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(lock);
        open = true;
    }
    worker = std::thread([this] { Run(); });
    return true;
}

bool RecordingWriter::IsOpen() const
{
    std::lock_guard guard(lock);
    return open;
}

std::int64_t RecordingWriter::MicrosSinceStart() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t RecordingWriter::DroppedRecords() const
{
    std::lock_guard guard(lock);
    return droppedTotal;
}

std::string RecordingWriter::Error() const
{
    std::lock_guard guard(lock);
    return error;
}

// Works in two locked steps with the encoding between them: the first reserves room, the second
// queues the item. With several pushing threads the file order is therefore the order in which
// encoding ends, not that of the time stamps. `bytes` must be the exact size `encode` produces,
// because Run gives back the payload's real size and a difference would stay in queuedBytes.
template <typename Encode>
bool RecordingWriter::Enqueue(RecordType type, std::int64_t timeUs, std::size_t bytes, Encode encode)
{
    std::vector<std::uint8_t> payload;
    {
        std::lock_guard guard(lock);
        if (!open || stopping || failed)
            return false;
        // With the default limit of 134217728 and 134217000 bytes waiting, a record of 1000 bytes
        // is dropped and one of 728 still fits. Only the first drop of a run sets the time its
        // note will carry.
        if (queuedBytes + bytes > options.QueueBytes) {
            if (pendingDropped++ == 0)
                firstDroppedUs = timeUs;
            ++droppedTotal;
            return false;
        }
        queuedBytes += bytes;
        if (!spare.empty()) {
            payload = std::move(spare.back());
            spare.pop_back();
        }
    }
    // Encoding happens outside the lock: the writer thread never waits for the acquisition thread.
    payload.clear();
    encode(payload);
    {
        std::lock_guard guard(lock);
        Item item;
        item.type = static_cast<std::uint8_t>(type);
        item.timeUs = timeUs;
        item.droppedBefore = static_cast<std::uint32_t>(std::min<std::uint64_t>(pendingDropped, UINT32_MAX));
        item.droppedSinceUs = firstDroppedUs;
        pendingDropped = 0;
        item.payload = std::move(payload);
        queue.push_back(std::move(item));
    }
    wake.notify_one();
    return true;
}

// The arrays are read before this returns, so the caller may reuse them at once. A profile over
// the limit is refused without counting as dropped.
bool RecordingWriter::PushProfile(std::int64_t timeUs, std::int64_t encoder, std::uint32_t state,
                                  const std::complex<double> *xz, const std::uint8_t *intensity, std::uint32_t count)
{
    if (count > MaxProfilePoints)
        return false;
    return Enqueue(RecordType::Profile, timeUs, ProfilePayloadBytes(count), [&](std::vector<std::uint8_t> &out) {
        EncodeProfilePayload(timeUs, encoder, state, xz, intensity, count, out);
    });
}

bool RecordingWriter::PushScan(std::int64_t timeUs, std::uint32_t width, std::uint32_t height, const ScanPoint *points,
                               const std::uint16_t *intensity)
{
    if (width > MaxScanSide || height > MaxScanSide || std::uint64_t{width} * height > MaxScanPoints)
        return false;
    return Enqueue(
        RecordType::Scan, timeUs, ScanPayloadBytes(std::uint64_t{width} * height),
        [&](std::vector<std::uint8_t> &out) { EncodeScanPayload(timeUs, width, height, points, intensity, out); });
}

bool RecordingWriter::PushNote(std::int64_t timeUs, std::string_view text)
{
    if (text.size() > MaxNoteBytes)
        return false;
    return Enqueue(RecordType::Note, timeUs, NotePayloadBytes(text.size()),
                   [&](std::vector<std::uint8_t> &out) { EncodeNotePayload(timeUs, 0, text, out); });
}

void RecordingWriter::Run()
{
    const platform::OwnThread self("rec-writer");
    for (;;) {
        std::deque<Item> batch;
        bool stop = false;
        {
            std::unique_lock guard(lock);
            // The deadline wakes the worker even when nothing arrives, so buffered records still
            // reach the OS in time.
            wake.wait_until(guard, lastFlush + options.FlushInterval, [&] { return !queue.empty() || stopping; });
            batch.swap(queue);
            stop = stopping;
        }
        for (Item &item : batch) {
            if (item.droppedBefore > 0)
                WriteDropNote(item.droppedBefore, item.droppedSinceUs);
            WriteRecord(item.type, item.timeUs, item.payload);
            {
                // Room is given back after each record, not after the batch, so that pushes fit
                // again early. The size must be read before the payload is moved away.
                std::lock_guard guard(lock);
                queuedBytes -= item.payload.size();
                if (spare.size() < SpareBuffers && item.payload.capacity() <= SpareBufferBytes)
                    spare.push_back(std::move(item.payload));
            }
            // Within a long batch too: the buffer never grows much beyond FlushBytes.
            FlushIfDue();
        }
        FlushIfDue();
        // After a stop request the loop goes round until it swaps out an empty queue, so records
        // queued before the request are written.
        if (stop && batch.empty())
            return;
    }
}

void RecordingWriter::FlushIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (buffer.size() >= options.FlushBytes || now - lastFlush >= options.FlushInterval)
        FlushBuffer();
    if (options.SyncToDisk && unsynced && now - lastSync >= SyncInterval && !failed) {
        ::fdatasync(file);
        lastSync = now;
        unsynced = false;
    }
}

void RecordingWriter::WriteDropNote(std::uint32_t dropped, std::int64_t timeUs)
{
    std::vector<std::uint8_t> payload;
    const std::string text = std::to_string(dropped) + " records dropped: the disk did not keep up";
    EncodeNotePayload(timeUs, dropped, text, payload);
    WriteRecord(static_cast<std::uint8_t>(RecordType::Note), timeUs, payload);
}

void RecordingWriter::WriteRecord(std::uint8_t type, std::int64_t timeUs, const std::vector<std::uint8_t> &payload)
{
    if (failed)
        return;
    std::uint8_t frame[FrameBytes];
    EncodeFrame(type, payload.data(), static_cast<std::uint32_t>(payload.size()), frame);
    // The entry needs the offset of the frame, so it is added before fileOffset moves on. That
    // offset counts buffered bytes too and so runs ahead of fileWritten.
    if (IsDataRecord(type))
        index.push_back({fileOffset, timeUs});
    fileOffset += FrameBytes + payload.size();
    buffer.insert(buffer.end(), frame, frame + FrameBytes);
    bufferedEnds.push_back(fileOffset);
    // The buffer goes out first, since it ends with this record's frame. With the default 4 MiB a
    // payload of 4194304 bytes takes this way and one byte less is buffered.
    if (payload.size() >= options.FlushBytes) {
        // A large scan goes straight to the file instead of through the buffer.
        WriteAll(buffer.data(), buffer.size());
        buffer.clear();
        WriteAll(payload.data(), payload.size());
        CountWrittenRecords();
        lastFlush = std::chrono::steady_clock::now();
        return;
    }
    buffer.insert(buffer.end(), payload.begin(), payload.end());
}

void RecordingWriter::FlushBuffer()
{
    // Set even with an empty buffer; otherwise Run's deadline would stay in the past and its wait
    // would return at once, again and again.
    lastFlush = std::chrono::steady_clock::now();
    if (buffer.empty())
        return;
    WriteAll(buffer.data(), buffer.size());
    buffer.clear();
    CountWrittenRecords();
}

// With records ending at 500, 900 and 1400 and 1000 bytes taken by the OS, two are counted and the
// third stays in the list.
void RecordingWriter::CountWrittenRecords()
{
    // A failed write may have taken part of a record, or none of the buffer: only whole records count.
    while (!bufferedEnds.empty() && bufferedEnds.front() <= fileWritten) {
        bufferedEnds.pop_front();
        ++flushed;
    }
}

void RecordingWriter::WriteAll(const std::uint8_t *data, std::size_t size)
{
    while (size > 0 && !failed) {
        const ssize_t n = ::write(file, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(std::string("writing the recording failed: ") + std::strerror(errno));
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        fileWritten += static_cast<std::uint64_t>(n);
    }
    unsynced = true;
}

// Takes the lock itself, so it must not be called with the lock held.
void RecordingWriter::Fail(const std::string &why)
{
    std::lock_guard guard(lock);
    failed = true;
    error = why;
}

bool RecordingWriter::Close()
{
    if (file < 0)
        return false;
    {
        std::lock_guard guard(lock);
        stopping = true;
        open = false;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
    std::uint64_t dropped = 0;
    {
        std::lock_guard guard(lock);
        dropped = std::exchange(pendingDropped, 0);
    }
    if (dropped > 0)
        WriteDropNote(static_cast<std::uint32_t>(std::min<std::uint64_t>(dropped, UINT32_MAX)), firstDroppedUs);
    // Taken after the drop note, which adds a record and an index entry of its own, and before the
    // index record moves the offset on.
    const std::uint64_t indexOffset = fileOffset;
    const std::uint64_t count = index.size();
    std::vector<std::uint8_t> payload;
    EncodeIndexPayload(index, payload);
    WriteRecord(static_cast<std::uint8_t>(RecordType::Index), 0, payload);
    payload.clear();
    EncodeEndPayload(indexOffset, count, payload);
    WriteRecord(static_cast<std::uint8_t>(RecordType::End), 0, payload);
    FlushBuffer();
    // A pipe or a device cannot be synced (EINVAL); that is no failure of the recording.
    if (!failed && ::fsync(file) != 0 && errno != EINVAL && errno != EROFS)
        Fail(std::string("syncing the recording failed: ") + std::strerror(errno));
    // The descriptor is closed even after an earlier failure, and `!failed` keeps the first error
    // text.
    if (::close(file) != 0 && !failed)
        Fail(std::string("closing the recording failed: ") + std::strerror(errno));
    file = -1;
    index = {};
    std::lock_guard guard(lock);
    return !failed;
}

} // namespace recording

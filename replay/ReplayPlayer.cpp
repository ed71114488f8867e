/*
 * Replays records from a reader into a stacker on a player thread, each at the wall time that its
 * recorded time and the speed factor give. The control methods leave their request under the lock
 * and wake the thread; Run acts on it between records, and WaitUntilDue breaks off its wait so
 * that Run can look again. The pace hangs on an anchor, a wall time paired with a record time,
 * which is taken anew when retime is set. At the end the thread stays alive and waits for a seek
 * or a stop.
 */
#include "replay/ReplayPlayer.h"

#include <chrono>
#include <variant>

#include "platform/OwnThread.h"

namespace replay
{

namespace
{
std::int64_t RecordTimeUs(const recording::RecordData &record)
{
    return std::visit([](const auto &r) { return r.timeUs; }, record);
}
} // namespace

// std::get throws for a kind it does not expect, so a new record kind needs its own branch here.
void Deliver(const recording::RecordData &record, IRecordStacker &stacker)
{
    if (const auto *profile = std::get_if<recording::ProfileRecord>(&record))
        stacker.Profile(*profile);
    else if (const auto *scan = std::get_if<recording::ScanRecord>(&record))
        stacker.Scan(*scan);
    else
        stacker.Note(std::get<recording::NoteRecord>(record));
}

ReplayPlayer::ReplayPlayer(std::unique_ptr<recording::RecordingReader> recordingReader, IRecordStacker &recordStacker)
    : reader(std::move(recordingReader)), stacker(recordStacker)
{
}

ReplayPlayer::~ReplayPlayer()
{
    Stop();
}

void ReplayPlayer::Start()
{
    if (!thread.joinable())
        thread = std::thread([this] { Run(); });
}

void ReplayPlayer::Stop()
{
    {
        std::lock_guard guard(lock);
        stopRequested = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ReplayPlayer::SetPaused(bool value)
{
    {
        // paused is atomic for its readers, yet it changes under the lock: otherwise the player
        // could test it just before the change and sleep through the notify.
        std::lock_guard guard(lock);
        paused = value;
        retime = true;
    }
    wake.notify_all();
}

void ReplayPlayer::SetSpeed(double factor)
{
    {
        std::lock_guard guard(lock);
        // Zero, negative factors and NaN all fail the comparison and mean Fastest.
        speed = factor > 0.0 ? factor : Fastest;
        retime = true;
    }
    wake.notify_all();
}

// Only leaves a request: Position() moves once the player thread has carried it out, and of
// several quick calls the last one counts.
void ReplayPlayer::SeekTo(std::uint64_t number)
{
    {
        std::lock_guard guard(lock);
        seekRequested = true;
        seekTarget = number;
        retime = true;
    }
    wake.notify_all();
}

std::string ReplayPlayer::EndMessage() const
{
    std::lock_guard guard(lock);
    return endMessage;
}

void ReplayPlayer::Run()
{
    const platform::OwnThread self("replay");
    // Counting needs the whole file scanned when it has no index; it runs here, not on the UI thread.
    total = reader->CountRecords();
    reader->Seek(0);
    recording::RecordData record;
    bool havePending = false; // a record read and waiting for its time
    for (;;) {
        {
            std::unique_lock guard(lock);
            // A stop or a seek gets through even while paused or finished, so a paused player
            // still moves to its new position.
            wake.wait(guard, [&] { return stopRequested || seekRequested || (!paused && !finished); });
            if (stopRequested)
                return;
            if (seekRequested) {
                seekRequested = false;
                const std::uint64_t known = total.load();
                // With 100 known records a seek to 250 goes to record 99; while the total is 0 the
                // target passes unchanged.
                const std::uint64_t target = known > 0 && seekTarget >= known ? known - 1 : seekTarget;
                // The record held back belongs to the old place and must not be delivered after
                // the jump.
                havePending = false;
                // The reader is the player thread's own; no one else touches it while the lock is held.
                if (reader->Seek(target)) {
                    position = target;
                    finished = false;
                    endMessage.clear();
                }
            }
            if (finished || paused)
                continue;
        }
        if (!havePending) {
            if (!reader->Next(record)) {
                std::lock_guard guard(lock);
                endMessage = reader->Stop().Message();
                finished = true;
                continue;
            }
            havePending = true;
        }
        // On false the record stays pending, so after a pause or a speed change the same one is
        // waited for again and not lost.
        if (!WaitUntilDue(RecordTimeUs(record)))
            continue;
        Deliver(record, stacker);
        havePending = false;
        positionTimeUs = RecordTimeUs(record);
        ++position;
    }
}

bool ReplayPlayer::WaitUntilDue(std::int64_t recordUs)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock guard(lock);
    if (stopRequested || seekRequested || paused)
        return false;
    const double factor = speed.load();
    if (factor == Fastest)
        return true;
    // The first record after a restart of the pace goes out at once and becomes the anchor, so
    // time spent paused is not made up.
    if (retime) {
        retime = false;
        anchorWall = Clock::now();
        anchorRecordUs = recordUs;
        return true;
    }
    // At speed 2, a record 500,000 us after the anchor is due 250,000 us after anchorWall.
    const auto due =
        anchorWall +
        std::chrono::microseconds(static_cast<std::int64_t>(static_cast<double>(recordUs - anchorRecordUs) / factor));
    // Far behind (a slow disk or a long stall): go on from here instead of rushing to catch up.
    if (Clock::now() - due > std::chrono::seconds(1)) {
        retime = true;
        return true;
    }
    // wait_until returns the predicate's value: true when something interrupted the wait, false
    // when the due time came, hence the negation.
    return !wake.wait_until(guard, due, [&] { return stopRequested || seekRequested || paused || retime; });
}

} // namespace replay

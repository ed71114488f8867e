#pragma once
#include "recording/RecordingReader.h"
#include "replay/RecordStackers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace replay
{

// Hands a record to the stacker.
void Deliver(const recording::RecordData &record, IRecordStacker &stacker);

// Plays a recording into a stacker on its own thread: at the recorded pace times a speed factor or as
// fast as possible, paused, or from another position. It stops at the end or at the first damage.
// Threads: the UI thread controls it and reads its progress; the player thread owns the reader and
// calls the stacker.
class ReplayPlayer
{
public:
    // 0: as fast as possible.
    static constexpr double Fastest = 0.0;

    ReplayPlayer(std::unique_ptr<recording::RecordingReader> recordingReader, IRecordStacker &recordStacker);
    ~ReplayPlayer();
    ReplayPlayer(const ReplayPlayer &) = delete;
    ReplayPlayer &operator=(const ReplayPlayer &) = delete;

    void Start();
    // Ends the thread and waits for it; the stacker is not called after it returns.
    void Stop();

    void SetPaused(bool paused);
    void SetSpeed(double factor);
    // Continues from record `number` (clamped to the records there are); the cloud is kept.
    void SeekTo(std::uint64_t number);

    bool Paused() const { return paused.load(); }
    // Records delivered so far (the next record's number) and the records the file holds (0 until known).
    std::uint64_t Position() const { return position.load(); }
    std::uint64_t Total() const { return total.load(); }
    std::int64_t PositionTimeUs() const { return positionTimeUs.load(); }
    // The last record was delivered or the damage reached.
    bool Finished() const { return finished.load(); }
    // At the end: empty for a clean end, else "stopped at byte offset N: reason (K records read)".
    std::string EndMessage() const;

private:
    void Run();
    // Waits until the record of recordUs is due at the current speed; false when something asks the
    // loop to act first (stop, pause, seek, a new speed).
    bool WaitUntilDue(std::int64_t recordUs);

    std::unique_ptr<recording::RecordingReader> reader;
    IRecordStacker &stacker;
    std::thread thread;

    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopRequested = false;
    bool seekRequested = false;
    std::uint64_t seekTarget = 0;
    bool retime = true; // the pace restarts from the next record (start, resume, seek, speed change)
    std::string endMessage;
    std::chrono::steady_clock::time_point anchorWall; // when the record of anchorRecordUs was delivered
    std::int64_t anchorRecordUs = 0;

    std::atomic<bool> paused{false};
    std::atomic<double> speed{1.0};
    std::atomic<std::uint64_t> position{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::int64_t> positionTimeUs{0};
    std::atomic<bool> finished{false};
};

} // namespace replay

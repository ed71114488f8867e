// Replay of raw recordings without a window: the profile stacking with the settings in force (encoder
// factor, the direction filter, notes that change the range), and the player's pace, pause, seek and
// end at damage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"
#include "replay/RecordStackers.h"
#include "replay/ReplayPlayer.h"
#include "viewer/ProfileSink.h"
#include "viewer/ViewSettings.h"

using namespace std::chrono_literals;

namespace
{

// What reached the cloud: the distance of every appended profile, and the clears in between.
class CloudLog : public viewer::IProfileSink
{
public:
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { heightRange = zEnd; }
    // Keeps the real part of the first point, which WriteProfiles sets to the profile's number, so
    // firstX tells which profiles arrived and not just how many. The lock lets a test call
    // Appended() while a player is still running.
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *, double distance) override
    {
        std::lock_guard guard(lock);
        distances.push_back(distance);
        firstX.push_back(xz[0].real());
    }
    // Encoder counts go into the same list as distances but add nothing to firstX, so the two
    // lists match index by index only while profiles arrive by distance.
    void AppendAtEncoderCount(const std::complex<double> *, const std::uint8_t *, int count) override
    {
        std::lock_guard guard(lock);
        distances.push_back(count);
    }
    void ClearCloud() override
    {
        std::lock_guard guard(lock);
        // The lists are kept on a clear, so a test sees the profiles from before and after it in
        // one sequence.
        ++clears;
    }
    std::size_t Appended()
    {
        std::lock_guard guard(lock);
        return distances.size();
    }

    std::mutex lock;
    std::vector<double> distances;
    std::vector<double> firstX;
    int clears = 0;
    double heightRange = 0.0;
};

// A recording of profiles at the given encoder values, 10 ms apart; its first x is the profile's number.
std::string WriteProfiles(const std::string &name, const std::vector<std::int64_t> &encoders,
                          const std::string &noteAfterFirst = {})
{
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's recording.
    const std::string path = ::testing::TempDir() + name + std::to_string(::getpid()) + ".ldzrec";
    recording::RecordingWriter writer;
    recording::RecordingHeader header;
    // The tests set their own factor in ViewSettings. ReplayAll hands on records and not this
    // header, so the 0.5 written here does not decide the scaling there.
    header.settings = "HeightRange=80\nEncoderFactor=0.5\n";
    EXPECT_TRUE(writer.Open(path, header)) << writer.Error();
    std::vector<std::complex<double>> xz(16);
    std::vector<std::uint8_t> intensity(16, 9);
    for (std::size_t i = 0; i < encoders.size(); ++i) {
        xz[0] = {static_cast<double>(i), 1.0};
        EXPECT_TRUE(
            writer.PushProfile(static_cast<std::int64_t>(i) * 10'000, encoders[i], 0, xz.data(), intensity.data(), 16));
        // The note's time of 5'000 lies between profile 0 at 0 and profile 1 at 10'000, so the
        // record times keep rising through the file.
        if (i == 0 && !noteAfterFirst.empty())
            writer.PushNote(5'000, noteAfterFirst);
    }
    EXPECT_TRUE(writer.Close()) << writer.Error();
    return path;
}

// Holds what a stacker points at. The stacker gets addresses of these members, so this object must
// stay in place and outlive it, which is why the tests declare it first.
struct Stacking {
    acquisition::SteppingControls controls;
    viewer::ViewSettings settings;
    CloudLog cloud;
    replay::ProfileSensorStacker Stacker(double heightRange)
    {
        return replay::ProfileSensorStacker({.Controls = &controls, .Stepping = &settings, .Sink = &cloud},
                                            heightRange);
    }
};

// Delivers the records in the caller's thread with no regard to their times, so the stacking can
// be checked without waiting. A failed ASSERT leaves just this helper; the calling test goes on
// and fails at its own checks.
void ReplayAll(const std::string &path, replay::IRecordStacker &stacker)
{
    recording::RecordingReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    recording::RecordData record;
    while (reader.Next(record))
        replay::Deliver(record, stacker);
}

std::unique_ptr<recording::RecordingReader> Open(const std::string &path)
{
    // The reader is returned even when opening failed, because ASSERT cannot be used in a function
    // that returns a value; the failure is recorded by EXPECT.
    auto reader = std::make_unique<recording::RecordingReader>();
    EXPECT_TRUE(reader->Open(path)) << reader->Error();
    return reader;
}

// Polls the condition every 2 ms. It is tested before the clock, so one that already holds
// succeeds whatever the limit.
bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace

TEST(ProfileReplay, TheEncoderFactorInForceScalesTheTravelAndTheFilterTurnsTheCloud)
{
    // The filter starts backward: six steps forward turn it (a new cloud), a stop adds no profile, and
    // six steps back turn it again.
    const std::string path = WriteProfiles("turn", {1, 2, 3, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1});
    for (const double factor : {0.5, 2.0}) {
        Stacking s;
        s.settings.EncoderFactor = factor;
        auto stacker = s.Stacker(80.0);
        ReplayAll(path, stacker);
        // Sixteen encoder values give fifteen profiles, since the second 3 is the stop. With
        // factor 0.5 the turning point at 8 lands at 4.0, with 2.0 at 16.0.
        const std::vector<double> expected = {1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1};
        ASSERT_EQ(s.cloud.distances.size(), expected.size()) << "factor " << factor;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ(s.cloud.distances[i], expected[i] * factor);
        EXPECT_EQ(s.cloud.clears, 2);
        // The last encoder value is shown as recorded, without the factor: 1.0 in both rounds.
        EXPECT_DOUBLE_EQ(s.settings.CurrentEncoderValue, 1.0);
    }
    std::filesystem::remove(path);
}

// The encoder stands at 5 throughout, which encoder stepping would treat as a stop. With
// UseEncoder off all four profiles count, and the note raises the range from the 80 given to the
// stacker to 120.
TEST(ProfileReplay, TimeSteppingTakesEveryProfileAndANoteChangesTheRange)
{
    const std::string path = WriteProfiles("time", {5, 5, 5, 5}, "HeightRange=120");
    Stacking s;
    s.controls.UseEncoder = false;
    auto stacker = s.Stacker(80.0);
    ReplayAll(path, stacker);
    EXPECT_EQ(s.cloud.distances.size(), 4u);
    EXPECT_DOUBLE_EQ(s.cloud.heightRange, 120.0);
    std::filesystem::remove(path);
}

TEST(ReplayPlayer, PacedPausedMovedAndAsFastAsPossible)
{
    // 200 profiles over two seconds of recorded time.
    std::vector<std::int64_t> encoders;
    for (int i = 0; i < 200; ++i)
        encoders.push_back(i + 1);
    const std::string path = WriteProfiles("pace", encoders);
    Stacking s;
    auto stacker = s.Stacker(80.0);
    replay::ReplayPlayer player(Open(path), stacker);
    player.SetSpeed(1.0);
    player.Start();
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= 5; }, 5s));
    // At the recorded pace the two seconds cannot be over after a tenth of one.
    std::this_thread::sleep_for(100ms);
    // About 100 ms of recorded time is ten profiles, so the position should be near 15. The bound
    // of 150 leaves room for a slow machine and still catches a player that ignores the pace.
    EXPECT_LT(player.Position(), 150u);
    EXPECT_EQ(player.Total(), 200u);

    player.SetPaused(true);
    // A record already on its way when the pause is set may still be counted, so the position is
    // read after a short settling time.
    std::this_thread::sleep_for(50ms);
    const std::uint64_t held = player.Position();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(player.Position(), held);

    // Back to record 150 while paused, then to the end as fast as possible.
    player.SeekTo(150);
    // The seek must take effect while the player is paused, without delivering anything.
    ASSERT_TRUE(WaitFor([&] { return player.Position() == 150; }, 5s));
    player.SetSpeed(replay::ReplayPlayer::Fastest);
    player.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return player.Finished(); }, 5s));
    // Stop comes before the checks because firstX is read below without the lock.
    player.Stop();
    EXPECT_EQ(player.Position(), 200u);
    EXPECT_EQ(player.EndMessage(), "");
    EXPECT_DOUBLE_EQ(s.cloud.firstX.back(), 199.0);
    // The seek adds no profiles to the cloud: held were appended before the pause and records 150
    // to 199 after it. With held at 20 the total is 70.
    EXPECT_EQ(s.cloud.Appended(), held + 50);
    std::filesystem::remove(path);
}

TEST(ReplayPlayer, ACutFileEndsAtTheDamageAndSaysWhere)
{
    std::vector<std::int64_t> encoders(40);
    for (int i = 0; i < 40; ++i)
        encoders[static_cast<std::size_t>(i)] = i + 1;
    const std::string path = WriteProfiles("cut", encoders);
    // Three fifths of the bytes keep the header and the first part of the 40 profiles, and the cut
    // normally falls inside the data, not at its proper end.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);
    Stacking s;
    auto stacker = s.Stacker(80.0);
    replay::ReplayPlayer player(Open(path), stacker);
    player.SetSpeed(replay::ReplayPlayer::Fastest);
    player.Start();
    ASSERT_TRUE(WaitFor([&] { return player.Finished(); }, 5s));
    EXPECT_NE(player.EndMessage().find("stopped at byte offset"), std::string::npos) << player.EndMessage();
    EXPECT_GT(s.cloud.Appended(), 10u);
    EXPECT_LT(s.cloud.Appended(), 40u);
    // Position counts what was delivered, so the damaged record must not be included. The bounds
    // of 10 and 40 above are loose because the exact count depends on the file layout.
    EXPECT_EQ(player.Position(), s.cloud.Appended());
    std::filesystem::remove(path);
}

TEST(ReplayPlayer, StopEndsAWaitAtOnce)
{
    // Two records an hour apart: the player waits for the second at x1.
    const std::string path = ::testing::TempDir() + "hour" + std::to_string(::getpid()) + ".ldzrec";
    {
        recording::RecordingWriter writer;
        ASSERT_TRUE(writer.Open(path, {}));
        std::complex<double> xz[1] = {{1, 1}};
        std::uint8_t intensity[1] = {1};
        writer.PushProfile(0, 1, 0, xz, intensity, 1);
        // Times are in microseconds: 3'600 seconds times 1'000'000. The value exceeds 32 bits, so
        // the time must stay 64-bit all the way to the player's wait.
        writer.PushProfile(3'600'000'000, 2, 0, xz, intensity, 1);
        ASSERT_TRUE(writer.Close());
    }
    Stacking s;
    auto stacker = s.Stacker(80.0);
    replay::ReplayPlayer player(Open(path), stacker);
    player.Start();
    ASSERT_TRUE(WaitFor([&] { return player.Position() == 1; }, 5s));
    const auto before = std::chrono::steady_clock::now();
    player.Stop();
    // A Stop that sat out the wait would take an hour; under one second shows that it interrupts
    // it, and the second profile is never delivered.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(s.cloud.Appended(), 1u);
    std::filesystem::remove(path);
}

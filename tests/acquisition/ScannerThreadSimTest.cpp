// The acquisition loop against the real simulated profile sensor, with the real store and profile mapping.
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "platform/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/ReservedPort.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/TestHelpers.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "recording/RecordingReader.h"
#include "recording/RecordingWriter.h"
#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/ProfileAppender.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace acquisition;

namespace
{

// The 3D store as the render thread offers it, without a window.
class StoreTarget : public viewer::IProfileSink
{
public:
    explicit StoreTarget(TProgramSettings &settings) : appender(store, settings) {}

    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { appender.HeightRange = zEnd; }
    void AppendAtDistance(const std::complex<double> *profile, const std::uint8_t *intensity, double distance) override
    {
        appender.Append(profile, intensity, distance);
        if (++appends == HoldUpAtAppend)
            std::this_thread::sleep_for(std::chrono::milliseconds(HoldUpMs));
    }
    void AppendAtEncoderCount(const std::complex<double> *profile, const std::uint8_t *intensity,
                              int encoderValue) override
    {
        appender.AppendRotary(profile, intensity, encoderValue);
        ++appends;
    }
    void ClearCloud() override
    {
        appender.Delete3DObject();
        ++clears;
    }
    int Count()
    {
        std::lock_guard guard(store.Lock());
        return store.get_amount_of_points();
    }

    CData3D store{2000000};
    viewer::ProfileAppender appender;
    std::atomic<int> appends{0}, clears{0};
    // The acquisition thread is held up this long once, at this append (a loaded machine).
    int HoldUpAtAppend = 0;
    int HoldUpMs = 0;
};

class ScannerThreadSim : public testing::Test
{
protected:
    void SetUp() override
    {
        settings.EncoderFactor = 0.01;
        settings.MmStepTime = 0.5;
        settings.MaxAmountOfProfiles = 1000000;
    }
    void TearDown() override { StopThread(); }

    void StartThread(int port)
    {
        target = std::make_unique<StoreTarget>(settings);
        target->HoldUpAtAppend = holdUpAtAppend;
        target->HoldUpMs = holdUpMs;
        target->appender.TypeOfDrawing = controls.UseEncoder ? 0 : 1;
        ScannerThreadLinks links;
        links.Driver = &driver;
        links.RateDriver = &driver;
        links.Settings = &settings;
        links.Stepping = &settings;
        links.State = &state;
        links.Controls = &controls;
        links.Target = target.get();
        links.Tap = &tap;
        links.FilterCounterDirection = &filterCounter;
        links.InfoListInitialised = &infoListShown;
        links.InitInfoList = [this] { ++infoListInits; };
        links.OnThreadEnd = [this] { ++threadEnds; };
        thread = std::make_unique<CScannerThread>(links);
        thread->SensorAddress = "127.0.0.1";
        thread->SensorPort = port;
        thread->Start();
    }
    void StopThread()
    {
        if (!thread)
            return;
        thread->StopRequested = true;
        thread->Terminate();
        thread->WaitFor();
        thread.reset();
    }

    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings settings;
    CDaxGLScanner driver;
    AcquisitionState state;
    SteppingControls controls;
    int filterCounter = 0;
    bool infoListShown = false;
    std::atomic<int> infoListInits{0}, threadEnds{0};
    recording::RecordingTap tap;
    int holdUpAtAppend = 0, holdUpMs = 0; // for the next StartThread
    std::unique_ptr<StoreTarget> target;
    std::unique_ptr<CScannerThread> thread;
    SimProcess sim;
};

TEST_F(ScannerThreadSim, TimeSteppingStacksProfilesAndCountsTheRate)
{
    ASSERT_TRUE(sim.Start({"--rate", "500", "--points", "1024"}));
    controls.UseEncoder = false;
    StartThread(sim.Port());
    ASSERT_TRUE(WaitUntil([&] { return state.ScannerSpeed > 0; }, 5000));
    StopThread();

    EXPECT_EQ(threadEnds.load(), 1);
    EXPECT_EQ(infoListInits.load(), 1);
    EXPECT_TRUE(infoListShown);
    EXPECT_GT(state.ScannerSpeed.load(), 100);
    EXPECT_FALSE(state.SensorDisconnected[0]);
    EXPECT_EQ(driver.GetScannerStatus(), 0); // the thread disconnected the sensor when it ended
    // The measuring range reached the settings from the sensor's information.
    EXPECT_EQ(settings.Range.XEnd, driver.XRangeAtEnd);
    EXPECT_EQ(settings.Range.ZEnd, driver.ZRange);

    const int count = target->Count();
    ASSERT_GT(count, 1024 * 5);
    double lastTravel = 0.0;
    for (int i = 0; i < count; ++i) {
        const PointRecord &point = target->store.points[i];
        ASSERT_GE(point.y, 0.0f) << i;
        ASSERT_LE(point.y, driver.ZRange + 1e-3) << i;
        ASSERT_LE(std::abs(point.x), driver.XRangeAtEnd) << i;
        ASSERT_GT(point.intensity, 0) << i;
        // Travel advances by MmStepTime per profile.
        const double steps = point.z / 0.5;
        ASSERT_NEAR(steps, std::round(steps), 1e-4) << i;
        ASSERT_GE(point.z, lastTravel) << i;
        lastTravel = point.z;
    }
    EXPECT_GT(lastTravel, 0.0);
}

// The info list is filled once per run through a hand-over to the UI thread. A thread stopped while
// that hand-over still waits gives it up; the once-per-run flag must then stay clear, so the next
// acquisition thread fills the list.
TEST_F(ScannerThreadSim, TheInfoListFlagIsSetOnlyWhenTheRowsWereFilled)
{
    int argc = 1;
    char name[] = "acquisition_sim_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv); // this thread becomes the UI thread, which serves hand-overs
    ASSERT_TRUE(sim.Start({"--rate", "500", "--points", "64"}));
    StartThread(sim.Port());
    // The connect is served; the first profile's hand-over, which comes after it, stays pending.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (driver.GetScannerStatus() == 0)
                platform::ServeHandOvers(5);
            return driver.GetScannerStatus() != 0;
        },
        5000));
    ASSERT_TRUE(WaitUntil([&] { return !state.SensorDisconnected[0].load(); }, 5000));
    thread->StopRequested = true;
    thread->Terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread gives the hand-over up
    StopThread();
    EXPECT_EQ(infoListShown, infoListInits.load() == 1);

    StartThread(sim.Port());
    EXPECT_TRUE(WaitUntil(
        [&] {
            platform::ServeHandOvers(5);
            return infoListInits.load() == 1;
        },
        5000));
    StopThread();
    EXPECT_TRUE(infoListShown);
    EXPECT_EQ(infoListInits.load(), 1);
}

TEST_F(ScannerThreadSim, EncoderSteppingPlacesProfilesAtTheEncoderDistance)
{
    ASSERT_TRUE(sim.Start({"--rate", "400", "--points", "512", "--encoder-speed", "10"}));
    StartThread(sim.Port());
    ASSERT_TRUE(WaitUntil([&] { return target->appends > 20; }, 5000));
    StopThread();

    // Forward travel from the start state clears the cloud once, after the sixth step.
    EXPECT_EQ(target->clears.load(), 1);
    const int count = target->Count();
    ASSERT_GT(count, 512);
    for (int i = 0; i < count; ++i) {
        const float travel = target->store.points[i].z;
        const double counts = travel / 0.01; // EncoderFactor
        ASSERT_NEAR(counts / 10, std::round(counts / 10), 1e-3) << "record " << i << " travel " << travel;
    }
    EXPECT_GT(state.ProfileDistance[0].load(), 0.0);
    EXPECT_DOUBLE_EQ(state.ProfileDistance[0].load(), state.ProfileEncoder[0].load() * 0.01);
}

// Profiles that never arrived, lost by the sensor or in the program's receive queue while the program was
// held up. The sensor's encoder moves by 10 counts per profile it makes, so the raw recording shows each
// gap by itself; every gap must have its note right before the next profile, and the status its sum.
struct ProfileLossCase {
    const char *name;
    int rate; // profiles per second
    std::vector<std::string> simArgs;
    int holdUpMs;               // the acquisition thread held up once, at the 200th profile
    std::uint64_t leastMissing; // what the sensor skipped, or 1 for a hold-up
};

class ScannerThreadProfileLoss : public ScannerThreadSim, public testing::WithParamInterface<ProfileLossCase>
{
};

// The count of a "N profiles missing: ..." note, 0 for any other note.
std::uint64_t MissingInNote(const std::string &text)
{
    const std::size_t words = text.find(" profiles missing: ");
    return words == std::string::npos ? 0 : std::stoull(text.substr(0, words));
}

TEST_P(ScannerThreadProfileLoss, EveryGapIsCountedAndNotedInTheRecording)
{
    const ProfileLossCase &c = GetParam();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lumetra_gaps_" + std::to_string(::getpid()) + ".ldzrec")).string();
    recording::RecordingWriter writer;
    ASSERT_TRUE(writer.Open(path, recording::RecordingHeader{})) << writer.Error();
    tap.Attach(&writer);
    settings.Frequency = c.rate; // the rate the program asks of the sensor at connect
    std::vector<std::string> args = {"--rate", std::to_string(c.rate), "--points", "64", "--encoder-speed", "10"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    ASSERT_TRUE(sim.Start(args));
    controls.UseEncoder = false;
    holdUpAtAppend = 200;
    holdUpMs = c.holdUpMs;
    StartThread(sim.Port());
    EXPECT_TRUE(WaitUntil([&] { return state.MissingProfiles >= c.leastMissing && target->appends > 1500; }, 10000))
        << state.MissingProfiles << " missing";
    StopThread();
    tap.Attach(nullptr);
    ASSERT_TRUE(writer.Close()) << writer.Error();
    ASSERT_EQ(writer.DroppedRecords(), 0u);

    recording::RecordingReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    recording::RecordData record;
    std::uint64_t noted = 0, byEncoder = 0, gaps = 0, profiles = 0;
    std::int64_t previous = 0;
    while (reader.Next(record)) {
        if (const auto *note = std::get_if<recording::NoteRecord>(&record)) {
            noted += MissingInNote(note->text);
            continue;
        }
        const auto &profile = std::get<recording::ProfileRecord>(record);
        const std::int64_t missing = profiles++ == 0 ? 0 : (profile.encoder - previous) / 10 - 1;
        previous = profile.encoder;
        ASSERT_GE(missing, 0);
        ASSERT_EQ(noted, static_cast<std::uint64_t>(missing)) << "the note before profile " << profiles;
        byEncoder += missing;
        gaps += missing > 0;
        noted = 0;
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(reader.Stop().Damaged) << reader.Stop().Message();
    EXPECT_GE(byEncoder, c.leastMissing);
    EXPECT_GT(gaps, 0u);
    EXPECT_EQ(state.MissingProfiles.load(), byEncoder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerThreadProfileLoss,
    testing::Values(
        ProfileLossCase{"SensorSkipsSingleProfiles", 1000, {"--skip-every", "40", "--skip-total", "12"}, 0, 12},
        ProfileLossCase{"SensorSkipsRunsOfProfiles",
                        1000,
                        {"--skip-every", "300", "--skip-run", "400", "--skip-total", "1200"},
                        0,
                        1200},
        // 300 ms at 4000 Hz is far more than the receive queue's 256 profiles.
        ProfileLossCase{"ProgramHeldUpBeyondItsQueue", 4000, {}, 300, 1}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ScannerThreadSim, SensorLostAndBackAndStopWhileAway)
{
    ASSERT_TRUE(sim.Start({"--rate", "300", "--points", "256"}));
    const int port = sim.Port();
    controls.UseEncoder = false;
    StartThread(port);
    ASSERT_TRUE(WaitUntil([&] { return target->appends > 5; }, 5000));
    EXPECT_FALSE(state.SensorDisconnected[0]);

    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return state.SensorDisconnected[0].load(); }, 8000));
    EXPECT_EQ(state.MeasuringRateStatus.load(), StatusNoData);

    ASSERT_TRUE(sim.Start({"--rate", "300", "--points", "256"}, port));
    const int before = target->appends;
    ASSERT_TRUE(WaitUntil([&] { return !state.SensorDisconnected[0] && target->appends > before + 5; }, 8000));
    EXPECT_EQ(infoListInits.load(), 1); // once per program run, not per connection

    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return state.SensorDisconnected[0].load(); }, 8000));
    const auto started = std::chrono::steady_clock::now();
    StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(threadEnds.load(), 1);
}

TEST_F(ScannerThreadSim, EncoderResetRequestIsConsumed)
{
    ASSERT_TRUE(sim.Start({"--rate", "300", "--points", "256", "--encoder-speed", "50"}));
    StartThread(sim.Port());
    // The count grows by about 15,000 a second; from 15,000 on, a count from 0 stays below the count at
    // the request for about a second, which a busy machine cannot miss.
    ASSERT_TRUE(WaitUntil([&] { return state.ProfileEncoder[0] > 15000; }, 8000));
    const double atRequest = state.ProfileEncoder[0];
    thread->EncoderResetRequest = true;
    ASSERT_TRUE(WaitUntil([&] { return !thread->EncoderResetRequest.load(); }, 2000));
    // The sensor counts from 0 again.
    EXPECT_TRUE(WaitUntil([&] { return state.ProfileEncoder[0] < atRequest; }, 2000));
}

} // namespace

TEST_F(ScannerThreadSim, SensorSwitchedOnAfterConnectIsPickedUp)
{
    ReservedPort reserved;
    const int port = reserved.Port();
    ASSERT_NE(port, 0);
    controls.UseEncoder = false;
    StartThread(port);
    ASSERT_TRUE(WaitUntil([&] { return state.SensorDisconnected[0].load(); }, 3000));

    platform::SleepMs(2000);
    reserved.Release();
    ASSERT_TRUE(sim.Start({"--rate", "300", "--points", "256"}, port));
    EXPECT_TRUE(WaitUntil([&] { return !state.SensorDisconnected[0] && target->appends > 5; }, 8000));
    EXPECT_NE(driver.Handle.load(), nullptr);
    StopThread();
    EXPECT_EQ(threadEnds.load(), 1);
}

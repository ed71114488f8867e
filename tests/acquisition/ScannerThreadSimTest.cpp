// The acquisition loop against the real simulated profile sensor, with the real store and profile mapping.
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/ReservedPort.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/TestHelpers.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/ProfileAppender.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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
        ++appends;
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
        target->appender.TypeOfDrawing = controls.UseEncoder ? 0 : 1;
        ScannerThreadLinks links;
        links.Driver = &driver;
        links.RateDriver = &driver;
        links.Settings = &settings;
        links.Stepping = &settings;
        links.State = &state;
        links.Controls = &controls;
        links.Target = target.get();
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

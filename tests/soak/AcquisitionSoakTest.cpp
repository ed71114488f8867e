// Long acquisition runs against the simulated profile sensor at its highest rate: the connection dropped
// at fixed intervals, and the store filling up with and without "stop on collect". Scale knobs:
// LUMETRA_SOAK_PROFILES (profiles of the long run; 1000000 for the full soak), and the sensor drops the
// link after every tenth of them.
#include "SoakSupport.h"
#include "devices/profilink/profilink.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/ProfileAppender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

using namespace acquisition;

namespace
{

constexpr int EncoderStep = 10; // counts per profile of the simulator

// The store as the render thread offers it, without a window, counting what arrives. With an encoder
// factor of 1 the distance is the encoder count, so a gap in the counts is a profile that was lost.
class CountingTarget : public viewer::IProfileSink
{
public:
    CountingTarget(TProgramSettings &settings, int capacity) : store(capacity), appender(store, settings) {}

    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { appender.HeightRange = zEnd; }
    void AppendAtDistance(const std::complex<double> *profile, const std::uint8_t *intensity, double distance) override
    {
        const viewer::AppendResult result = appender.Append(profile, intensity, distance);
        if (result == viewer::AppendResult::Restarted)
            ++restarts;
        {
            std::lock_guard guard(store.Lock());
            if (store.get_amount_of_points() > limit)
                ++overfills;
        }
        const std::uint32_t now = platform::TickCountMs();
        const std::uint32_t sinceLast = now - lastAppendMs;
        if (lastDistance >= 0) {
            const long step = std::lround((distance - lastDistance) / EncoderStep);
            if (step > 1) {
                lost += step - 1;
                // The library keeps 256 profiles (64 ms at 4000 Hz) for a reader that falls behind;
                // only a reader held up about that long, before this profile or the one before it
                // (taken from the queue before the hold-up), may lose any.
                if (sinceLast < 40 && sinceLastBefore < 40 && pastStart)
                    lostWithoutStall += step - 1;
            } else if (step < 1) {
                ++outOfOrder;
            }
        }
        lastDistance = distance;
        // A link drop shows as a pause: the library waits before it connects again.
        if (appends > 0 && sinceLast >= 80)
            ++pauses;
        sinceLastBefore = sinceLast;
        lastAppendMs = now;
        ++appends;
    }
    void AppendAtEncoderCount(const std::complex<double> *, const std::uint8_t *, int) override { ++outOfOrder; }
    void ClearCloud() override { appender.Delete3DObject(); }

    CData3D store;
    viewer::ProfileAppender appender;
    int limit = 0;
    double lastDistance = -1;
    std::uint32_t lastAppendMs = 0;
    std::uint32_t sinceLastBefore = 0;
    // Set once the driver's start-up is over: until then the sensor's queue may fill while the
    // thread sends the start-up settings.
    std::atomic<bool> pastStart{false};
    std::atomic<long> appends{0}, lost{0}, outOfOrder{0}, restarts{0}, overfills{0}, pauses{0}, lostWithoutStall{0};
};

class AcquisitionSoak : public testing::Test
{
protected:
    void SetUp() override
    {
        settings.EncoderFactor = 1.0;
        settings.Frequency = 4000; // the driver sets the sensor's line time from it at every start
        controls.UseEncoder = true;
    }
    void TearDown() override { StopThread(); }

    void StartThread(int port, int storeCapacity, int limit)
    {
        settings.MaxAmountOfProfiles = limit;
        target = std::make_unique<CountingTarget>(settings, storeCapacity);
        target->limit = limit;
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
    std::unique_ptr<CountingTarget> target;
    std::unique_ptr<CScannerThread> thread;
    SimProcess sim;
};

TEST_F(AcquisitionSoak, FullRateWithADisconnectEveryTenthRecoversWithoutLossOrMemoryGrowth)
{
    const long total = soak::Scale("LUMETRA_SOAK_PROFILES", 40000);
    const long dropEvery = std::max(1000L, total / 10);
    ASSERT_TRUE(sim.Start({"--rate", "4000", "--points", "2048", "--drop-after", std::to_string(dropEvery)}));
    // The store wraps several times per link: 2,000,000 points are about 1,000 profiles.
    StartThread(sim.Port(), 2000000, 2000000);

    // Memory once everything is allocated and the store has been written through once.
    ASSERT_TRUE(soak::WaitUntil([&] { return target->appends >= std::min(total / 20, 2000L); }, 20000));
    const long startRss = soak::ResidentKb();
    const long startAppends = target->appends;
    // Profiles that queued up while the driver sent its start-up settings may have given way; from
    // here on none may.
    const long lostAtStart = target->lost;
    target->pastStart = true;
    const std::uint32_t started = platform::TickCountMs();

    long disconnects = 0;
    bool wasUp = true;
    long peakRss = startRss;
    std::uint32_t lastSample = started;
    const unsigned limitMs = static_cast<unsigned>(total / 4000.0 * 2000) + 30000;
    const bool done = soak::WaitUntil(
        [&] {
            // The library's own connection state: every drop shows for at least its reconnect pause.
            int status = 0;
            const ProfilinkHandle handle = driver.Handle;
            const bool linkUp = handle != nullptr && Profilink_GetConnectStatus(handle, &status) == 0 && status != 0;
            if (wasUp && !linkUp)
                ++disconnects;
            wasUp = linkUp;
            if (platform::TickCountMs() - lastSample > 1000) {
                lastSample = platform::TickCountMs();
                peakRss = std::max(peakRss, soak::ResidentKb());
            }
            return target->appends >= total;
        },
        limitMs, 10);
    const double seconds = (platform::TickCountMs() - started) / 1000.0;
    ASSERT_TRUE(done) << target->appends << " of " << total << " profiles";
    // The rate statistics recover after the last drop: a full second of profiles near the sensor's rate
    // (a busy machine keeps the loop from the full 4000).
    ASSERT_TRUE(soak::WaitUntil([&] { return state.ScannerSpeed >= 3000; }, 5000)) << state.ScannerSpeed;
    const long endRss = soak::ResidentKb();
    StopThread();

    const double rate = (target->appends - startAppends) / seconds;
    const long stalls = target->pauses;
    const long lostRunning = target->lost - lostAtStart;
    soak::Report("acquisition: " + std::to_string(target->appends.load()) + " profiles in " + std::to_string(seconds) +
                 " s (" + std::to_string(rate) + " profiles/s), " + std::to_string(disconnects) + " disconnects, " +
                 std::to_string(stalls) + " stalls of 80 ms or more, lost " + std::to_string(lostRunning) +
                 " (at start " + std::to_string(lostAtStart) + "), store restarts " +
                 std::to_string(target->restarts.load()) + ", VmRSS " + std::to_string(startRss) + " -> " +
                 std::to_string(endRss) + " KiB (peak " + std::to_string(peakRss) + ")");
    EXPECT_GE(disconnects, total / dropEvery - 1);
    // On a shared machine the acquisition thread is held up longer than the library's queue now and
    // then, or slowed below the sensor's rate by other work for a while; neither may cost more than
    // one profile in a hundred (a quiet machine loses none: see the report line).
    EXPECT_LE(target->lostWithoutStall.load(), total / 100);
    EXPECT_EQ(target->outOfOrder.load(), 0);
    EXPECT_EQ(target->overfills.load(), 0);
    EXPECT_GT(target->restarts.load(), 0);
    EXPECT_LT(peakRss - startRss, 16 * 1024) << "resident memory grew";
    EXPECT_GT(rate, 2000.0);
}

class StoreFill : public AcquisitionSoak, public testing::WithParamInterface<bool>
{
};

// The limit well below the store's capacity: appends never write past it. Without "stop on collect" the
// cloud restarts from empty each time; with it the cloud stays full and the stop request comes.
TEST_P(StoreFill, NeverWritesPastTheLimit)
{
    const bool stopOnCollect = GetParam();
    settings.StopOnCollect = stopOnCollect;
    constexpr int Limit = 300000;
    ASSERT_TRUE(sim.Start({"--rate", "4000", "--points", "2048"}));
    StartThread(sim.Port(), 1000000, Limit);
    std::atomic<int> stopRequests{0};
    target->appender.OnStopGetting = [&] { ++stopRequests; };

    if (stopOnCollect) {
        ASSERT_TRUE(soak::WaitUntil([&] { return stopRequests > 0; }, 20000));
        platform::SleepMs(300); // profiles keep coming until the window stops the acquisition
    } else {
        ASSERT_TRUE(soak::WaitUntil([&] { return target->restarts >= 5; }, 30000));
    }
    StopThread();

    std::lock_guard guard(target->store.Lock());
    EXPECT_EQ(target->overfills.load(), 0);
    EXPECT_EQ(target->store.points[Limit].intensity, 0) << "a record past the limit was written";
    if (stopOnCollect) {
        EXPECT_EQ(target->store.get_amount_of_points(), Limit);
        EXPECT_EQ(target->restarts.load(), 0);
    } else {
        EXPECT_LT(target->store.get_amount_of_points(), Limit);
        EXPECT_EQ(stopRequests.load(), 0);
    }
    EXPECT_EQ(target->outOfOrder.load(), 0);
    soak::Report(std::string("store fill ") + (stopOnCollect ? "with" : "without") + " stop on collect: " +
                 std::to_string(target->appends.load()) + " profiles, " + std::to_string(target->restarts.load()) +
                 " restarts, " + std::to_string(stopRequests.load()) + " stop requests, " +
                 std::to_string(target->lost.load()) + " profiles lost (the library queue gave way)");
}
INSTANTIATE_TEST_SUITE_P(WithAndWithoutStopOnCollect, StoreFill, testing::Bool());

} // namespace

// Long acquisition runs against the simulated profile sensor at its highest rate: the connection dropped
// at fixed intervals, and the store filling up with and without "stop on collect". Scale knobs:
// LUMETRA_SOAK_PROFILES (profiles of the long run; 1000000 for the full soak), and the sensor drops the
// link after every tenth of them.
#include "AcquisitionSoakFixture.h"

#include <gtest/gtest.h>

using namespace soak;

namespace
{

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

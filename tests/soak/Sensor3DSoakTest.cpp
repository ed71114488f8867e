// The 3D sensor lost (its process killed) while an endless scan run goes on, several times (scale knob
// LUMETRA_SOAK_SENSOR_LOSSES, 20 by default): the run ends by itself, the store holds either nothing
// new or one whole scan, the buttons return to idle and nothing waits for ever.
#include "SoakSupport.h"
#include "sensor3d_forms/ScanRunFixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(Sensor3DSoak, SensorLostDuringAnEndlessScanRun)
{
    const long losses = soak::Scale("LUMETRA_SOAK_SENSOR_LOSSES", 20);
    long survived = 0, scans = 0;
    const std::uint32_t started = platform::TickCountMs();
    for (long round = 1; round <= losses; ++round) {
        ScanRig rig;
        ASSERT_TRUE(rig.rig.Open()) << "round " << round;
        rig.rig.device.ScanPause = 0;
        rig.rig.device.DoScanInThread(false, false);
        ASSERT_TRUE(ScanRig::WaitUntil([&] { return rig.rig.device.ScanCounter.load() >= 2 + round % 3; }, 20000));
        rig.rig.sim.Kill();
        ASSERT_TRUE(rig.WaitForRunEnd(30000)) << "round " << round << ": the run did not end";
        rig.rig.device.StopScanThread();

        scans += rig.rig.device.ScanCounter.load();
        std::lock_guard guard(rig.store.Lock());
        // A whole 64 x 48 grid of the last scan, never a part of one (invalid points are left out).
        EXPECT_GT(rig.store.get_amount_of_points(), 0);
        EXPECT_LE(rig.store.get_amount_of_points(), 64 * 48);
        EXPECT_TRUE(SameButtons(rig.Buttons().back(), sensor3d::scan::ButtonsIdle()));
        ++survived;
    }
    soak::Report("3D sensor: " + std::to_string(survived) + " losses during endless runs survived, " +
                 std::to_string(scans) + " scans, " + std::to_string((platform::TickCountMs() - started) / 1000.0) +
                 " s");
    EXPECT_EQ(survived, losses);
}

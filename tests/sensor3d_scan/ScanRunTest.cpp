/*
 * Checks the helpers around a scan run: the failure and rate counters, the pause between scans,
 * the button states and the displayed texts. The counters receive their times as millisecond
 * ticks, so these tests need neither a clock nor a sensor.
 */
#include "sensor3d/scan/ScanRun.h"

#include <gtest/gtest.h>

using namespace sensor3d::scan;

TEST(ScanRunCounters, FifthFailureInARowEndsTheRunAndASuccessResetsTheCount)
{
    ScanRunCounters counters(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(counters.ScanFailed());
    // Without the reset, the next failure would be the fifth and end the run.
    counters.ScanSucceeded(10, 20);
    EXPECT_EQ(counters.FailuresInARow(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(counters.ScanFailed());
    EXPECT_TRUE(counters.ScanFailed());
}

TEST(ScanRunCounters, RateIsTheFramesOfTheLastFullSecondAndDurationTheLastScan)
{
    ScanRunCounters counters(1000);
    counters.ScanSucceeded(1000, 1300);
    counters.ScanSucceeded(1300, 1700);
    EXPECT_EQ(counters.Rate(), 0); // no full second yet
    EXPECT_EQ(counters.Duration(), 400);
    counters.ScanSucceeded(1700, 2000); // exactly 1000 ms after the window start: more than 999
    EXPECT_EQ(counters.Rate(), 3);
    EXPECT_EQ(counters.Counter(), 3);
    // The second window started at 2000 and has lasted only 500 ms, so the rate of the first still
    // stands.
    counters.ScanSucceeded(2000, 2500);
    EXPECT_EQ(counters.Rate(), 3); // the next window is still open
    counters.RunEnded();
    EXPECT_EQ(counters.Rate(), 0);
}

TEST(ScanRunCounters, TickWrapAroundKeepsDurations)
{
    ScanRunCounters counters(0xFFFFFF00u);
    // In unsigned 32-bit arithmetic 0x10 - 0xFFFFFFF0 wraps to 0x20, so a scan across the tick
    // overflow still lasts 32 ms.
    counters.ScanSucceeded(0xFFFFFFF0u, 0x10u);
    EXPECT_EQ(counters.Duration(), 0x20);
}

TEST(ScanPause, EndsEarlyWhenStopIsRequestedAndZeroDoesNotWait)
{
    int polls = 0;
    // The third poll asks to stop, long before the 10 seconds are over.
    WaitScanPause(10000, [&] { return ++polls >= 3; });
    EXPECT_EQ(polls, 3);
    polls = 0;
    WaitScanPause(0, [&] { return ++polls > 0; });
    EXPECT_EQ(polls, 0);
}

TEST(ScanButtons, RunningAndIdleStates)
{
    const ScanButtons scanning = ButtonsWhileRunning(false);
    EXPECT_EQ(scanning.Scan.Caption, "Stop scanning...");
    EXPECT_EQ(scanning.Scan.Tag, 1);
    EXPECT_FALSE(scanning.Live.Enabled);
    const ScanButtons live = ButtonsWhileRunning(true);
    EXPECT_EQ(live.Live.Caption, "Stop 2D...");
    EXPECT_EQ(live.Live.Tag, 1);
    EXPECT_FALSE(live.Scan.Enabled);
    const ScanButtons idle = ButtonsIdle();
    EXPECT_EQ(idle.Scan.Caption, "Scan 3D point cloud");
    EXPECT_TRUE(idle.Scan.Enabled && idle.Live.Enabled);
    EXPECT_EQ(idle.Scan.Tag + idle.Live.Tag, 0);
}

TEST(ScanFigures, ShownOnlyForTheSensorWithBuffersAndPoints)
{
    // The three calls after this one each break a single condition.
    EXPECT_TRUE(ShowScanFigures(true, true, 1));
    EXPECT_FALSE(ShowScanFigures(true, true, 0));
    EXPECT_FALSE(ShowScanFigures(true, false, 10));
    EXPECT_FALSE(ShowScanFigures(false, true, 10));
    EXPECT_EQ(ScanFigureText(17), "17");
    EXPECT_EQ(StopFailedMessage(-3), "Could not stop the sensor, error code = -3");
}

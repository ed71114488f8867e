/*
 * Keeps the figures of a scan run, waits between scans and supplies the button states and texts
 * for the UI. A success resets the failure count, so just an unbroken series of failures ends a
 * run.
 */
#include "sensor3d/scan/ScanRun.h"

#include "platform/Tick.h"

namespace sensor3d::scan
{

bool ScanRunCounters::ScanFailed()
{
    ++failures;
    return failures >= MaxConsecutiveScanFailures;
}

void ScanRunCounters::ScanSucceeded(std::uint32_t scanStart, std::uint32_t now)
{
    duration = static_cast<int>(now - scanStart);
    ++framesInWindow;
    // The window closes at the first success 1000 ms or more after it opened: if that is the
    // twelfth, the rate becomes 12. Unsigned subtraction stays right when the tick wraps.
    if (now - rateWindowStart > 999) {
        rate = framesInWindow;
        framesInWindow = 0;
        rateWindowStart = now;
    }
    ++counter;
    failures = 0;
}

void WaitScanPause(int pauseMs, const std::function<bool()> &stopRequested)
{
    if (pauseMs <= 0)
        return;
    // A stop request is noticed before the next 1 ms sleep.
    const std::uint32_t start = platform::TickCountMs();
    while (platform::TickCountMs() - start < static_cast<std::uint32_t>(pauseMs) && !stopRequested())
        platform::SleepMs(1);
}

ScanButtons ButtonsWhileRunning(bool cameraMode)
{
    if (cameraMode)
        return {{"Start scanning...", false, 0}, {"Stop 2D...", true, 1}};
    return {{"Stop scanning...", true, 1}, {"Start 2D...", false, 0}};
}

ScanButtons ButtonsIdle()
{
    return {{"Scan 3D point cloud", true, 0}, {"Start 2D...", true, 0}};
}

bool ShowScanFigures(bool sensor3dIsSource, bool pointBuffersExist, int storedPoints)
{
    return sensor3dIsSource && pointBuffersExist && storedPoints >= 1;
}

std::string ScanFigureText(int value)
{
    return std::to_string(value);
}

std::string StopFailedMessage(int code)
{
    return "Could not stop the sensor, error code = " + std::to_string(code);
}

} // namespace sensor3d::scan

#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sensor3d::scan
{

// Consecutive failed scans after which an endless run ends.
inline constexpr int MaxConsecutiveScanFailures = 5;

// Counters of one scan run: failures in a row, frames per second and the last scan's duration.
// Owned by the scan thread; it copies Rate(), Duration() and Counter() to the device's ScanRate,
// ScanDuration and ScanCounter, which the UI timer reads.
class ScanRunCounters
{
public:
    // Starts the run's first rate window at now (millisecond tick).
    explicit ScanRunCounters(std::uint32_t now) : rateWindowStart(now) {}

    // Counts a failed scan; true when this failure ends the run (the fifth in a row).
    bool ScanFailed();
    // Counts a successful scan that started at scanStart and ended at now.
    void ScanSucceeded(std::uint32_t scanStart, std::uint32_t now);
    // The run has ended: the rate drops to 0.
    void RunEnded() { rate = 0; }

    int Rate() const { return rate; }
    int Duration() const { return duration; }
    int Counter() const { return counter; }
    int FailuresInARow() const { return failures; }

private:
    std::uint32_t rateWindowStart;
    int framesInWindow = 0;
    int failures = 0;
    int rate = 0;
    int duration = 0;
    int counter = 0;
};

// The pause between scans: sleeps in 1 ms steps until pauseMs have passed since the call or
// stopRequested() answers true. A pause of 0 (or less) returns at once.
void WaitScanPause(int pauseMs, const std::function<bool()> &stopRequested);

// What the scan and live-picture buttons show; the thread hands this to the UI thread.
struct ButtonState {
    std::string Caption;
    bool Enabled = true;
    int Tag = 0; // 1 marks the button that stops the running run
};
struct ScanButtons {
    ButtonState Scan;
    ButtonState Live;
};
// While a run is active (DisableControl), in camera or 3D mode.
ScanButtons ButtonsWhileRunning(bool cameraMode);
// Idle (EnableControl).
ScanButtons ButtonsIdle();

// The "Facetor info:" figures are shown while the 3D sensor is the source, its point buffers exist
// and the store holds at least one point.
bool ShowScanFigures(bool sensor3dIsSource, bool pointBuffersExist, int storedPoints);
// LabelFps and LabelProcessDuration text: the value in decimal.
std::string ScanFigureText(int value);

// Text of the error box after a failed "SetAcquisitionStart=0".
std::string StopFailedMessage(int code);

} // namespace sensor3d::scan

#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TScannerDrawingThread2D;

namespace profile2d
{

// What the save-waiting thread needs from the acquisition window and the profile-sensor driver.
// The functions are called on the save-waiting thread.
struct SaveWaitContext {
    // ProfileEvent of the acquisition thread of sensor 0, or null while there is none.
    std::function<platform::AutoResetEvent *()> ProfileEvent;
    // The driver's connection state (GetScannerStatus non-zero), ZStart and ZRange.
    std::function<bool()> SensorConnected;
    std::function<double()> SensorZStart;
    std::function<double()> SensorZRange;
    // Copies the latest complete profile (4096 points and 4096 intensities); false when there is none.
    std::function<bool(std::complex<double> *xz, std::uint8_t *intensity)> CopyProfile;
    // The window's 2D drawing thread; created before and deleted after this thread, may be null.
    TScannerDrawingThread2D *DrawingThread2D = nullptr;
};

} // namespace profile2d

// Waits for every new profile of the profile sensor, hands it to the 2D view and, when asked,
// writes it to the 2D profile file.
// Owner: the UI thread creates, stops and deletes it and calls BeginSave; Execute runs on the thread.
class CWaitingFor2ScannsThread : public platform::CThread
{
public:
    static constexpr unsigned ProfileWaitMs = 1000;
    static constexpr unsigned NoAcquisitionSleepMs = 10;

    CWaitingFor2ScannsThread(bool createSuspended, profile2d::SaveWaitContext context);

    // Asks for the next profile to be written to fileName; a later call before that replaces the name.
    void BeginSave(const std::string &fileName);
    // Writes the window's current profile to FileName; false when nothing was written.
    bool SaveData();

    std::atomic<bool> SaveRequested{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<unsigned> SavedFiles{0}; // files written so far

protected:
    void Execute() override;

private:
    profile2d::SaveWaitContext Context;
    std::mutex fileNameLock;
    std::string FileName;
    // This thread's copy of the latest profile, taken whole before it is drawn or written.
    std::complex<double> profileXZ[4096] = {};
    std::uint8_t profileIntensity[4096] = {};
};

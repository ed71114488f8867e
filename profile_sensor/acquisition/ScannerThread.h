#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"
#include "profile_sensor/acquisition/AcquisitionLogic.h"
#include "profile_sensor/acquisition/AcquisitionState.h"
#include "recording/RecordingTap.h"
#include "viewer/ProfileSink.h"

#include <atomic>
#include <complex>
#include <functional>
#include <string>

class CDaxGLScanner;
struct ProfileSensorSettings;
namespace viewer
{
struct ViewSettings;
}

namespace acquisition
{

// The profile-sensor settings dialog while it asks for live data.
class ILiveProfileSink
{
public:
    virtual ~ILiveProfileSink() = default;
    virtual bool WantsLiveData() = 0;
    virtual void TakeLiveData(const unsigned char *intensity, const std::complex<double> *profile,
                              const std::complex<double> *secondProfile) = 0;
};

// What one acquisition thread works with; everything is set before Start() and outlives the thread.
struct ScannerThreadLinks {
    CDaxGLScanner *Driver = nullptr;     // driver SensorIndex
    CDaxGLScanner *RateDriver = nullptr; // driver 0, asked for the measuring-rate state
    ProfileSensorSettings *Settings = nullptr;
    // Encoder factor and the current encoder value.
    viewer::ViewSettings *Stepping = nullptr;
    AcquisitionState *State = nullptr;
    const SteppingControls *Controls = nullptr;
    viewer::IProfileSink *Target = nullptr;
    ILiveProfileSink *LiveData = nullptr;   // may stay null
    recording::RecordingTap *Tap = nullptr; // may stay null: every profile as it arrives, for a recording
    int *FilterCounterDirection = nullptr;  // process-wide, outlives every run
    bool *InfoListInitialised = nullptr;    // process-wide: the info list is filled once per program run
    std::function<void()> InitInfoList;     // fills the window's info list; run on the UI thread
    std::function<void()> OnThreadEnd;      // runs on the thread after the driver was stopped
};

// One acquisition thread per profile sensor: connects the sensor, polls profiles as fast as they
// come, keeps the rate and encoder figures, and hands each profile to the window's arrays, the
// settings dialog, the save-waiting thread (ProfileEvent) and the 3D store.
// Owner: the UI thread creates, starts and deletes it; it runs the loop. Others may set StopRequested
// and EncoderResetRequest and wait on ProfileEvent.
class CScannerThread : public platform::CThread
{
public:
    explicit CScannerThread(const ScannerThreadLinks &threadLinks);
    ~CScannerThread() override;

    std::string SensorAddress;
    int SensorPort = 32001;
    int SensorIndex = 0;
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> EncoderResetRequest{false};
    // Signalled after every profile (auto-reset); waited on by the save-waiting thread.
    platform::AutoResetEvent ProfileEvent;
    // True while the loop runs (between creating and closing the profile event).
    std::atomic<bool> ProfileEventValid{false};

protected:
    void Execute() override;

private:
    bool Running() const { return !Terminated() && !StopRequested; }
    void HandleProfile(std::uint32_t rawEncoder, std::uint32_t status, RateStatistics &stats, ProfileStacking &stacking,
                       bool &firstData);
    void CountMissingProfiles(std::uint32_t profileNumber);

    ScannerThreadLinks links;
    ProfileGapCounter gaps;
    // The driver's second point output; only the settings dialog looks at it.
    std::complex<double> secondProfile[ProfilePoints] = {};
};

} // namespace acquisition

#include "profile_sensor/acquisition/ScannerThread.h"

#include "platform/Tick.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/ProfileSensorSettings.h"
#include "viewer/ViewSettings.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace acquisition
{

namespace
{
// A sensor that was off at Connect (or whose link could not be made) is tried again this often.
constexpr std::uint32_t ConnectRetryMs = 1000;

bool AllZeroBits(const std::complex<double> &point, std::uint8_t intensity)
{
    return intensity == 0 && std::bit_cast<std::uint64_t>(point.real()) == 0 &&
           std::bit_cast<std::uint64_t>(point.imag()) == 0;
}

// The entries of a profile a recording keeps: up to the last one that is not all zero bits. The driver
// clears the buffer past the sensor's points (a 1280-column sensor fills 1280 of the 4096), and a replay
// fills a shorter record up with such entries again, so the file stays a third of the size.
std::uint32_t RecordedPoints(const std::complex<double> *xz, const std::uint8_t *intensity)
{
    std::uint32_t count = ProfilePoints;
    while (count > 0 && AllZeroBits(xz[count - 1], intensity[count - 1]))
        --count;
    return count;
}
} // namespace

CScannerThread::CScannerThread(const ScannerThreadLinks &threadLinks) : CThread("scanner"), links(threadLinks) {}

CScannerThread::~CScannerThread()
{
    StopRequested = true;
    Terminate();
    WaitFor();
}

void CScannerThread::Execute()
{
    CDaxGLScanner &driver = *links.Driver;
    AcquisitionState &state = *links.State;

    ProfileEvent.Reset();
    ProfileEventValid = true;
    std::memset(static_cast<void *>(secondProfile), 0, sizeof secondProfile);

    const auto takeSensorRange = [&] {
        TMeasuringRange range;
        range.XStart = driver.XRangeAtEnd;
        range.XEnd = driver.XRangeAtEnd;
        range.ZEnd = driver.ZRange;
        links.Settings->SetRange(range);
        if (links.Tap != nullptr)
            links.Tap->NoteHeightRange(range.ZEnd);
    };
    Synchronize([&] { driver.DaxGLScannerStart(SensorAddress.c_str(), SensorPort); });
    takeSensorRange();
    std::uint32_t lastConnectAttempt = platform::TickCountMs();

    state.MaxEncoderRate = 0.0;
    state.MissingProfiles = 0;
    gaps = ProfileGapCounter();
    RateStatistics stats(platform::TickCountMs());
    ProfileStacking stacking(*links.FilterCounterDirection);
    bool firstData = true;

    while (Running()) {
        stats.BeginPass(platform::TickCountMs(), state);

        if (EncoderResetRequest) {
            stats.EncoderReset();
            driver.ResetEncoder();
            EncoderResetRequest = false;
        }

        if (driver.Handle.load() == nullptr && platform::TickCountMs() - lastConnectAttempt >= ConnectRetryMs) {
            lastConnectAttempt = platform::TickCountMs();
            if (driver.DaxGLScannerStart(SensorAddress.c_str(), SensorPort))
                takeSensorRange();
        }
        if (driver.GetScannerStatus() == 0) {
            state.MeasuringRateStatus = StatusNoData;
            state.SensorDisconnected[SensorIndex] = true;
            platform::SleepMs(10);
            continue;
        }

        std::uint32_t encoder = 0, spareCount = 0, status = 0;
        unsigned char spareByte = 0;
        if (driver.GetXIZ(state.ProfileXZ, secondProfile, state.ProfileIntensity, &encoder, &spareByte, &spareCount,
                          &status, *links.Settings) <= 0) {
            platform::SleepMs(1);
            continue;
        }
        HandleProfile(encoder, status, stats, stacking, firstData);
    }

    driver.DaxGLScannerStop(0);
    ProfileEventValid = false;
    if (links.OnThreadEnd)
        links.OnThreadEnd();
}

void CScannerThread::HandleProfile(std::uint32_t rawEncoder, std::uint32_t status, RateStatistics &stats,
                                   ProfileStacking &stacking, bool &firstData)
{
    CDaxGLScanner &driver = *links.Driver;
    AcquisitionState &state = *links.State;
    ProfileSensorSettings &settings = *links.Settings;
    viewer::ViewSettings &stepping = *links.Stepping;

    if (firstData) {
        firstData = false;
        driver.UpdateSettingsAfterNewStart(settings);
    }
    state.MeasuringRateStatus = links.RateDriver->GetMeasuringRateOkNotOk();
    state.SensorDisconnected[SensorIndex] = false;

    // The flag follows the rows: a hand-over given up because this thread stops leaves the list to the
    // next acquisition thread instead of empty for the rest of the run.
    if (links.InfoListInitialised != nullptr && !*links.InfoListInitialised &&
        (!links.InitInfoList || Synchronize(links.InitInfoList)))
        *links.InfoListInitialised = true;

    CountMissingProfiles(static_cast<std::uint32_t>(driver.PictureCount));
    const double encoder = EncoderAsSigned(rawEncoder);
    if (links.Tap != nullptr && links.Tap->Attached())
        links.Tap->Profile(static_cast<std::int32_t>(rawEncoder), status, state.ProfileXZ, state.ProfileIntensity,
                           RecordedPoints(state.ProfileXZ, state.ProfileIntensity));
    stats.CountProfile(platform::TickCountMs());
    stepping.CurrentEncoderValue = std::fabs(encoder);
    const double distance = encoder * stepping.EncoderFactor;

    if (SensorIndex == 0 && distance != stacking.PreviousDistance())
        stats.EncoderMoved(encoder);

    viewer::IProfileSink &target = *links.Target;
    const bool renderExists = target.TakesProfiles();
    if (renderExists)
        target.SetHeightRange(settings.Range.ZEnd);

    if (links.LiveData != nullptr && links.LiveData->WantsLiveData())
        links.LiveData->TakeLiveData(state.ProfileIntensity, state.ProfileXZ, secondProfile);

    state.ProfileDistance[SensorIndex] = distance;
    state.ProfileEncoder[SensorIndex] = encoder;

    stacking.Stack(*links.Controls, encoder, distance, state.ProfileXZ, state.ProfileIntensity, target, renderExists);
    state.Published.Publish(state.ProfileXZ, state.ProfileIntensity);
    ProfileEvent.Set();
}

// Before the profile goes to the recording, so a note of the gap stands right before it.
void CScannerThread::CountMissingProfiles(std::uint32_t profileNumber)
{
    const std::uint32_t before = gaps.Last();
    const std::uint32_t missing = gaps.Take(profileNumber);
    if (missing == 0)
        return;
    links.State->MissingProfiles += missing;
    if (links.Tap != nullptr)
        links.Tap->NoteMissingProfiles(missing, before, profileNumber);
}

} // namespace acquisition

// Scans of the device object: one scan into the store, the scan thread's start and stop, and the
// support package.
#include "platform/DebugOutput.h"
#include "platform/UserDialogs.h"
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/FacetorScanThread.h"
#include "sensor3d/Sensor3DSettings.h"

namespace sensor3d
{

namespace
{
constexpr const char *SupportPackageIdle = "Generate support package...";
constexpr const char *SupportPackageBusy = "Generating support package, \nplease wait...";
constexpr int ServiceDataTimeoutMs = 5000;
} // namespace

// Runs one software-triggered scan: reads the cloud into the device's buffers, converts it and
// writes it to Store. Returns true without touching the sensor when the device is not open. A
// failed trigger, cloud read or conversion returns false, while the results of the service data
// commands at the end are ignored.
bool FacetorDevice::Scan(bool /*flag*/, bool saveServiceData, const std::string &folder)
{
    if (!DeviceOpened.load())
        return true;
    // Held to the end, so a scan of the worker and one started by SaveImageStack cannot mix their
    // trigger, read and conversion in the shared cloud buffers.
    std::lock_guard guard(scanLock);
    scan::IScanViewTarget *view = ViewTarget ? ViewTarget() : nullptr;
    if (view != nullptr)
        view->SetHeightRange(WorkingRangeEnd.load());

    if (const int code = WriteData("SetTriggerSoftware", CommandTimeoutMs); code != 0) {
        platform::DebugTrace("Error Profilink3D_WriteData SetTriggerSoftware: Code: " + std::to_string(code));
        std::int32_t status = 0;
        // The status only enriches the trace; the scan has failed either way.
        if (ReadSensorStatus(status) == 0 && (status & StatusDatabaseLoaded) == 0)
            platform::DebugTrace("STAUS: " + std::to_string(status));
        return false;
    }
    if (const int code = ReadPointCloud(); code != 0) {
        platform::DebugTrace("Error Profilink3D_GetPointCloud: Code: " + std::to_string(code));
        return false;
    }
    // Checked after the read: without a store the cloud buffers are still refreshed, but the call
    // reports failure.
    if (Store == nullptr)
        return false;
    const scan::ScanGrid grid(CloudPoints, CloudIntensities, CloudWidth.load(), CloudHeight.load());
    // The tap is fed before the conversion, so it also receives a scan that then fails to convert.
    if (grid.HasData())
        Tap.Scan(static_cast<std::uint32_t>(grid.Width()), static_cast<std::uint32_t>(grid.Height()), CloudPoints,
                 CloudIntensities);
    const auto form = Settings.CalculateSurface ? scan::ConversionForm::Surface : scan::ConversionForm::Plain;
    const scan::ConversionResult result =
        converter.WriteScanIntoStore(grid, WorkingRangeEnd.load(), form, *Store, view);
    if (!result.ok) {
        platform::DebugTrace(std::string("3D scan not converted: ") + result.error);
        return false;
    }
    // Reached only after a good conversion. An empty folder skips the path command, but the label
    // and the acquisition are still reset.
    if (saveServiceData) {
        if (!folder.empty())
            WriteData("SetSaveServiceData=" + folder, ServiceDataTimeoutMs);
        SetSupportPackageLabel(SupportPackageIdle);
        WriteData("SetAcquisitionStart=0", CommandTimeoutMs);
    }
    return true;
}

void FacetorDevice::DoScanInThread(bool singleShot, bool cameraMode)
{
    StopScanThread();
    FacetorScanThread = std::make_unique<CFacetorScanThread>(*this);
    // The unique_ptr owns the thread object, so the thread must not delete itself when it ends.
    FacetorScanThread->FreeOnTerminate = false;
    FacetorScanThread->SingleShot = singleShot;
    FacetorScanThread->CameraMode = cameraMode;
    FacetorScanThread->Start();
}

void FacetorDevice::StopScanThread()
{
    if (!FacetorScanThread)
        return;
    FacetorScanThread->Terminate();
    FacetorScanThread->WaitFor(); // serves the thread's hand-overs meanwhile
    // Read before reset() destroys the object that holds it.
    const bool cameraMode = FacetorScanThread->CameraMode;
    FacetorScanThread.reset();
    // A stopped thread's last hand-overs give up; finish them here, on the UI thread.
    if (cameraMode && CameraWindow != nullptr)
        CameraWindow->ClosePictureWindow();
    if (OnScanButtonsChanged)
        OnScanButtonsChanged(scan::ButtonsIdle());
}

// A nonzero tag means stop. Otherwise the pause and mode are set before the thread starts; the
// zero-based index becomes a one-based mode, so index 2 sends mode 3.
void FacetorDevice::ButtonScanPointCloudClick(int tag, int pauseMs, int modeIndex, bool scanInfinite)
{
    if (tag != 0) {
        StopScanThread();
        return;
    }
    ScanPause = pauseMs;
    SetStackAcquisitionMode(modeIndex + 1);
    DoScanInThread(!scanInfinite, false);
}

void FacetorDevice::ButtonShowLivePictureClick(int tag, bool scanInfinite)
{
    if (tag != 0) {
        StopScanThread();
        return;
    }
    DoScanInThread(!scanInfinite, true);
}

bool FacetorDevice::ScanThreadRunning() const
{
    // A finished thread object stays in the pointer until StopScanThread, so a non-null pointer
    // alone does not mean running.
    return FacetorScanThread && !FacetorScanThread->Finished();
}

void FacetorDevice::SetSupportPackageLabel(const std::string &text)
{
    if (OnSupportPackageLabel)
        OnSupportPackageLabel(text);
}

void FacetorDevice::SaveImageStack()
{
    if (DeviceHandle.load() == nullptr)
        return;
    SetSupportPackageLabel(SupportPackageBusy);
    QString chosen;
    if (!platform::UserDialogs().SelectFolder(QString(), chosen)) {
        SetSupportPackageLabel(SupportPackageIdle);
        return;
    }
    // Acquisition is not started if the camera mode is refused, so this exit has only the label to
    // restore.
    if (WriteData("SetCameraMode=1", CommandTimeoutMs) != 0 ||
        WriteData("SetAcquisitionStart=1", CommandTimeoutMs) != 0) {
        SetSupportPackageLabel(SupportPackageIdle);
        return;
    }
    if (!Scan(true, true, chosen.toStdString())) {
        SetSupportPackageLabel(SupportPackageIdle);
        // Do not leave the sensor acquiring after a failed scan.
        WriteData("SetAcquisitionStart=0", CommandTimeoutMs);
    }
}

} // namespace sensor3d

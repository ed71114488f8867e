/*
 * Runs the device's scans or its live camera picture on a worker thread. Execute disables the
 * buttons, sets the camera mode and starts the acquisition, then stays in one of two loops until
 * it is stopped or done, and finally stops the acquisition. Both loops watch Terminated(), which
 * is how StopScanThread on the UI thread ends them. Results reach the UI through the device's
 * counters and through Synchronize.
 */
#include "sensor3d/FacetorScanThread.h"

#include "platform/DebugOutput.h"
#include "platform/Tick.h"
#include "platform/UserDialogs.h"
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/scan/ScanRun.h"

namespace sensor3d
{

CFacetorScanThread::~CFacetorScanThread()
{
    // Joined here, while ImageBuffer and the device reference that Execute uses still exist.
    if (Started()) {
        Terminate();
        WaitFor();
    }
}

void CFacetorScanThread::DisableControl()
{
    Synchronize([this] {
        if (device.OnScanButtonsChanged)
            device.OnScanButtonsChanged(scan::ButtonsWhileRunning(CameraMode));
    });
}

void CFacetorScanThread::EnableControl()
{
    // Gives up when a stop was requested: StopScanThread restores the buttons after its wait.
    Synchronize([this] {
        if (device.OnScanButtonsChanged)
            device.OnScanButtonsChanged(scan::ButtonsIdle());
    });
}

void CFacetorScanThread::Execute()
{
    DisableControl();
    device.ScanRate = 0;
    device.ScanDuration = 0;
    // The live picture needs mode 0 and scans need mode 1.
    const char *cameraMode = CameraMode ? "SetCameraMode=0" : "SetCameraMode=1";
    if (device.WriteData(cameraMode, CommandTimeoutMs) != 0 ||
        device.WriteData("SetAcquisitionStart=1", CommandTimeoutMs) != 0) {
        EnableControl();
        return;
    }
    if (CameraMode)
        GrabAndShowCameraPicture();
    else
        RunScans();

    if (const int code = device.WriteData("SetAcquisitionStart=0", CommandTimeoutMs); code != 0) {
        // The UI thread may be waiting for this thread right now: post the message, never wait for it.
        const QString text = QString::fromStdString(scan::StopFailedMessage(code));
        platform::PostToUiThread([text] { platform::ShowError(text); });
    }
    EnableControl();
}

void CFacetorScanThread::RunScans()
{
    scan::ScanRunCounters counters(platform::TickCountMs());
    while (!Terminated()) {
        const std::uint32_t scanStart = platform::TickCountMs();
        if (!device.Scan(false, false, std::string())) {
            // ScanFailed decides whether to give up; until then the scan is repeated at once,
            // without the pause.
            if (counters.ScanFailed())
                break;
            continue;
        }
        counters.ScanSucceeded(scanStart, platform::TickCountMs());
        device.ScanDuration = counters.Duration();
        device.ScanRate = counters.Rate();
        ++device.ScanCounter;
        // Only a successful scan ends a single shot; failed ones are retried within the limit of
        // ScanFailed.
        if (SingleShot)
            break;
        // The callback lets the wait notice a stop request instead of sitting out a long pause.
        scan::WaitScanPause(device.ScanPause.load(), [this] { return Terminated(); });
    }
    counters.RunEnded();
    device.ScanRate = 0;
    platform::DebugTrace("3D capture finished");
}

void CFacetorScanThread::GrabAndShowCameraPicture()
{
    ICameraLiveWindow *window = device.CameraWindow;
    if (window == nullptr)
        return;
    Synchronize([window] { window->ShowPictureWindow(); });
    const int width = device.CloudWidth.load();
    const int height = device.CloudHeight.load();
    if (width > 0 && height > 0) {
        // One byte per pixel: 1280 x 1024 takes 1,310,720 bytes. The cast comes first so that the
        // product is not computed in int.
        ImageBuffer.assign(static_cast<std::size_t>(width) * height, 0);
        while (!Terminated() && window->LiveActive()) {
            if (device.ReadCameraImage(ImageBuffer.data(), static_cast<int>(ImageBuffer.size()), CommandTimeoutMs) !=
                0) {
                // Keeps a failing read from spinning; the failed picture is neither drawn nor
                // counted.
                platform::SleepMs(10);
                continue;
            }
            Synchronize([&] { window->DrawCameraArray(ImageBuffer.data(), width, height); });
            window->CountPicture();
        }
    }
    ImageBuffer = {};
    // Gives up when a stop was requested: StopScanThread closes the window after its wait.
    Synchronize([window] { window->ClosePictureWindow(); });
}

} // namespace sensor3d

/*
 * Passes connecting, closing and recording of the 3D sensor on to the Facetor form and keeps only
 * the SDK flag and the disconnection notice itself. RunConnectDialogs does the whole opening in a
 * fixed order: SDK, address, end of the running source, device.
 */
#include "app/sources/Sensor3DKind.h"

#include "app/acquisition/NewScannerWindow.h"
#include "platform/DebugOutput.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"
#include "settings/ProgramSettings.h"

bool Sensor3DKind::RunConnectDialogs(const std::function<void()> &stopRunning)
{
    // Set before the call, so the SDK is initialised at most once; later selections go by
    // SdkMissing.
    if (!sdkInitialised) {
        sdkInitialised = true;
        context.Facetor->InitSDK();
    }
    if (context.Facetor->SdkMissing) {
        platform::ShowError("No SDK installed");
        return false;
    }
    if (context.DefineScanner->exec() != QDialog::Accepted)
        return false;
    // Cancelling the address dialog leaves the running source alone; cancelling the opening dialog
    // below does not bring it back.
    stopRunning();
    context.Facetor->SetIPAndPort(context.DefineScanner->GetIPAdress(), static_cast<unsigned>(context.Settings.Port));
    return context.InitFacetorProcess->exec() == QDialog::Accepted;
}

void Sensor3DKind::Stop()
{
    context.Facetor->CloseDevice();
}

acquisition::StatusPanelContent Sensor3DKind::StatusPanel(int panel)
{
    if (panel != 1)
        return {};
    const bool good = context.Facetor != nullptr && context.Facetor->GetScannerStatus();
    platform::DebugTrace(good ? "Status: 1" : "Status: 0");
    // Painting also drives the notice: it gets the status each time and may ask for the reconnect
    // timer.
    const sensor3d::DisconnectionNotice::Panel shown = loss.OnPaint(good);
    if (shown.startReconnectTimer)
        context.Window->Feeds().ScheduleDisconnectionNotice();
    return {good ? acquisition::StatusGood : acquisition::StatusBad, shown.text};
}

void Sensor3DKind::WindowClosing()
{
    if (context.Facetor == nullptr)
        return;
    // Ends only the scan; the device stays open until Stop.
    context.Facetor->StopScanThread();
    context.Window->Feeds().Trace("stop 3D scan thread");
}

RawFeed Sensor3DKind::Raw()
{
    return {.Tap = &context.Facetor->Tap,
            .Kind = recording::SourceKind::Sensor3D,
            .WorkingRangeEnd = context.Facetor->WorkingRangeEnd.load(),
            .SensorInfo = "3D sensor at " + context.Facetor->SensorAddress + ":" + context.Facetor->SensorPort};
}

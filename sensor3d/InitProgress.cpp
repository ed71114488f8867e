/*
 * Drives the opening dialog by polling and decides when a lost sensor is worth a notice. FormShow
 * resets the shared opening state before it starts the opening, and each timer tick then copies
 * text and progress from the device and turns them into a modal result. No call waits for the
 * opening thread here; the device's fields are the only link.
 */
#include "sensor3d/InitProgress.h"

#include "platform/DebugOutput.h"
#include "platform/Tick.h"
#include "platform/UserDialogs.h"
#include "sensor3d/FacetorDevice.h"

#include <algorithm>

namespace sensor3d
{

void InitProgress::FormShow()
{
    if (device == nullptr)
        return;
    device->OpenProgress = 0;
    device->SetLastError("");
    device->SetStatusText("");
    Caption.clear();
    TimerEnabled = true;
    device->OpenDevice();
}

ModalResult InitProgress::Timer1Timer()
{
    if (device == nullptr)
        return ModalResult::Cancel;
    Caption = device->GetStatusText();
    // Off while the tick is being handled and on again at the end.
    TimerEnabled = false;
    ModalResult result = ModalResult::None;
    // During a download the sensor's own percentage counts: 50 gives 10 + 35 = 45, and 150 is
    // clamped to give 80.
    if (device->LoadingDatabaseFromSensor.load()) {
        int percent = 0;
        if (!device->GetLoadingDBProcess(percent)) {
            result = ModalResult::Cancel;
        } else {
            // The download fills the bar from 10 to 80; a sensor answering beyond 0..100 cannot push it out.
            Bar = 10 + 70 * std::clamp(percent, 0, 100) / 100;
            if (platform::TickCountMs() - device->DownloadStartTick.load() > DownloadLimitMs)
                result = ModalResult::Cancel;
        }
    } else {
        Bar = device->OpenProgress.load();
    }
    if (!device->GetLastError().empty())
        result = ModalResult::Cancel;
    // Tested last, so a full bar wins over a Cancel set above.
    if (Bar == 100)
        result = ModalResult::Ok;
    TimerEnabled = true;
    return result;
}

void InitProgress::FormClose()
{
    if (device == nullptr)
        return;
    device->SetStatusText("");
    device->OpenProgress = 0;
    TimerEnabled = false;
}

DisconnectionNotice::Panel DisconnectionNotice::OnPaint(bool connected)
{
    platform::DebugTrace(connected ? "Status: 1" : "Status: 0");
    if (connected) {
        seenConnected = true;
        return {"Status connected  ", false};
    }
    // Reset after reading, so later paints without a connection do not ask again until one has
    // been seen.
    const bool lost = seenConnected;
    seenConnected = false;
    return {"Error", lost};
}

void DisconnectionNotice::ShowNotice()
{
    platform::ShowError(Message);
}

} // namespace sensor3d

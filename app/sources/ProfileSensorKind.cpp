/*
 * Runs the acquisition threads of the profile sensor and ties them to the drivers, the settings
 * and the acquisition window's feeds. StartThread and StopThread are the two places that change
 * the threads array; the other methods read it and take a null slot as "not running". A thread is
 * given pointers into the feeds, the drivers and this object, so it has to be joined before any of
 * them goes. The status panels and Poll read the state in the window's feeds that the threads are
 * linked to, while the exposure bars are set from driver 0.
 */
#include "app/sources/ProfileSensorKind.h"

#include "app/acquisition/NewScannerWindow.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "settings/ProgramSettings.h"

#include <QScrollBar>

namespace
{
// Hands each profile to the settings dialog while it is open; called on the acquisition thread. The
// dialog is created with the program's forms and lives until they go, after every acquisition thread.
class SettingsDialogLiveSink : public acquisition::ILiveProfileSink
{
public:
    explicit SettingsDialogLiveSink(SourceContext programContext) : context(programContext) {}
    bool WantsLiveData() override
    {
        // TakeLiveData uses the same form pointer without testing it, so it relies on this answer
        // being asked for first. The null test covers the time before the program has created its
        // forms.
        return context.ScannerSettings != nullptr && context.ScannerSettings->DialogVisible;
    }
    // The driver's second array stays empty; its points in sensor pixels feed the matrix view.
    void TakeLiveData(const unsigned char *intensity, const std::complex<double> *profile,
                      const std::complex<double> * /*secondProfile*/) override
    {
        // The call carries no sensor index, so the pixel points come from driver 0.
        context.ScannerSettings->TakeProfile(profile, intensity, context.DaxScanner[0].MatrixPointBuffer);
    }

private:
    // A copy is enough: the members are references to the program's slots, so a form created after
    // this sink is still seen through it.
    SourceContext context;
};
} // namespace

ProfileSensorKind::ProfileSensorKind(SourceContext programContext)
    : context(programContext), settingsDialogSink(std::make_unique<SettingsDialogLiveSink>(programContext))
{
}

// The callback goes unused because this dialog does not need the running source gone; ending that
// source is then left to the caller.
bool ProfileSensorKind::RunConnectDialogs(const std::function<void()> &)
{
    // Cleared before each run of the dialog, so a value left from an earlier use does not carry
    // over.
    context.DefineScanner->AutoConfirm = false;
    return context.DefineScanner->exec() == QDialog::Accepted;
}

void ProfileSensorKind::Start()
{
    StartThread(0, context.DefineScanner->GetIPAdress(), context.Settings.Port);
}

void ProfileSensorKind::Stop()
{
    // Empty slots are skipped by StopThread, so a second call, such as one after WindowClosing,
    // does nothing.
    for (int i = 0; i < acquisition::SensorCount; ++i)
        StopThread(i);
}

void ProfileSensorKind::StartThread(int index, const std::string &address, int port)
{
    // This check has to stay ahead of StopThread, which indexes the array directly.
    if (index < 0 || index >= acquisition::SensorCount)
        return;
    // The old thread is joined and deleted before its slot is overwritten; otherwise two threads
    // would work on the same driver and the first could no longer be reached.
    StopThread(index);
    acquisition::WindowFeeds &feeds = context.Window->Feeds();
    acquisition::ScannerThreadLinks links;
    links.Driver = &context.DaxScanner[index];
    // Driver 0 for every index, so for a sensor above 0 this differs from the driver the thread
    // itself uses.
    links.RateDriver = &context.DaxScanner[0];
    links.Settings = &context.Settings;
    links.Stepping = &context.Settings;
    links.State = &feeds.State;
    links.Controls = &feeds.Stepping;
    links.Target = &feeds.Sink;
    links.LiveData = settingsDialogSink.get();
    links.Tap = &tap;
    links.FilterCounterDirection = &filterCounterDirection;
    links.InfoListInitialised = &infoListInitialised;
    links.InitInfoList = feeds.FillInfoList;
    links.OnThreadEnd = feeds.ThreadEnded;
    auto *thread = new acquisition::CScannerThread(links);
    threads[index] = thread;
    thread->StopRequested = false;
    // StopThread waits for the thread and deletes it, so the object must not free itself when it
    // ends. Like the address, port and index below, this is set before Start, while no other
    // thread reads it.
    thread->FreeOnTerminate = false;
    thread->SensorAddress = address;
    thread->SensorPort = port;
    thread->SensorIndex = index;
    thread->Start();
    feeds.Trace("start acquisition thread");
}

void ProfileSensorKind::StopThread(int index)
{
    acquisition::CScannerThread *thread = threads[index];
    if (thread == nullptr)
        return;
    acquisition::WindowFeeds &feeds = context.Window->Feeds();
    // NextProfileEvent hands the save-waiting thread a pointer into the thread object, so the
    // deletion happens while that thread is kept away. Inside, the order matters: request the
    // stop, wait for the end, delete, then clear the slot that the other methods test.
    feeds.WithoutSaveWaiting([&] {
        thread->StopRequested = true;
        thread->Terminate();
        thread->WaitFor();
        delete thread;
        threads[index] = nullptr;
        feeds.Trace("stop acquisition thread");
    });
}

acquisition::StatusPanelContent ProfileSensorKind::StatusPanel(int panel)
{
    if (panel == 1) {
        acquisition::StatusPanelContent content;
        for (int i = 0; i < acquisition::SensorCount; ++i)
            content = acquisition::ConnectionPanel(context.DaxScanner[i].GetScannerStatus() != 0);
        return content;
    }
    const acquisition::AcquisitionState &state = context.Window->Feeds().State;
    return acquisition::MeasuringRatePanel(state.MeasuringRateStatus, state.MissingProfiles);
}

std::vector<acquisition::InfoRow> ProfileSensorKind::InfoRows()
{
    std::vector<acquisition::InfoRow> rows;
    // If the sensor's text cannot be read, the list still gets the additional rows. The assignment
    // replaces the whole vector, so it has to come before they are appended.
    if (std::string text; context.DaxScanner[0].ReadInfoText("TEXT", text))
        rows = acquisition::SensorInfoRows(text);
    for (acquisition::InfoRow &row : acquisition::AdditionalInfoRows())
        rows.push_back(std::move(row));
    return rows;
}

bool ProfileSensorKind::LiveInfoValue(const std::string &caption, std::string &value)
{
    return acquisition::LiveInfoValue(caption, context.Window->Feeds().State, value);
}

void ProfileSensorKind::Poll()
{
    const acquisition::AcquisitionState &state = context.Window->Feeds().State;
    // Each sensor has its own watch, fed with the current flag on every poll; the bars are
    // refreshed only when a watch reports a change that calls for it.
    for (int i = 0; i < acquisition::SensorCount; ++i)
        if (reconnectWatch[i].Update(state.SensorDisconnected[i]))
            SyncExposureBars();
}

void ProfileSensorKind::SyncExposureBars()
{
    if (context.ScannerSettings == nullptr)
        return;
    // QScrollBar emits valueChanged when the number differs, so handlers connected to the bars run
    // here as they do when the operator moves them.
    context.ScannerSettings->ScrollBarShutter0->setValue(context.DaxScanner[0].ShutterTime);
    context.ScannerSettings->ScrollBarShutter2->setValue(context.DaxScanner[0].ShutterTime2);
}

void ProfileSensorKind::ResetEncoder()
{
    // Only raises a flag on the threads that exist; nothing here waits for the reset to happen.
    for (acquisition::CScannerThread *thread : threads)
        if (thread != nullptr)
            thread->EncoderResetRequest = true;
}

// Called on the save-waiting thread: a thread is replaced only while that thread is away.
platform::AutoResetEvent *ProfileSensorKind::NextProfileEvent()
{
    acquisition::CScannerThread *thread = threads[0];
    // The event is a member of the thread object, so the pointer is good only until StopThread
    // deletes that object. Null means there is no profile to wait for.
    return thread != nullptr && thread->ProfileEventValid ? &thread->ProfileEvent : nullptr;
}

RawFeed ProfileSensorKind::Raw()
{
    // Read at the time of the call from the same two places that Start uses.
    const std::string address = context.DefineScanner->GetIPAdress() + ":" + std::to_string(context.Settings.Port);
    return {.Tap = &tap,
            .Kind = recording::SourceKind::ProfileSensor,
            .HeightRange = context.Settings.GetRange().ZEnd,
            .SensorInfo = "profile sensor at " + address + "\n" + context.Window->SensorInfoText()};
}

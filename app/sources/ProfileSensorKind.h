#pragma once
#include "app/sources/SourceContext.h"
#include "app/sources/SourceKind.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "recording/RecordingTap.h"

#include <memory>
#include <string>

// Profile sensor: the address dialog; one acquisition thread per sensor connects and keeps trying, and
// feeds the window's profile, figures and cloud.
class ProfileSensorKind : public ISourceKind
{
public:
    explicit ProfileSensorKind(SourceContext context);

    int Number() const override { return 0; }
    bool RunConnectDialogs(const std::function<void()> &stopRunning) override;
    void Start() override;
    void Stop() override;
    acquisition::SourceLayout Layout() const override { return {.SensorInfo = true, .Profiles = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override;
    std::vector<acquisition::InfoRow> InfoRows() override;
    bool LiveInfoValue(const std::string &caption, std::string &value) override;
    // The settings dialog's exposure bars follow the driver once the window opens.
    void WindowOpened(pointstream::IStreamSink &) override { SyncExposureBars(); }
    // A sensor that comes back may have been restarted: its exposure times are read again.
    void Poll() override;
    void WindowClosing() override { Stop(); }
    void ResetEncoder() override;
    platform::AutoResetEvent *NextProfileEvent() override;
    RawFeed Raw() override;

    // Replaces the acquisition thread of a sensor: stops the old one, then creates, parameterises and
    // starts a new one for the given address and port.
    void StartThread(int index, const std::string &address, int port);
    void StopThread(int index);
    const acquisition::CScannerThread *Thread(int index) const { return threads[index]; }
    // Puts the driver's exposure times on the profile-sensor settings dialog's bars.
    void SyncExposureBars();

private:
    SourceContext context;
    acquisition::CScannerThread *threads[acquisition::SensorCount] = {nullptr};
    // Every profile of the acquisition threads, for "Record raw data...".
    recording::RecordingTap tap;
    std::unique_ptr<acquisition::ILiveProfileSink> settingsDialogSink;
    acquisition::ReconnectWatch reconnectWatch[acquisition::SensorCount];
    // Both last the program's run: the direction filter and the info list outlive every thread.
    int filterCounterDirection = 0;
    bool infoListInitialised = false;
};

#include "app/sources/SourceKinds.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"

namespace
{
// Profile sensor: the address dialog; the acquisition thread connects and keeps trying.
class ProfileSensorKind : public ISourceKind
{
public:
    explicit ProfileSensorKind(Program &program) : program(program) {}
    int Number() const override { return 0; }
    bool RunConnectDialogs(const std::function<void()> &) override
    {
        program.DlgDefineScanner->AutoConfirm = false;
        return program.DlgDefineScanner->exec() == QDialog::Accepted;
    }
    void Start() override
    {
        program.DlgNewScannerWindow->StartSensorThread(0, program.DlgDefineScanner->GetIPAdress(),
                                                       program.Settings.Port);
    }
    // The acquisition thread belongs to the window, which stops it when it closes.
    void Stop() override {}
    acquisition::SourceLayout Layout() const override { return {.SensorInfo = true, .Profiles = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override
    {
        return program.DlgNewScannerWindow->ProfileSensorStatus(panel);
    }

private:
    Program &program;
};

// Structured-light 3D sensor: the address dialog, then the opening dialog, which needs the device.
class Sensor3DKind : public ISourceKind
{
public:
    explicit Sensor3DKind(Program &program) : program(program) {}
    int Number() const override { return 1; }
    bool RunConnectDialogs(const std::function<void()> &stopRunning) override
    {
        if (!sdkInitialised) {
            sdkInitialised = true;
            program.DlgFacetor->InitSDK();
        }
        if (program.DlgFacetor->SdkMissing) {
            platform::ShowError("No SDK installed");
            return false;
        }
        if (program.DlgDefineScanner->exec() != QDialog::Accepted)
            return false;
        stopRunning();
        program.DlgFacetor->SetIPAndPort(program.DlgDefineScanner->GetIPAdress(),
                                         static_cast<unsigned>(program.Settings.Port));
        return program.DlgInitFacetorProcess->exec() == QDialog::Accepted;
    }
    // Scans are started from the window's controls.
    void Start() override {}
    // Closing the device ends its scan run first.
    void Stop() override { program.DlgFacetor->CloseDevice(); }
    acquisition::SourceLayout Layout() const override { return {.ScanControls = true, .ServiceData = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override
    {
        return program.DlgNewScannerWindow->Sensor3DStatus(panel);
    }

private:
    Program &program;
    bool sdkInitialised = false;
};

// TCP point-stream server: the server dialog; the client connects and keeps reconnecting.
class PointStreamKind : public ISourceKind
{
public:
    explicit PointStreamKind(Program &program) : program(program) {}
    int Number() const override { return 2; }
    bool RunConnectDialogs(const std::function<void()> &) override
    {
        return program.DlgTCPClientWindow->exec() == QDialog::Accepted;
    }
    void Start() override
    {
        program.DlgNewScannerWindow->TCPClientStop();
        // The dialog stores both only after checking the port; a port from an edited settings file that
        // is no number leaves the client failing quietly, as an unreachable server does.
        int port = 0;
        platform::TextToInt(QString::fromStdString(program.Settings.TCPClientPort), port);
        program.DlgNewScannerWindow->DaxTCPStart(program.Settings.TCPClientIP, static_cast<unsigned>(port));
    }
    void Stop() override { program.DlgNewScannerWindow->TCPClientStop(); }
    acquisition::SourceLayout Layout() const override { return {.Profiles = true, .StreamFeed = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override
    {
        return program.DlgNewScannerWindow->StreamStatus(panel);
    }

private:
    Program &program;
};
} // namespace

void RegisterSourceKinds(SourceRegistry &registry, Program &program)
{
    registry.Add(std::make_unique<ProfileSensorKind>(program));
    registry.Add(std::make_unique<Sensor3DKind>(program));
    registry.Add(std::make_unique<PointStreamKind>(program));
}

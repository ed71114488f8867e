#include "app/sources/SourceKinds.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/ReplayBar.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "pointstream/PointStreamSource.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "replay/RecordedRun.h"
#include "replay/ReplayPlayer.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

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
    RawFeed Raw() override
    {
        const std::string address =
            program.DlgDefineScanner->GetIPAdress() + ":" + std::to_string(program.Settings.Port);
        return {.Tap = &program.DlgNewScannerWindow->ProfileTap,
                .Kind = recording::SourceKind::ProfileSensor,
                .HeightRange = program.Settings.GetRange().ZEnd,
                .SensorInfo = "profile sensor at " + address + "\n" + program.DlgNewScannerWindow->SensorInfoText()};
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
    RawFeed Raw() override
    {
        return {.Tap = &program.DlgFacetor->Tap,
                .Kind = recording::SourceKind::Sensor3D,
                .WorkingRangeEnd = program.DlgFacetor->WorkingRangeEnd.load(),
                .SensorInfo =
                    "3D sensor at " + program.DlgFacetor->SensorAddress + ":" + program.DlgFacetor->SensorPort};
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
    RawFeed Raw() override
    {
        return {.Tap = &program.DlgNewScannerWindow->StreamSource->Processor.Tap,
                .Kind = recording::SourceKind::PointStream,
                .HeightRange = program.Settings.GetRange().ZEnd,
                .SensorInfo =
                    "point-stream server at " + program.Settings.TCPClientIP + ":" + program.Settings.TCPClientPort};
    }

private:
    Program &program;
};
// A raw recording played through the stacking of the source that made it, with the stepping settings in
// force; the window's replay bar pauses, speeds up and moves it.
class RecordingKind : public ISourceKind
{
public:
    explicit RecordingKind(Program &program) : program(program)
    {
        QObject::connect(&startWhenViewOpens, &QTimer::timeout, [this] {
            if (!player) {
                startWhenViewOpens.stop();
            } else if (this->program.DlgNewScannerWindow->Parts.TakesProfiles()) {
                startWhenViewOpens.stop();
                player->Start();
            }
        });
    }
    // The program stops every kind before its windows go; this only ends a player left running.
    ~RecordingKind() override
    {
        if (player)
            player->Stop();
    }
    int Number() const override { return 3; }
    bool RunConnectDialogs(const std::function<void()> &) override
    {
        QString name;
        int filterIndex = 1;
        if (!platform::UserDialogs().OpenFile("Open recording", "Raw recording|*.ldzrec|All files|*", filterIndex,
                                              name))
            return false;
        recording::RecordingReader probe;
        if (!probe.Open(name.toLocal8Bit().toStdString())) {
            platform::ShowError(name + ":\n" + QString::fromStdString(probe.Error()));
            return false;
        }
        path = name;
        source = probe.Header().source;
        return true;
    }
    void Start() override
    {
        Stop();
        auto reader = std::make_unique<recording::RecordingReader>();
        if (path.isEmpty() || !reader->Open(path.toLocal8Bit().toStdString())) {
            platform::ShowError(path + ":\n" + QString::fromStdString(reader->Error()));
            return;
        }
        const replay::RecordedRun run = replay::ReadSettingsText(reader->Header().settings);
        TDlgNewScannerWindow &window = *program.DlgNewScannerWindow;
        const replay::ProfileReplayLinks links{
            .Controls = &window.Stepping, .Stepping = &program.Settings, .Sink = &window.Parts};
        switch (source) {
        case recording::SourceKind::ProfileSensor:
            stacker = std::make_unique<replay::ProfileSensorStacker>(links, run.HeightRange);
            break;
        case recording::SourceKind::PointStream:
            stacker = std::make_unique<replay::StreamStacker>(links, &window.Parts);
            break;
        case recording::SourceKind::Sensor3D:
            stacker = std::make_unique<replay::ScanStacker>(
                program.Data3D, run.WorkingRangeEnd, [this] { return program.Settings.CalculateSurface; },
                program.DlgFacetor->ViewTarget);
            break;
        }
        const recording::RecordingHeader &header = reader->Header();
        // Where and when the file was recorded, for the operator who points at the bar.
        const QString sensor = QString::fromStdString(header.sensorInfo).trimmed();
        window.BarReplay->setToolTip(
            "Recorded " + QDateTime::fromMSecsSinceEpoch(header.startTimeUs / 1000).toUTC().toString(Qt::ISODate) +
            (sensor.isEmpty() ? QString() : " from the " + sensor));
        player = std::make_unique<replay::ReplayPlayer>(std::move(reader), *stacker);
        window.BarReplay->SetPlayer(player.get(), QFileInfo(path).fileName());
        // The records go to the 3D view, which opens while the window is shown right after this; a
        // profile played before the view takes profiles would be lost, so the player starts only then.
        startWhenViewOpens.setInterval(10);
        startWhenViewOpens.start();
    }
    void Stop() override
    {
        startWhenViewOpens.stop();
        if (!player)
            return;
        program.DlgNewScannerWindow->BarReplay->SetPlayer(nullptr, {});
        player->Stop();
        player.reset();
        stacker.reset();
    }
    acquisition::SourceLayout Layout() const override { return {.ReplayControls = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override
    {
        if (panel == 1)
            return {.Text = std::string("Replay: ") + replay::SourceName(source)};
        return {.Text = player ? std::to_string(player->Position()) + " records" : std::string()};
    }

private:
    Program &program;
    QString path;
    recording::SourceKind source = recording::SourceKind::ProfileSensor;
    std::unique_ptr<replay::IRecordStacker> stacker;
    std::unique_ptr<replay::ReplayPlayer> player;
    QTimer startWhenViewOpens;
};
} // namespace

void RegisterSourceKinds(SourceRegistry &registry, Program &program)
{
    registry.Add(std::make_unique<ProfileSensorKind>(program));
    registry.Add(std::make_unique<Sensor3DKind>(program));
    registry.Add(std::make_unique<PointStreamKind>(program));
    registry.Add(std::make_unique<RecordingKind>(program));
}

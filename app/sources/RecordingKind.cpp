/*
 * Plays a raw recording into the acquisition window. The connect dialog only probes the file and
 * keeps its path and source kind; Start opens it again, builds the stacker for that source and
 * gives both to a player. A 10 ms timer then watches the window's sink and starts the player once
 * the sink takes profiles. The player works on the stacker by reference, so Stop ends and destroys
 * the player first.
 */
#include "app/sources/RecordingKind.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/ReplayBar.h"
#include "platform/ui/UserDialogs.h"
#include "pointstream/ProfileSink.h"
#include "replay/RecordedRun.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "settings/ProgramSettings.h"

#include <QDateTime>
#include <QFileInfo>

RecordingKind::RecordingKind(SourceContext programContext) : context(programContext)
{
    // While the sink is not ready the timer simply ticks again. It is stopped before the player
    // starts, so one Start of this class starts the player once. The timer is a member, so the
    // captured pointer cannot outlive the object.
    QObject::connect(&startWhenViewOpens, &QTimer::timeout, [this] {
        if (!player) {
            startWhenViewOpens.stop();
        } else if (this->context.Window->Feeds().Sink.TakesProfiles()) {
            startWhenViewOpens.stop();
            player->Start();
        }
    });
}

RecordingKind::~RecordingKind()
{
    // Unlike Stop, this leaves the replay bar alone, since the window may already be gone. The
    // members then go in reverse order, the player before its stacker.
    if (player)
        player->Stop();
}

bool RecordingKind::RunConnectDialogs(const std::function<void()> &)
{
    QString name;
    int filterIndex = 1;
    if (!platform::UserDialogs().OpenFile("Open recording", "Raw recording|*.ldzrec|All files|*", filterIndex, name))
        return false;
    recording::RecordingReader probe;
    if (!probe.Open(name.toLocal8Bit().toStdString())) {
        platform::ShowError(name + ":\n" + QString::fromStdString(probe.Error()));
        return false;
    }
    // Stored only after the probe succeeded, so a cancelled dialog or an unreadable file keeps the
    // previous choice.
    path = name;
    source = probe.Header().source;
    return true;
}

void RecordingKind::Start()
{
    // Ends an earlier replay before its stacker is replaced below.
    Stop();
    auto reader = std::make_unique<recording::RecordingReader>();
    if (path.isEmpty() || !reader->Open(path.toLocal8Bit().toStdString())) {
        platform::ShowError(path + ":\n" + QString::fromStdString(reader->Error()));
        return;
    }
    const replay::RecordedRun run = replay::ReadSettingsText(reader->Header().settings);
    TDlgNewScannerWindow &window = *context.Window;
    acquisition::WindowFeeds &feeds = window.Feeds();
    const replay::ProfileReplayLinks links{
        .Controls = &feeds.Stepping, .Stepping = &context.Settings, .Sink = &feeds.Sink};
    // The two profile sources play through the window's sink, whereas the 3D scan goes to the data
    // store. Its surface setting is passed as a function, so it is read when asked for and not
    // fixed here.
    switch (source) {
    case recording::SourceKind::ProfileSensor:
        stacker = std::make_unique<replay::ProfileSensorStacker>(links, run.HeightRange);
        break;
    case recording::SourceKind::PointStream:
        stacker = std::make_unique<replay::StreamStacker>(links, &feeds.Sink);
        break;
    case recording::SourceKind::Sensor3D:
        stacker = std::make_unique<replay::ScanStacker>(
            context.Data3D, run.WorkingRangeEnd, [this] { return context.Settings.CalculateSurface; },
            context.Facetor->ViewTarget);
        break;
    }
    const recording::RecordingHeader &header = reader->Header();
    // Where and when the file was recorded, for the operator who points at the bar.
    const QString sensor = QString::fromStdString(header.sensorInfo).trimmed();
    // The header counts microseconds and Qt wants milliseconds: 1,500,000 becomes 1500.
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

void RecordingKind::Stop()
{
    startWhenViewOpens.stop();
    if (!player)
        return;
    // The bar was given a raw pointer, so it is cleared while the player still exists.
    context.Window->BarReplay->SetPlayer(nullptr, {});
    player->Stop();
    player.reset();
    stacker.reset();
}

acquisition::StatusPanelContent RecordingKind::StatusPanel(int panel)
{
    if (panel == 1)
        return {.Text = std::string("Replay: ") + replay::SourceName(source)};
    // Without a player, for instance after Start could not open the file, the panel stays empty.
    return {.Text = player ? std::to_string(player->Position()) + " records" : std::string()};
}

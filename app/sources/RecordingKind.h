#pragma once
#include "app/sources/SourceContext.h"
#include "app/sources/SourceKind.h"
#include "replay/ReplayPlayer.h"

#include <QString>
#include <QTimer>
#include <memory>

// A raw recording played through the stacking of the source that made it, with the stepping settings in
// force; the window's replay bar pauses, speeds up and moves it.
class RecordingKind : public ISourceKind
{
public:
    explicit RecordingKind(SourceContext context);
    // The program stops every kind before its windows go; this only ends a player left running.
    ~RecordingKind() override;

    int Number() const override { return 3; }
    bool RunConnectDialogs(const std::function<void()> &stopRunning) override;
    void Start() override;
    void Stop() override;
    acquisition::SourceLayout Layout() const override { return {.ReplayControls = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override;

private:
    SourceContext context;
    QString path;
    recording::SourceKind source = recording::SourceKind::ProfileSensor;
    std::unique_ptr<replay::IRecordStacker> stacker;
    std::unique_ptr<replay::ReplayPlayer> player;
    QTimer startWhenViewOpens;
};

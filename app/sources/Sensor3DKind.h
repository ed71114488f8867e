#pragma once
#include "app/sources/SourceContext.h"
#include "app/sources/SourceKind.h"
#include "sensor3d/InitProgress.h"

// Structured-light 3D sensor: the address dialog, then the opening dialog, which needs the device. Scans
// are started from the window's controls and write the store themselves.
class Sensor3DKind : public ISourceKind
{
public:
    explicit Sensor3DKind(SourceContext programContext) : context(programContext) {}

    int Number() const override { return 1; }
    bool RunConnectDialogs(const std::function<void()> &stopRunning) override;
    void Start() override {}
    // Closing the device ends its scan run first.
    void Stop() override;
    acquisition::SourceLayout Layout() const override { return {.ScanControls = true, .ServiceData = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override;
    // A scan run writes the store and tells the render thread: it ends before that thread goes.
    void WindowClosing() override;
    RawFeed Raw() override;

private:
    SourceContext context;
    bool sdkInitialised = false;
    sensor3d::DisconnectionNotice loss;
};

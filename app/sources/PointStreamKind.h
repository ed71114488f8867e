#pragma once
#include "app/sources/SourceContext.h"
#include "app/sources/SourceKind.h"
#include "pointstream/PointStreamSource.h"
#include "profile_sensor/acquisition/AcquisitionState.h"

#include <complex>

// TCP point-stream server: the server dialog; the client connects and keeps reconnecting, and hands its
// profiles to the window while the window's threads exist.
class PointStreamKind : public ISourceKind
{
public:
    explicit PointStreamKind(SourceContext programContext)
        : context(programContext), Client(programContext.Settings, profileXZ)
    {
    }

    int Number() const override { return 2; }
    bool RunConnectDialogs(const std::function<void()> &stopRunning) override;
    void Start() override;
    void Stop() override { Client.TCPClientStop(); }
    acquisition::SourceLayout Layout() const override { return {.Profiles = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override;
    void WindowOpened(pointstream::IStreamSink &sink) override;
    void WindowClosing() override { Client.DetachSink(); }
    void SteppingChanged(const acquisition::SteppingControls &stepping) override;
    // The stream has no acquisition thread whose next profile the save-waiting thread could wait for.
    bool SaveCurrentProfile2D(const std::function<bool(std::string &fileName)> &askFileName) override;
    RawFeed Raw() override;

private:
    SourceContext context;
    // The receive thread's working profile.
    std::complex<double> profileXZ[acquisition::ProfilePoints] = {};
    acquisition::StreamRateMeter rate;

public:
    // The point-stream client; lives as long as the program.
    pointstream::PointStreamSource Client;
};

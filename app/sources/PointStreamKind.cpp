#include "app/sources/PointStreamKind.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/profile2d/Profile2DFile.h"
#include "platform/Tick.h"
#include "platform/ui/UserDialogs.h"
#include "pointstream/forms/TCPClient.h"
#include "settings/ProgramSettings.h"

#include <vector>

bool PointStreamKind::RunConnectDialogs(const std::function<void()> &)
{
    return context.TCPClientWindow->exec() == QDialog::Accepted;
}

void PointStreamKind::Start()
{
    Client.TCPClientStop();
    // The dialog stores both only after checking the port; a port from an edited settings file that
    // is no number leaves the client failing quietly, as an unreachable server does.
    int port = 0;
    platform::TextToInt(QString::fromStdString(context.Settings.TCPClientPort), port);
    Client.DaxTCPStart(context.Settings.TCPClientIP, static_cast<unsigned>(port));
}

acquisition::StatusPanelContent PointStreamKind::StatusPanel(int panel)
{
    if (panel == 1)
        return acquisition::ConnectionPanel(Client.StreamConnected);
    const unsigned shown = rate.Read(platform::TickCountMs(), Client.Processor.StreamProfileCounter);
    if (const char *refusal = Client.RefusalSinceLastPacket(); shown == 0 && refusal != nullptr)
        return acquisition::StreamRefusedPanel(refusal);
    return acquisition::StreamRatePanel(shown);
}

// The stream reads the same stepping controls as the acquisition loop, and only while it has a sink.
void PointStreamKind::WindowOpened(pointstream::IStreamSink &sink)
{
    SteppingChanged(context.Window->Feeds().Stepping);
    Client.AttachSink(&sink);
}

void PointStreamKind::SteppingChanged(const acquisition::SteppingControls &controls)
{
    pointstream::StreamStepping &stepping = Client.Processor.Stepping;
    stepping.UseEncoder = controls.UseEncoder.load();
    stepping.Rotary = controls.Rotary.load();
    stepping.TimePaused = controls.PauseTag != 0;
}

bool PointStreamKind::SaveCurrentProfile2D(const std::function<bool(std::string &fileName)> &askFileName)
{
    // Taken before the dialog: the file holds the profile shown when the operator chose the command.
    std::vector<std::complex<double>> xz(acquisition::ProfilePoints);
    std::vector<std::uint8_t> intensity(acquisition::ProfilePoints);
    if (!Client.Processor.Latest.CopyTo(xz.data(), intensity.data())) {
        platform::UserDialogs().MessageBox("There is no profile to save.", "Information",
                                           platform::MsgIcon::Information, platform::ButtonOk);
        return true;
    }
    std::string fileName;
    if (askFileName(fileName) && !profile2d::WriteStreamProfile2DFile(fileName, xz.data(), intensity.data()))
        platform::ShowError(QString("Could not write the file \"%1\".").arg(QString::fromLocal8Bit(fileName)));
    return true;
}

RawFeed PointStreamKind::Raw()
{
    return {.Tap = &Client.Processor.Tap,
            .Kind = recording::SourceKind::PointStream,
            .HeightRange = context.Settings.GetRange().ZEnd,
            .SensorInfo =
                "point-stream server at " + context.Settings.TCPClientIP + ":" + context.Settings.TCPClientPort};
}

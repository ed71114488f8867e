#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace acquisition
{

// Sources of data, as the source dialog numbers them.
enum Source : int { SourceNone = -1, SourceProfileSensor = 0, SourceSensor3D = 1, SourceTcpServer = 2 };

// Content of one owner-drawn status-bar panel; Image -1 draws no image, an empty text no text.
struct StatusPanelContent {
    int Image = -1;
    std::string Text;
    bool operator==(const StatusPanelContent &) const = default;
};

StatusPanelContent ConnectionPanel(bool connected);
StatusPanelContent MeasuringRatePanel(int measuringRateStatus);
StatusPanelContent StreamRatePanel(unsigned rate);

// The point-stream profile rate shown in the status bar: once more than 999 ms have passed since the
// last reading, the profile counter becomes the shown value and is reset.
// Owner: the UI thread (status-bar drawing); the counter is written by the stream's receive thread.
class StreamRateMeter
{
public:
    unsigned Read(std::uint32_t nowMs, std::atomic<unsigned> &profileCounter);

private:
    bool started = false;
    std::uint32_t startMs = 0;
    unsigned shown = 0;
};

// The 100 ms timer's memory of a profile-sensor disconnection.
class ReconnectWatch
{
public:
    // True when data came back after a disconnection (the exposure bars are to be re-read).
    bool Update(bool disconnected);

private:
    bool wasDisconnected = false;
};

} // namespace acquisition

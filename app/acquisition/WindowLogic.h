#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace acquisition
{

// What the acquisition window and the menus offer for the source in use; each kind of source declares
// its own. No source in use: all false.
struct SourceLayout {
    // The sensor's info list, the "2D" tab in the sensor's range, the sensor outline, its settings dialog.
    bool SensorInfo = false;
    // Delivers 2D profiles: "Save 2D file" and the profile settings entry of the File menu.
    bool Profiles = false;
    // The device's scan controls replace "3D settings"; the scan figures are shown.
    bool ScanControls = false;
    // The About box offers to save the device's service data.
    bool ServiceData = false;
    // A recording plays: pause, speed and position controls.
    bool ReplayControls = false;
};

// Content of one owner-drawn status-bar panel; Image -1 draws no image, an empty text no text.
struct StatusPanelContent {
    int Image = -1;
    std::string Text;
    bool operator==(const StatusPanelContent &) const = default;
};

StatusPanelContent ConnectionPanel(bool connected);
// With the profiles the sensor made that never arrived, once there are any.
StatusPanelContent MeasuringRatePanel(int measuringRateStatus, std::uint64_t missingProfiles);
StatusPanelContent StreamRatePanel(unsigned rate);
// No profile came for a second and the packets since the last one were refused, for `reason`.
StatusPanelContent StreamRefusedPanel(const char *reason);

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

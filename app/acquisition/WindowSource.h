#pragma once
#include "app/acquisition/WindowLogic.h"
#include "profile_sensor/acquisition/InfoText.h"

#include <functional>
#include <string>
#include <vector>

namespace platform
{
class AutoResetEvent;
}
namespace pointstream
{
class IStreamSink;
}

namespace acquisition
{
struct AcquisitionState;
struct SteppingControls;

// What the acquisition window offers the source in use: where its profiles and figures go, and the
// window's hooks around an acquisition thread. The window owns it and lives as long as the program.
// Owner: the UI thread; State, Stepping and Sink are handed to the acquisition threads, which document
// what they touch; ThreadEnded runs on the acquisition thread.
struct WindowFeeds {
    AcquisitionState &State;
    SteppingControls &Stepping;
    pointstream::IStreamSink &Sink;
    // Fills the Info list from the source's rows and starts its live updates.
    std::function<void()> FillInfoList;
    std::function<void()> ThreadEnded;
    // Runs replace with the save-waiting thread away: it may wait on the profile event of the thread
    // being replaced, and comes back for the next one.
    std::function<void(const std::function<void()> &replace)> WithoutSaveWaiting;
    // The 3D sensor's disconnection notice, shown a moment after the status bar saw the loss.
    std::function<void()> ScheduleDisconnectionNotice;
    // Lifecycle steps as they happen, for tests and traces.
    std::function<void(const char *)> Trace;
};

// A source as the acquisition window sees it: what the window shows for it, its status, and the part of
// its acquisition that feeds the window's threads. Each kind of source implements it. UI thread only,
// except NextProfileEvent.
class IWindowSource
{
public:
    virtual ~IWindowSource() = default;

    virtual SourceLayout Layout() const = 0;
    // The status-bar panel 1 (connection) or 2 (rate).
    virtual StatusPanelContent StatusPanel(int panel) = 0;
    // The Info list's rows, read once when the list is empty; a live value for the row with caption
    // (false: the row keeps its value).
    virtual std::vector<InfoRow> InfoRows() { return {}; }
    virtual bool LiveInfoValue(const std::string & /*caption*/, std::string & /*value*/) { return false; }
    // The window is open and its threads exist: profiles may go to its sink.
    virtual void WindowOpened(pointstream::IStreamSink & /*sink*/) {}
    // Every 100 ms while the window is open.
    virtual void Poll() {}
    // The window's threads are about to go: nothing may reach them after this returns.
    virtual void WindowClosing() {}
    // The stepping controls changed (encoder or time, linear or rotary, paused).
    virtual void SteppingChanged(const SteppingControls & /*stepping*/) {}
    // "Encoder reset" of the 3D settings.
    virtual void ResetEncoder() {}
    // The event the save-waiting thread waits on for the next profile; null while there is none. Called
    // on the save-waiting thread.
    virtual platform::AutoResetEvent *NextProfileEvent() { return nullptr; }
    // "Save 2D point cloud" when the source writes its current profile itself; false: the window's
    // save-waiting thread writes the next profile.
    virtual bool SaveCurrentProfile2D(const std::function<bool(std::string &fileName)> & /*askFileName*/)
    {
        return false;
    }
};

} // namespace acquisition

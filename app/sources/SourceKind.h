#pragma once
#include "app/acquisition/WindowSource.h"
#include "recording/RecordingFormat.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recording
{
class RecordingTap;
}

// Where a running source hands over its raw data for "Record raw data...", and the sensor's ranges a
// replay needs. A null tap: the kind has nothing to record.
struct RawFeed {
    recording::RecordingTap *Tap = nullptr;
    recording::SourceKind Kind = recording::SourceKind::ProfileSensor;
    double HeightRange = 0.0;
    double WorkingRangeEnd = 0.0;
    std::string SensorInfo; // what the recording names as its sensor: address, and the sensor's own info
};

// One kind of data source (profile sensor, 3D sensor, point-stream server, recording): its number in the
// settings, its connect dialogs, how its acquisition starts and stops, and what the acquisition window
// shows of it. A new kind is one class. UI thread only.
class ISourceKind : public acquisition::IWindowSource
{
public:
    // The stored SelectedSource value of this kind (0 profile sensor, 1 3D sensor, 2 TCP server,
    // 3 recording).
    virtual int Number() const = 0;
    // The kind's dialogs after "Select source". False when the operator cancelled or the kind cannot be
    // used. stopRunning ends the source in use; a kind calls it where it needs the running source gone
    // before its last dialog (the 3D sensor's opening needs the device), otherwise the caller does.
    virtual bool RunConnectDialogs(const std::function<void()> &stopRunning) = 0;
    // Starts the kind's acquisition for the acquisition window that is about to be shown.
    virtual void Start() = 0;
    // Ends the kind's acquisition and closes its link; does nothing when it does not run.
    virtual void Stop() = 0;
    virtual RawFeed Raw() { return {}; }
};

// The kinds the program offers, looked up by their stored number. A new kind is one more Add.
class SourceRegistry
{
public:
    void Add(std::unique_ptr<ISourceKind> kind) { kinds.push_back(std::move(kind)); }
    ISourceKind *Find(int number) const
    {
        for (const auto &kind : kinds)
            if (kind->Number() == number)
                return kind.get();
        return nullptr;
    }
    const std::vector<std::unique_ptr<ISourceKind>> &All() const { return kinds; }

private:
    std::vector<std::unique_ptr<ISourceKind>> kinds;
};

#pragma once
#include "pointstream/StreamProfileProcessor.h"
#include "profile_sensor/acquisition/AcquisitionLogic.h"
#include "profile_sensor/acquisition/AcquisitionState.h"
#include "recording/RecordingFormat.h"
#include "replay/RecordedRun.h"
#include "sensor3d/scan/ScanConversion.h"

#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace viewer
{
struct ViewSettings;
class IProfileSink;
} // namespace viewer

namespace replay
{

// Takes the records of a replay and builds the cloud from them the way the source that recorded them
// builds it live, with the stepping settings in force now. Called on the replay thread only.
class IRecordStacker
{
public:
    virtual ~IRecordStacker() = default;
    virtual void Profile(const recording::ProfileRecord &record) = 0;
    virtual void Scan(const recording::ScanRecord &record) = 0;
    // A note of key=value lines (a sensor connected during the recording) updates the ranges.
    virtual void Note(const recording::NoteRecord &) {}
};

// What a profile replay stacks with: the stepping controls and settings in force (read at every
// profile, so a change applies at once), and where the profiles go.
struct ProfileReplayLinks {
    const acquisition::SteppingControls *Controls = nullptr;
    viewer::ViewSettings *Stepping = nullptr; // encoder factor; the current encoder value is written
    viewer::IProfileSink *Sink = nullptr;
};

// Profile-sensor recordings: the acquisition loop's own stacking, and its direction filter.
class ProfileSensorStacker : public IRecordStacker
{
public:
    ProfileSensorStacker(const ProfileReplayLinks &replayLinks, double sensorHeightRange);
    void Profile(const recording::ProfileRecord &record) override;
    void Scan(const recording::ScanRecord &) override {}
    void Note(const recording::NoteRecord &note) override;

private:
    ProfileReplayLinks links;
    double heightRange;
    int filterCounterDirection = 0;
    acquisition::ProfileStacking stacking{filterCounterDirection};
    std::vector<std::complex<double>> xz = std::vector<std::complex<double>>(acquisition::ProfilePoints);
    std::vector<std::uint8_t> intensity = std::vector<std::uint8_t>(acquisition::IntensityBufferBytes);
};

// Point-stream recordings: the stream's own processor, with its per-position direction filter and its
// 2D slots. The sink must be a stream sink (the acquisition window or the command-line cloud). The live
// stream leaves the height range to its sink's owner; so does its replay.
class StreamStacker : public IRecordStacker
{
public:
    StreamStacker(const ProfileReplayLinks &replayLinks, pointstream::IStreamSink *streamSink);
    ~StreamStacker() override;
    void Profile(const recording::ProfileRecord &record) override;
    void Scan(const recording::ScanRecord &) override {}

private:
    ProfileReplayLinks links;
    pointstream::IStreamSink *sink;
    std::unique_ptr<std::complex<double>[]> profileXZ;
    std::unique_ptr<pointstream::StreamProfileProcessor> processor;
};

// 3D-sensor recordings: each scan converted into the store as a live scan is, plain or as a surface.
class ScanStacker : public IRecordStacker
{
public:
    ScanStacker(CData3D &targetStore, double sensorWorkingRangeEnd, std::function<bool()> surfaceWanted,
                std::function<sensor3d::scan::IScanViewTarget *()> viewTarget);
    void Profile(const recording::ProfileRecord &) override {}
    void Scan(const recording::ScanRecord &record) override;
    // Scans converted so far.
    long long Scans() const { return scans; }

private:
    CData3D &store;
    double workingRangeEnd;
    std::function<bool()> surface;
    std::function<sensor3d::scan::IScanViewTarget *()> view;
    sensor3d::scan::ScanConverter converter;
    std::vector<std::array<double, 3>> points; // kept between scans
    long long scans = 0;
};

} // namespace replay

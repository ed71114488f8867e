/*
 * Feeds replayed records to the stacking or conversion code of three kinds of source. The
 * profile-sensor and stream stackers read the stepping controls again for each profile, so changes
 * made during a replay apply from the next one; the scan stacker converts a whole scan into the
 * store at once. Each keeps its point buffer between records.
 */
#include "replay/RecordStackers.h"

#include "viewer/ProfileSink.h"
#include "viewer/ViewSettings.h"

#include <algorithm>
#include <cmath>

namespace replay
{

ProfileSensorStacker::ProfileSensorStacker(const ProfileReplayLinks &replayLinks, double sensorHeightRange)
    : links(replayLinks), heightRange(sensorHeightRange)
{
}

void ProfileSensorStacker::Profile(const recording::ProfileRecord &record)
{
    // The sink always reads a whole sensor profile; a shorter record leaves the rest as no points.
    const std::size_t count = std::min<std::size_t>(record.xz.size(), acquisition::ProfilePoints);
    std::copy_n(record.xz.begin(), count, xz.begin());
    std::fill(xz.begin() + static_cast<std::ptrdiff_t>(count), xz.end(), std::complex<double>{});
    std::copy_n(record.intensity.begin(), count, intensity.begin());
    std::fill(intensity.begin() + static_cast<std::ptrdiff_t>(count), intensity.end(), std::uint8_t{0});

    // The live loop reads the encoder as a signed 32-bit count.
    const double encoder = static_cast<double>(static_cast<std::int32_t>(record.encoder));
    // A recorded 4294967286 is read as -10: the current value becomes 10 and, with an
    // EncoderFactor of 0.5, the distance is -5.
    links.Stepping->CurrentEncoderValue = std::fabs(encoder);
    const double distance = encoder * links.Stepping->EncoderFactor;
    // Asked once, so the height range and Stack go by the same answer; Stack runs either way.
    const bool takes = links.Sink->TakesProfiles();
    if (takes)
        links.Sink->SetHeightRange(heightRange);
    stacking.Stack(*links.Controls, encoder, distance, xz.data(), intensity.data(), *links.Sink, takes);
}

void ProfileSensorStacker::Note(const recording::NoteRecord &note)
{
    RecordedRun run;
    // Starts from the range in force, so a note that leaves HeightRange alone changes nothing.
    run.HeightRange = heightRange;
    UpdateFromText(note.text, run);
    heightRange = run.HeightRange;
}

// profileXZ is declared before the processor, which gets a raw pointer to it, so it is built first
// and destroyed last.
StreamStacker::StreamStacker(const ProfileReplayLinks &replayLinks, pointstream::IStreamSink *streamSink)
    : links(replayLinks), sink(streamSink),
      profileXZ(std::make_unique<std::complex<double>[]>(pointstream::StreamProfileProcessor::ProfilePoints)),
      processor(std::make_unique<pointstream::StreamProfileProcessor>(*replayLinks.Stepping, profileXZ.get()))
{
    processor->Sink.Attach(streamSink);
}

StreamStacker::~StreamStacker()
{
    processor->Sink.Detach();
}

void StreamStacker::Profile(const recording::ProfileRecord &record)
{
    pointstream::StreamStepping &stepping = processor->Stepping;
    stepping.UseEncoder = links.Controls->UseEncoder.load();
    stepping.Rotary = links.Controls->Rotary.load();
    stepping.TimePaused = links.Controls->PauseTag.load() != 0;
    const int count = static_cast<int>(std::min(record.xz.size(), record.intensity.size()));
    // The state is capped at 1048576 before it becomes an int, so a recorded 4000000000 cannot
    // turn negative.
    processor->ReplayProfile(static_cast<int>(std::min<std::uint32_t>(record.state, 1u << 20)), record.xz.data(),
                             record.intensity.data(), count, static_cast<std::int32_t>(record.encoder));
}

ScanStacker::ScanStacker(CData3D &targetStore, double sensorWorkingRangeEnd, std::function<bool()> surfaceWanted,
                         std::function<sensor3d::scan::IScanViewTarget *()> viewTarget)
    : store(targetStore), workingRangeEnd(sensorWorkingRangeEnd), surface(std::move(surfaceWanted)),
      view(std::move(viewTarget))
{
}

void ScanStacker::Scan(const recording::ScanRecord &record)
{
    points.resize(record.points.size());
    std::transform(record.points.begin(), record.points.end(), points.begin(), [](const recording::ScanPoint &p) {
        return std::array<double, 3>{p.x, p.y, p.z};
    });
    // The cast relies on each point being stored as three adjacent doubles.
    const sensor3d::scan::ScanGrid grid(reinterpret_cast<const double(*)[3]>(points.data()), record.intensity.data(),
                                        static_cast<int>(record.width), static_cast<int>(record.height));
    // Both callbacks are optional and asked anew for each scan; without them the scan is converted
    // plain and with no view target.
    sensor3d::scan::IScanViewTarget *target = view ? view() : nullptr;
    const auto form =
        surface && surface() ? sensor3d::scan::ConversionForm::Surface : sensor3d::scan::ConversionForm::Plain;
    if (converter.WriteScanIntoStore(grid, workingRangeEnd, form, store, target).ok)
        ++scans;
}

} // namespace replay

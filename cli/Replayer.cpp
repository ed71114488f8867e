/*
 * Turns a recording back into a cloud. The reader's header gives the source and the settings text,
 * the recorded values fill the options the caller left open, and the merged options set up the
 * settings, the appender and the stepping. The source then picks one stacker, and the records go
 * through it in file order. Profile and stream records are stacked through the target, while 3D
 * scans go straight into the store.
 */
#include "cli/Replayer.h"

#include "cli/CloudTarget.h"
#include "profile_sensor/DaxGLScanner.h"
#include "recording/RecordingReader.h"
#include "replay/RecordStackers.h"
#include "replay/RecordedRun.h"
#include "replay/ReplayPlayer.h"
#include "settings/ProgramSettings.h"

#include <memory>

namespace cli
{

namespace
{
Stepping SteppingOf(replay::RecordedStepping stepping)
{
    switch (stepping) {
    case replay::RecordedStepping::Rotary:
        return Stepping::Rotary;
    case replay::RecordedStepping::Time:
        return Stepping::Time;
    case replay::RecordedStepping::Encoder:
        break;
    }
    return Stepping::Encoder;
}

// The options given, and for the rest what the recording noted.
Arguments WithRecordedValues(Arguments args, const replay::RecordedRun &run)
{
    if (!args.SteppingGiven)
        args.Step = SteppingOf(run.Stepping);
    // Marking the recorded factor as given makes later checks of the flag treat it like one from
    // the command line.
    if (!args.EncoderFactorGiven) {
        args.EncoderFactor = run.EncoderFactor;
        args.EncoderFactorGiven = true;
    }
    if (!args.StepMmGiven) {
        args.StepMm = run.MmStepTime;
        args.StepMmGiven = true;
    }
    // A negative Surface means not given; here it becomes 0 or 1, which the comparisons with 1 in
    // Replay rely on.
    if (args.Surface < 0)
        args.Surface = run.Surface ? 1 : 0;
    return args;
}
} // namespace

ReplayResult Replay(const Arguments &given, CData3D &store, const ProgressSink &progress,
                    const std::atomic<bool> &interrupted)
{
    ReplayResult result;
    recording::RecordingReader reader;
    if (!reader.Open(given.In)) {
        result.Error = given.In + ": " + reader.Error();
        return result;
    }
    const recording::RecordingHeader &header = reader.Header();
    const replay::RecordedRun run = replay::ReadSettingsText(header.settings);
    const Arguments args = WithRecordedValues(given, run);
    progress(std::string("replaying a recording of the ") + replay::SourceName(header.source));

    auto settings = std::make_unique<TProgramSettings>();
    auto driver = std::make_unique<CDaxGLScanner>();
    if (!PrepareSettings(args, *settings, *driver, result.Error))
        return result;
    settings->CalculateSurface = args.Surface == 1;
    viewer::CloudSession cloud(store, *settings);
    SetUpAppender(args, *settings, cloud.Appender);
    cloud.Appender.HeightRange = run.HeightRange;
    CloudTarget target(cloud, args.LimitKind == Limit::Profiles ? args.LimitCount : 0);

    acquisition::SteppingControls controls;
    // Rotary gives true for both controls, Encoder only for UseEncoder, Time for neither.
    controls.UseEncoder = args.Step != Stepping::Time;
    controls.Rotary = args.Step == Stepping::Rotary;
    const replay::ProfileReplayLinks links{.Controls = &controls, .Stepping = settings.get(), .Sink = &target};
    std::unique_ptr<replay::IRecordStacker> stacker;
    // Borrowed from stacker, and null unless the source is a 3D sensor; the results below use it
    // to tell the two kinds apart.
    replay::ScanStacker *scans = nullptr;
    switch (header.source) {
    case recording::SourceKind::ProfileSensor:
        stacker = std::make_unique<replay::ProfileSensorStacker>(links, run.HeightRange);
        break;
    case recording::SourceKind::PointStream:
        stacker = std::make_unique<replay::StreamStacker>(links, &target);
        break;
    case recording::SourceKind::Sensor3D: {
        auto scanStacker = std::make_unique<replay::ScanStacker>(
            store, run.WorkingRangeEnd, [surface = args.Surface == 1] { return surface; }, nullptr);
        scans = scanStacker.get();
        stacker = std::move(scanStacker);
        break;
    }
    }

    recording::RecordData record;
    // Next comes last in the condition, so that no record is read and then dropped once the target
    // is done or an interrupt came.
    while (!target.Done() && !interrupted && reader.Next(record)) {
        replay::Deliver(record, *stacker);
        ++result.Records;
    }
    result.Stopped = reader.Stop().Message();
    result.Scans = scans != nullptr;
    result.Profiles = scans != nullptr ? scans->Scans() : target.Profiles();
    result.HeightRange = scans != nullptr ? run.WorkingRangeEnd : cloud.Appender.HeightRange.load();
    result.Normals = scans != nullptr && args.Surface == 1;
    // A replay that was interrupted or met damage still counts as Ok with what was stacked so far;
    // Stopped carries the reader's message.
    result.Ok = true;
    return result;
}

} // namespace cli

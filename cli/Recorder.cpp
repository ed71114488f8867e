/*
 * Runs one acquisition into the caller's store and reports how it ended. The profile sensor and
 * the point stream feed a CloudTarget from their own threads while Watch supervises them; the 3D
 * sensor opens, makes one scan and is waited for. Each path prepares the settings, connects its
 * objects, starts the raw recording before data can arrive and finishes it once the source has
 * stopped. Progress crosses threads through the target's atomics and the store's lock. Record then
 * turns a cloud without points into a failure.
 */
#include "cli/Recorder.h"

#include "cli/CloudTarget.h"
#include "cli/ConsoleDialogs.h"
#include "platform/Tick.h"
#include "pointstream/PointStreamSource.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "replay/RawRecording.h"
#include "replay/RecordedRun.h"
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/InitFacetorThread.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/ProfileAppender.h"

#include <cstdio>
#include <memory>

namespace cli
{

namespace
{

// The wait between two looks at the end conditions, in Watch and in the loop that waits for the 3D
// scan.
constexpr unsigned PollMs = 20;
constexpr unsigned ProgressEveryMs = 1000;

std::string Endpoint(const Arguments &args)
{
    return args.Address + ":" + std::to_string(args.Port);
}

std::string Seconds(double s)
{
    char text[32];
    // The %g format drops trailing zeros: 5.0 becomes "5" and 2.5 stays "2.5".
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

// What a raw recording notes about the run: the stepping in force and the sensor's ranges.
replay::RecordedRun RunOf(const Arguments &args, const TProgramSettings &settings, double heightRange,
                          double workingRangeEnd)
{
    replay::RecordedRun run;
    run.HeightRange = heightRange;
    run.WorkingRangeEnd = workingRangeEnd;
    run.EncoderFactor = settings.EncoderFactor;
    // Every stepping other than rotary and time is noted as encoder stepping.
    run.Stepping = args.Step == Stepping::Rotary ? replay::RecordedStepping::Rotary
                   : args.Step == Stepping::Time ? replay::RecordedStepping::Time
                                                 : replay::RecordedStepping::Encoder;
    run.MmStepTime = settings.MmStepTime;
    run.Surface = settings.CalculateSurface;
    return run;
}

// --raw: the recording of what the source delivers, from before its first profile to after its last.
bool StartRaw(const Arguments &args, replay::RawRecording &raw, recording::RecordingTap &tap,
              recording::SourceKind kind, const replay::RecordedRun &run, const ProgressSink &progress,
              std::string &error)
{
    // Without --raw this succeeds and leaves raw inactive, which FinishRaw takes as nothing to do.
    if (args.Raw.empty())
        return true;
    const std::string sensor = std::string(replay::SourceName(kind)) + " at " + Endpoint(args);
    if (!raw.Start(args.Raw, tap, replay::MakeHeader(kind, sensor, run))) {
        error = raw.Error();
        return false;
    }
    progress("recording the raw data to " + args.Raw);
    return true;
}

// An incomplete raw recording only sets RawProblem; Ok and Error stay as they are, because the
// cloud itself may be good.
void FinishRaw(replay::RawRecording &raw, const ProgressSink &progress, RecordResult &result)
{
    if (!raw.Active())
        return;
    if (!raw.Finish())
        result.RawProblem = "the raw recording is incomplete: " + raw.Summary();
    else
        progress(raw.Summary());
}

// Watches one streaming acquisition until its limit, an interrupt or a fault.
class Watch
{
public:
    Watch(const Arguments &arguments, const CloudTarget &cloudTarget, CData3D &targetStore,
          const ProgressSink &progressSink, const std::atomic<bool> &interruptFlag)
        : args(arguments), target(cloudTarget), store(targetStore), progress(progressSink), interrupted(interruptFlag)
    {
    }

    // alive: waits up to PollMs and tells whether the source delivered a profile meanwhile. Returns when
    // acquisition should end; result.Error is set when it ended by a fault.
    void Run(const std::function<bool(unsigned waitMs)> &alive, const std::string &what, RecordResult &result)
    {
        const unsigned timeoutMs = static_cast<unsigned>(args.TimeoutSeconds * 1000.0);
        const std::uint32_t start = platform::TickCountMs();
        // Tick differences are taken in unsigned 32-bit arithmetic, so they survive a wrap of the
        // counter: from 4294967290 to 10 they give 16 ms.
        std::uint32_t firstData = 0, lastConnected = start, lastProgress = start;
        bool everConnected = false;
        while (!target.Done() && !interrupted) {
            const bool delivering = alive(PollMs);
            const std::uint32_t now = platform::TickCountMs();
            if (delivering) {
                if (!everConnected) {
                    everConnected = true;
                    firstData = now;
                    progress("connected to " + what + " at " + Endpoint(args));
                }
                // Each delivery restarts the time-out, so a long recording ends by a fault only
                // when a single gap exceeds timeoutMs.
                lastConnected = now;
            } else if (!everConnected && now - start > timeoutMs) {
                result.Error =
                    "no data from " + what + " at " + Endpoint(args) + " within " + Seconds(args.TimeoutSeconds) + " s";
                return;
            } else if (everConnected && now - lastConnected > timeoutMs) {
                result.Error = "lost the connection to " + what + " at " + Endpoint(args) + " after " +
                               std::to_string(target.Profiles()) + " profiles";
                // Ok stays false, but the points gathered before the loss may still be written;
                // RefuseEmptyCloud withdraws this if there are none.
                result.KeepCloud = true;
                return;
            }
            // The time limit runs from the first profile, so connecting does not use it up: with a
            // limit of 10 s and first data at tick 3000, the loop ends at the first look from tick
            // 13000 on.
            if (everConnected && args.LimitKind == Limit::Seconds && now - firstData >= args.LimitSeconds * 1000.0)
                break;
            if (everConnected && now - lastProgress >= ProgressEveryMs) {
                lastProgress = now;
                progress(std::to_string(target.Profiles()) + " profiles, " + std::to_string(Points()) + " points");
            }
        }
        // With a point limit a full store is the end the operator asked for, so it is announced
        // only under the other limits.
        if (target.StoreFull() && args.LimitKind != Limit::Points)
            progress("the point store is full (" + std::to_string(Points()) + " points); stopped");
        // A reached limit and an interrupt both arrive here, so an interrupted recording counts as
        // a success with the points it has.
        result.Ok = true;
    }

    int Points() { return PointsIn(store); }

private:
    const Arguments &args;
    const CloudTarget &target;
    CData3D &store;
    const ProgressSink &progress;
    const std::atomic<bool> &interrupted;
};

RecordResult RecordProfileSensor(const Arguments &args, CData3D &store, const ProgressSink &progress,
                                 const std::atomic<bool> &interrupted)
{
    RecordResult result;
    auto settings = std::make_unique<TProgramSettings>();
    auto driver = std::make_unique<CDaxGLScanner>();
    if (!PrepareSettings(args, *settings, *driver, result.Error))
        return result;
    viewer::CloudSession cloud(store, *settings);
    viewer::ProfileAppender &appender = cloud.Appender;
    SetUpAppender(args, *settings, appender);
    // A limit of 0 means none to the target. The point limit works through the settings and the
    // store, the time limit through Watch.
    CloudTarget target(cloud, args.LimitKind == Limit::Profiles ? args.LimitCount : 0);

    auto state = std::make_unique<acquisition::AcquisitionState>();
    acquisition::SteppingControls controls;
    controls.UseEncoder = args.Step != Stepping::Time;
    controls.Rotary = args.Step == Stepping::Rotary;
    int filterCounterDirection = 0;
    acquisition::ScannerThreadLinks links;
    links.Driver = driver.get();
    links.RateDriver = driver.get();
    links.Settings = settings.get();
    links.Stepping = settings.get();
    links.State = state.get();
    links.Controls = &controls;
    links.Target = &target;
    links.FilterCounterDirection = &filterCounterDirection;
    // One tap joins three parties: the scanner thread gets it through links, the raw recording is
    // started on it, and the target detaches it at the profile limit.
    recording::RecordingTap tap;
    links.Tap = &tap;
    target.StopRecordingAtLimit(tap);
    replay::RawRecording raw;
    // The range is the settings' until the sensor connects; the thread notes the sensor's own then.
    if (!StartRaw(args, raw, tap, recording::SourceKind::ProfileSensor,
                  RunOf(args, *settings, settings->GetRange().ZEnd, 0.0), progress, result.Error))
        return result;

    progress("connecting to the profile sensor at " + Endpoint(args));
    auto thread = std::make_unique<acquisition::CScannerThread>(links);
    thread->SensorAddress = args.Address;
    thread->SensorPort = static_cast<int>(args.Port);
    thread->SensorIndex = 0;
    thread->Start();

    Watch watch(args, target, store, progress, interrupted);
    // Every profile signals ProfileEvent; a sensor that stops sending counts as gone after the time-out.
    watch.Run([&](unsigned waitMs) { return thread->ProfileEvent.WaitFor(waitMs); }, "the profile sensor", result);
    // The thread reaches the driver, state, controls, target and tap by pointer. It must have
    // ended before the recording is finished and before these locals go out of scope.
    thread->StopRequested = true;
    thread->Terminate();
    thread->WaitFor(); // the thread stops the driver itself
    thread.reset();
    FinishRaw(raw, progress, result);

    result.Profiles = target.Profiles();
    // Read at the end, because the target passes a range reported during the run on to the
    // appender.
    result.HeightRange = appender.HeightRange.load();
    return result;
}

RecordResult RecordStream(const Arguments &args, CData3D &store, const ProgressSink &progress,
                          const std::atomic<bool> &interrupted)
{
    RecordResult result;
    auto settings = std::make_unique<TProgramSettings>();
    auto driver = std::make_unique<CDaxGLScanner>(); // holds the driver keys of a settings file
    if (!PrepareSettings(args, *settings, *driver, result.Error))
        return result;
    viewer::CloudSession cloud(store, *settings);
    viewer::ProfileAppender &appender = cloud.Appender;
    SetUpAppender(args, *settings, appender);
    // A starting value, which the raw recording notes below; a later SetHeightRange on the target
    // replaces it.
    appender.HeightRange = settings->GetRange().ZEnd;
    CloudTarget target(cloud, args.LimitKind == Limit::Profiles ? args.LimitCount : 0);

    // The source gets a bare pointer to this buffer, so the buffer is declared first and outlives
    // it.
    auto profileXZ = std::make_unique<std::complex<double>[]>(acquisition::ProfilePoints);
    auto source = std::make_unique<pointstream::PointStreamSource>(*settings, profileXZ.get());
    source->Processor.Stepping.UseEncoder = args.Step != Stepping::Time;
    source->Processor.Stepping.Rotary = args.Step == Stepping::Rotary;
    // Sink and tap are connected before DaxTCPStart, so that the first profile already reaches the
    // cloud and the recording.
    source->AttachSink(&target);
    target.StopRecordingAtLimit(source->Processor.Tap);
    replay::RawRecording raw;
    if (!StartRaw(args, raw, source->Processor.Tap, recording::SourceKind::PointStream,
                  RunOf(args, *settings, appender.HeightRange.load(), 0.0), progress, result.Error))
        return result;
    progress("connecting to the point-stream server at " + Endpoint(args));
    source->DaxTCPStart(args.Address, args.Port);

    // A standing connection is no delivery: a server that stays silent, or sends only what the client
    // refuses, has to run into the time-out. Only profiles that reached the cloud count.
    bool connected = false;
    std::uint64_t seen = 0;
    Watch watch(args, target, store, progress, interrupted);
    watch.Run(
        [&](unsigned waitMs) {
            platform::SleepMs(waitMs);
            // Once set this stays set, so a connection that drops again still counts when the
            // error text is chosen below.
            connected = connected || source->StreamConnected.load();
            // Arrived only grows, while Profiles starts again at 0 when the cloud is cleared.
            // After 40 profiles, a clear and 40 more, Profiles would read 40 again and look like
            // silence.
            const std::uint64_t arrived = target.Arrived();
            const bool delivering = arrived != seen;
            seen = arrived;
            return delivering;
        },
        "the point-stream server", result);
    // Replaces the general "no data" text of Watch when the server did answer. After a first
    // arrival the text about the lost connection stands.
    if (!result.Ok && connected && target.Arrived() == 0)
        result.Error = "connected to the point-stream server at " + Endpoint(args) +
                       ", but no usable profiles arrived within " + Seconds(args.TimeoutSeconds) + " s";
    // The order matters: the sink is detached so that the target gets no more profiles, then the
    // client stops, then the recording is finished. The source goes last because the recording
    // uses the tap inside its Processor.
    source->DetachSink();
    source->TCPClientStop();
    FinishRaw(raw, progress, result);
    source.reset();

    result.Profiles = target.Profiles();
    result.HeightRange = appender.HeightRange.load();
    return result;
}

RecordResult RecordSensor3D(const Arguments &args, CData3D &store, const ProgressSink &progress,
                            const std::atomic<bool> &interrupted, ConsoleDialogs &dialogs)
{
    RecordResult result;
    auto settings = std::make_unique<TProgramSettings>();
    auto driver = std::make_unique<CDaxGLScanner>();
    if (!PrepareSettings(args, *settings, *driver, result.Error))
        return result;
    sensor3d::FacetorDevice device(*settings);
    if (!device.InitSDK()) {
        result.Error = "the 3D sensor library could not be loaded: " + device.BindingError();
        return result;
    }
    // There is no CloudTarget or Watch on this path: the device gets the store itself, and the end
    // of one scan ends the recording.
    device.Store = &store;
    device.SetIPAndPort(args.Address, args.Port);
    progress("opening the 3D sensor at " + Endpoint(args));
    // Integer division gives one line per quarter: going from 24 to 25 changes the quotient from 0
    // to 1 and prints, going on to 26 does not. Since -1 / 25 is 0, the start value prints nothing
    // for values below 25.
    device.OnOpenProgress = [&progress, last = -1](int percent) mutable {
        if (percent / 25 != last / 25)
            progress("opening: " + std::to_string(percent) + " %");
        last = percent;
    };
    device.CreateInitFacetorThread();
    device.InitThread->WaitFor();
    if (!device.IsDeviceOpened()) {
        // The first text that is not empty wins: the last error box, then the device's own error,
        // then its status.
        std::string reason = dialogs.LastError();
        if (reason.empty())
            reason = device.GetLastError();
        if (reason.empty())
            reason = device.GetStatusText();
        result.Error = "could not open the 3D sensor at " + Endpoint(args) + (reason.empty() ? "" : ": " + reason);
        return result;
    }
    // An interrupt during the opening ends the run here, before a raw file is created or a scan
    // begins.
    if (interrupted) {
        device.CloseDevice();
        result.Error = "interrupted";
        return result;
    }
    replay::RawRecording raw;
    // The working range comes from the opened device, so the recording can start only now. From
    // here on, each early return has to close the device.
    if (!StartRaw(args, raw, device.Tap, recording::SourceKind::Sensor3D,
                  RunOf(args, *settings, 0.0, device.WorkingRangeEnd.load()), progress, result.Error)) {
        device.CloseDevice();
        return result;
    }
    progress("scanning");
    device.DoScanInThread(true, false);
    while (device.ScanThreadRunning())
        platform::SleepMs(PollMs);
    device.StopScanThread();
    FinishRaw(raw, progress, result);
    // The scan thread can end without a result, so success is judged by the counter and not by the
    // thread's end. The values are taken before the device is closed.
    const bool scanned = device.ScanCounter.load() > 0;
    result.HeightRange = device.WorkingRangeEnd.load();
    result.Normals = settings->CalculateSurface;
    device.CloseDevice();
    if (!scanned) {
        result.Error = "the 3D scan failed (sensor at " + Endpoint(args) + ")";
        return result;
    }
    result.Profiles = 1;
    result.Ok = true;
    return result;
}

RecordResult RecordFrom(const Arguments &args, CData3D &store, const ProgressSink &progress,
                        const std::atomic<bool> &interrupted)
{
    // Installed for the whole acquisition, so that messages from the driver code go to standard
    // error; the 3D path also reads its failure reason from here.
    ScopedConsoleDialogs dialogs;
    switch (args.From) {
    case Source::Profile:
        return RecordProfileSensor(args, store, progress, interrupted);
    case Source::Stream:
        return RecordStream(args, store, progress, interrupted);
    case Source::Sensor3D:
        return RecordSensor3D(args, store, progress, interrupted, dialogs.dialogs);
    }
    // Reached only with a value outside the cases above; the default result has Ok false.
    return {};
}

// A recording without a single point has nothing worth a file.
void RefuseEmptyCloud(const Arguments &args, CData3D &store, RecordResult &result)
{
    // Without an output file there is no cloud to write, so a run that keeps only the raw data may
    // end without points.
    if (PointsIn(store) > 0 || args.Out.empty())
        return;
    result.KeepCloud = false;
    if (!result.Ok)
        return; // the error says why already
    result.Ok = false;
    result.Error = "no points recorded (" + std::to_string(result.Profiles) +
                   (args.From == Source::Sensor3D ? " scan" : " profiles") + "), nothing written";
}

} // namespace

// Settings of a recording: the operator's ProgramSettings.ini when given, then the options.
bool PrepareSettings(const Arguments &args, TProgramSettings &settings, CDaxGLScanner &driver, std::string &error)
{
    if (!args.SettingsFile.empty()) {
        const platform::IniLoadResult loaded = settings.LoadIni(args.SettingsFile, driver);
        if (!loaded) {
            error = "cannot read the settings file " + args.SettingsFile +
                    (loaded.reason.empty() ? std::string() : ": " + loaded.reason);
            return false;
        }
    }
    // The given flags keep an option left at its default from overwriting the value just loaded
    // from the settings file.
    if (args.EncoderFactorGiven)
        settings.EncoderFactor = args.EncoderFactor;
    if (args.StepMmGiven)
        settings.MmStepTime = args.StepMm;
    // "Max amount of points" with "Auto stop when data aquired": the store stops at the limit
    // instead of starting over.
    settings.MaxAmountOfProfiles =
        args.LimitKind == Limit::Points ? static_cast<int>(args.LimitCount) : acquisition::MaxStorePoints;
    settings.StopOnCollect = true;
    return true;
}

void SetUpAppender(const Arguments &args, const TProgramSettings &settings, viewer::ProfileAppender &appender)
{
    // Only time stepping gives 1. Rotary stepping shares the 0 with encoder stepping and is told
    // apart by IsRotary.
    appender.TypeOfDrawing = args.Step == Stepping::Time ? 1 : 0;
    appender.IsRotary = args.Step == Stepping::Rotary;
    appender.RadiusOffset = settings.RadiusOffset;
    appender.TiltAngle = settings.Angle3D;
    // The range is read from the settings as they stand, so PrepareSettings has to run before
    // this.
    appender.RangeXEnd = settings.GetRange().XEnd;
}

int PointsIn(CData3D &store)
{
    // Watch asks for the count while the source's thread may still be appending, hence the lock.
    std::lock_guard guard(store.Lock());
    return store.amount_of_points;
}

RecordResult Record(const Arguments &args, CData3D &store, const ProgressSink &progress,
                    const std::atomic<bool> &interrupted)
{
    RecordResult result = RecordFrom(args, store, progress, interrupted);
    RefuseEmptyCloud(args, store, result);
    return result;
}

} // namespace cli

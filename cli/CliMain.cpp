/*
 * Turns one command line into one run of a command and its exit code. RunCli parses first and then
 * passes the arguments to a single Run function. Record, replay and convert bring points into a
 * CData3D store and save it with SaveCloud, though convert first tries to stream from file to
 * file; measure works on a MeasuredCloud and gathers its results as rows. Outputs are checked
 * before long work where that can be done. A step that fails returns the value of Error, so
 * printing the reason and choosing the exit code happen in one statement.
 */
#include "cli/CliMain.h"

#include "cli/CliArguments.h"
#include "cli/CloudFiles.h"
#include "cli/MeasuredCloud.h"
#include "cli/Recorder.h"
#include "cli/RecordingInfo.h"
#include "cli/Replayer.h"
#include "cli/StreamingConvert.h"
#include "platform/LocalTime.h"
#include "platform/ReplacingFile.h"
#include "viewer/MeasurementReport.h"
#include "viewer/WorkerPool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace cli
{

namespace
{

// Hands the code back so that callers can print and leave in one statement. RunRecord also calls
// it and drops the value, to report a problem with the raw recording while it carries on.
int Error(const std::string &text, int code = ExitFailure)
{
    std::fprintf(stderr, "lumetra-cli: error: %s\n", text.c_str());
    return code;
}

// Also passed to Record and Replay as their callback, so their messages get the same prefix and
// stay out of the results on standard output.
void Progress(const std::string &line)
{
    std::fprintf(stderr, "lumetra-cli: %s\n", line.c_str());
}

// Checks before the work that a file can be written (not a folder, its folder takes files); the file
// itself is replaced only once its text is complete.
bool CheckFileWritable(const std::string &path, std::string &error)
{
    // The word struct is needed here: stat alone would name the function called below.
    struct stat info {
    };
    // A failing stat is no error, because an output usually does not exist yet. Only an existing
    // folder is refused, and since stat follows links, so is a link to a folder.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + ": is a folder";
        return false;
    }
    // Only opened, never written to or completed; its destructor ends the attempt when this
    // function returns.
    platform::ReplacingFile probe;
    if (!probe.Open(path)) {
        error = path + ": cannot write the file";
        return false;
    }
    return true;
}

// Checks before a recording that the output can be written, so no acquisition is wasted. The file
// itself is not touched: the writer replaces it only once the new one is complete.
bool CheckWritable(const std::string &path, std::string &error)
{
    // Each kind that cannot be written gets its own message: "scan.csv" is refused as read-only,
    // "scan.xyz" as unknown. The kinds that get past these tests must be the ones Writable
    // accepts, since RunConvert relies on this function to supply the error for all others.
    const FileKind kind = KindOf(path);
    if (kind == FileKind::Stl) {
        error = path + ": STL files can be read, not written";
        return false;
    }
    if (kind == FileKind::Delimited) {
        error = path + ": delimited text (.csv) files can be read, not written";
        return false;
    }
    if (kind == FileKind::Unknown) {
        error = path + ": unknown output kind (use .txt, .ply, .pcd or .sur)";
        return false;
    }
    return CheckFileWritable(path, error);
}

// Writes a cloud the tool built (recorded or replayed) as the options ask.
viewer::FileResult SaveBuiltCloud(CData3D &store, const Arguments &args, bool normals, double heightRange)
{
    CloudSaveOptions options;
    // PLY and PCD outputs take the intensities without being asked; for text the option decides.
    // So "a.ply" without the option gives true and "a.txt" gives false. SaveCloud passes none of
    // these options on for a .sur output.
    options.Intensity = KindOf(args.Out) == FileKind::Ply || KindOf(args.Out) == FileKind::Pcd || args.Intensity;
    options.PlyAscii = args.PlyAscii;
    options.Normals = normals;
    options.SensorCoordinates = args.SensorCoordinates;
    options.HeightRange = heightRange;
    return SaveCloud(store, args.Out, options);
}

// A file name resolved against the folder the command started in.
std::string Absolute(const std::string &path)
{
    // An empty name means the option was not given, and RunRecord tests Out for exactly that, so
    // it must not turn into a folder's path.
    if (path.empty())
        return path;
    // The overload with an error code does not report a failure to resolve by throwing; the name
    // is then used as it was given.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.string();
}

// A recording has two results that can fail separately, the cloud and the raw recording. The cloud
// is saved whenever there is one worth keeping, and ExitOk is returned only if both the
// acquisition and the raw recording went well.
int RunRecord(const Arguments &given, const std::atomic<bool> &interrupted)
{
    // The 3D sensor's device object makes the executable's folder the working folder (the program
    // expects its files there), so the files the command names are resolved before it is made.
    Arguments args = given;
    if (args.From == Source::Sensor3D) {
        args.Out = Absolute(args.Out);
        args.Raw = Absolute(args.Raw);
        args.SettingsFile = Absolute(args.SettingsFile);
    }
    std::string error;
    // An empty Out is allowed and means no cloud file is wanted, so there is nothing to check.
    if (!args.Out.empty() && !CheckWritable(args.Out, error))
        return Error(error);
    auto store = std::make_unique<CData3D>();
    const RecordResult result = Record(args, *store, Progress, interrupted);
    // Printed but not returned: a raw recording that failed must not cost the user the cloud. The
    // returns further down test RawProblem again to make the exit code a failure.
    if (!result.RawProblem.empty())
        Error(result.RawProblem);
    // A failed acquisition with KeepCloud set goes on to the save, and its error is reported after
    // that. Without KeepCloud nothing is written.
    if (!result.Ok && !result.KeepCloud)
        return Error(result.Error);
    if (args.Out.empty())
        return result.Ok && result.RawProblem.empty() ? ExitOk : ExitFailure;
    const viewer::FileResult saved = SaveBuiltCloud(*store, args, result.Normals, result.HeightRange);
    if (!saved.Ok())
        return Error(DescribeFailure(saved, args.Out, true));
    // Names given.Out rather than args.Out, so the user reads the path as typed even when it was
    // made absolute above.
    Progress("wrote " + std::to_string(saved.Points) + " points (" + std::to_string(result.Profiles) +
             (args.From == Source::Sensor3D ? " scan" : " profiles") + ") to " + given.Out);
    // Comes after the save so that the points gathered before the fault are already in the file
    // when the command reports failure.
    if (!result.Ok)
        return Error(result.Error);
    return result.RawProblem.empty() ? ExitOk : ExitFailure;
}

int RunReplay(const Arguments &args, const std::atomic<bool> &interrupted)
{
    std::string error;
    // No exception for an empty Out as in RunRecord: an empty name has no extension, so it is
    // refused here as an unknown kind.
    if (!CheckWritable(args.Out, error))
        return Error(error);
    auto store = std::make_unique<CData3D>();
    const ReplayResult result = Replay(args, *store, Progress, interrupted);
    if (!result.Ok)
        return Error(result.Error);
    // Stops before the save, so an existing output is not replaced by an empty cloud. If the
    // reading broke off early, that reason is added, as it may explain the missing points.
    if (PointsIn(*store) == 0)
        return Error("the replay built no points (" + std::to_string(result.Records) +
                     " records read), nothing written" + (result.Stopped.empty() ? "" : "; " + result.Stopped));
    const viewer::FileResult saved = SaveBuiltCloud(*store, args, result.Normals, result.HeightRange);
    if (!saved.Ok())
        return Error(DescribeFailure(saved, args.Out, true));
    // Profiles counts scans when Scans is set, so the noun follows both: 1 gives "1 scan", 3 gives
    // "3 scans", and without Scans the word is "profiles" for any count.
    Progress("wrote " + std::to_string(saved.Points) + " points (" + std::to_string(result.Profiles) +
             (!result.Scans          ? " profiles"
              : result.Profiles == 1 ? " scan"
                                     : " scans") +
             ", " + std::to_string(result.Records) + " records read) to " + args.Out);
    // The cloud of what was intact is written; the exit code still tells a script the file was damaged.
    if (!result.Stopped.empty())
        return Error(args.In + ": " + result.Stopped);
    return ExitOk;
}

// The command's input cloud, whole in a store; null after printing why it could not be read (exit
// code in `failed`).
std::unique_ptr<CData3D> LoadInput(const Arguments &args, CloudTraits &traits, int &failed)
{
    auto store = std::make_unique<CData3D>();
    // Unknown asks LoadCloud to go by the extension; Delimited overrides it, whatever the file is
    // called.
    const viewer::FileResult loaded =
        LoadCloud(*store, args.In, traits, args.Delimited ? FileKind::Delimited : FileKind::Unknown);
    if (!loaded.Ok()) {
        failed = Error(DescribeFailure(loaded, args.In, false));
        return nullptr;
    }
    return store;
}
int RunConvert(const Arguments &args)
{
    // CheckWritable is called only for its message. It fails for every kind Writable refuses, so
    // its return value is not needed.
    if (!Writable(KindOf(args.Out))) {
        std::string error;
        CheckWritable(args.Out, error);
        return Error(error);
    }
    // Streaming picks its reader by the input's extension, so it is skipped when the user has
    // asked for the input to be read as delimited text.
    if (!args.Delimited && StreamsBetween(KindOf(args.In), KindOf(args.Out))) {
        bool readingFailed = false;
        const viewer::FileResult converted =
            StreamConvert(args.In, args.Out, {args.TextIntensity, args.PlyAscii}, readingFailed);
        if (converted.Ok()) {
            Progress("wrote " + std::to_string(converted.Points) + " points to " + args.Out);
            return ExitOk;
        }
        // Ignored is not a failure here: it sends the conversion on to the slower route through a
        // store. For a real failure, readingFailed decides whether the message names the input or
        // the output, and whether it speaks of opening or writing.
        if (converted.Status != viewer::FileStatus::Ignored)
            return Error(DescribeFailure(converted, readingFailed ? args.In : args.Out, !readingFailed));
    }
    CloudTraits traits;
    int failed = ExitOk;
    const std::unique_ptr<CData3D> store = LoadInput(args, traits, failed);
    if (!store)
        return failed;
    CloudSaveOptions options;
    // With -1, a text input of four columns keeps its intensities and one of three columns gets
    // none; 0 or 1 overrides what the input has.
    options.Intensity = args.TextIntensity >= 0 ? args.TextIntensity == 1 : traits.HasIntensity;
    options.Normals = traits.HasNormals;
    options.PlyAscii = args.PlyAscii;
    const viewer::FileResult saved = SaveCloud(*store, args.Out, options);
    if (!saved.Ok())
        return Error(DescribeFailure(saved, args.Out, true));
    Progress("wrote " + std::to_string(saved.Points) + " points to " + args.Out);
    return ExitOk;
}

int RunInfo(const Arguments &args)
{
    // A raw recording (by its opening mark, or by name): its header and what its records hold; a
    // damaged one still fails the command.
    // The probe's open is the only one a file that cannot be opened gets.
    RecordingSummary recording;
    std::string notRecording;
    // Delimited skips the probe, since the user has already said what the file is. Otherwise
    // notRecording receives the reason that both error lines below print.
    const RecordingProbe probe =
        args.Delimited ? RecordingProbe::NotRecording : SummariseRecording(args.In, recording, notRecording);
    if (probe == RecordingProbe::CannotOpen)
        return Error(args.In + ": cannot open the file (" + notRecording + ")");
    if (probe == RecordingProbe::Recording) {
        std::fputs(RecordingInfoText(args.In, recording).c_str(), stdout);
        // The text is printed before the damage is reported, so a broken recording still shows
        // what could be read from it.
        return recording.Stopped.empty() ? ExitOk : Error(args.In + ": " + recording.Stopped);
    }
    // A file named as a recording but not recognised as one ends here with the probe's reason.
    // Passed on to LoadInput, it would be judged as a cloud and the message would mislead.
    if (!args.Delimited && NamedAsRecording(args.In))
        return Error(args.In + ": " + notRecording);
    CloudTraits traits;
    int failed = ExitOk;
    const std::unique_ptr<CData3D> store = LoadInput(args, traits, failed);
    if (!store)
        return failed;
    const CloudSummary s = Summarise(*store);
    std::printf("file: %s\n", args.In.c_str());
    std::printf("points: %lld\n", static_cast<long long>(s.Points));
    // These names fit because Summarise has already put the values in file order: index 1 is the
    // record's z and index 2 its y.
    static const char *const axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a)
        std::printf("%s: %.4f .. %.4f\n", axes[a], s.Min[a], s.Max[a]);
    // The range comes from the store's records even when the file had no intensities; the added
    // note keeps it from being taken for file data.
    std::printf("intensity: %d .. %d%s\n", s.MinIntensity, s.MaxIntensity,
                traits.HasIntensity ? "" : " (the file has no intensities)");
    std::printf("normals: %s\n", traits.HasNormals ? "yes" : "no");
    return ExitOk;
}

// Shortest text of a number that reads back the same; "." whatever the locale.
std::string Number(double value)
{
    char text[64];
    // to_chars writes no terminating zero, so the string is built from the end pointer. The
    // longest shortest form of a double has 24 characters, so 64 are enough and the error code
    // needs no test. 0.1 gives "0.1" and 1.0 gives "1".
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string NumberList(const double *values, int n)
{
    std::string text;
    for (int k = 0; k < n; ++k)
        text += (k > 0 ? "," : "") + Number(values[k]);
    return text;
}

// A measurement's reason inside one of our error lines.
std::string Reason(std::string text)
{
    // The reason follows a colon, so its capital is lowered. The cast matters because tolower is
    // undefined for negative char values, which bytes outside ASCII can be.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Numbers right-aligned in one column; a value in words (why there is no number) starts where the
// column does.
void PrintTable(const std::vector<viewer::MeasurementRow> &rows)
{
    // A space inside the value is what marks it as words. Such rows are left out of valueWidth, so
    // one long explanation does not push all the numbers to the right.
    const auto inWords = [](const viewer::MeasurementRow &r) { return r.Value.find(' ') != std::string::npos; };
    std::size_t nameWidth = 0, valueWidth = 0;
    for (const viewer::MeasurementRow &r : rows) {
        nameWidth = std::max(nameWidth, r.Name.size());
        if (!inWords(r))
            valueWidth = std::max(valueWidth, r.Value.size());
    }
    for (const viewer::MeasurementRow &r : rows) {
        // The test also keeps the unsigned subtraction from wrapping when words are longer than
        // the widest number. With nameWidth 6 and valueWidth 5, a name of 4 and a value of 4
        // characters get 2 + 2 + 1 = 5 spaces between them.
        const std::size_t padding = inWords(r) ? 0 : valueWidth - r.Value.size();
        std::string line = r.Name + std::string(nameWidth - r.Name.size() + 2 + padding, ' ') + r.Value +
                           (r.Unit.empty() ? "" : "  " + r.Unit) + "\n";
        std::fputs(line.c_str(), stdout);
    }
}

int RunMeasure(const Arguments &args)
{
    std::string error;
    // Both outputs are tried before the cloud is loaded, so a bad path costs no waiting. An empty
    // path means that file was not asked for.
    for (const std::string *path : {&args.Out, &args.SectionOut})
        if (!path->empty() && !CheckFileWritable(*path, error))
            return Error(error);
    MeasuredCloud cloud;
    const viewer::FileResult loaded = cloud.Load(args.In, args.Delimited ? FileKind::Delimited : FileKind::Unknown);
    if (!loaded.Ok())
        return Error(DescribeFailure(loaded, args.In, false));
    const viewer::PointPositions points = cloud.Positions();
    // hardware_concurrency may return 0 when the number is not known; the pool then still gets one
    // worker.
    viewer::WorkerPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

    // Floor boxes and lines are the file's X and Y: the records' x and z.
    const auto box = [](const std::array<double, 4> &b) { return viewer::Selection::FloorBox(b[0], b[1], b[2], b[3]); };
    // Fitted first because the volume and the section are both measured against this plane;
    // without a valid one the command ends.
    const viewer::PlaneFit fit = viewer::FitPlane(points, box(args.PlaneBox), pool,
                                                  args.LeastSquares ? viewer::PlaneFitRule::LeastSquares
                                                                    : viewer::PlaneFitRule::LeaveOutOutliers);
    if (!fit.Valid)
        return Error(args.In + ": reference plane in --plane-box " + NumberList(args.PlaneBox.data(), 4) + ": " +
                     Reason(fit.Error));
    // Rows are gathered in the order plane, volume, section and feed both the results file and the
    // printed table, so the two agree.
    std::vector<viewer::MeasurementRow> rows = viewer::PlaneRows(fit, viewer::SuggestedDeviationRange(fit));

    if (args.VolumeBoxGiven) {
        const viewer::VolumeResult volume =
            viewer::MeasureVolume(points, box(args.VolumeBox), fit.Plane, args.CellMm, pool);
        if (!volume.Valid)
            return Error(args.In + ": volume in --volume-box " + NumberList(args.VolumeBox.data(), 4) + ": " +
                         Reason(volume.Error));
        const std::vector<viewer::MeasurementRow> more = viewer::VolumeRows(volume);
        rows.insert(rows.end(), more.begin(), more.end());
    }

    // Declared outside the branch because the section file is written from it further down.
    viewer::Section section;
    if (args.SectionGiven) {
        const auto &[x0, y0, x1, y1] = args.SectionLine;
        section = viewer::CutSection(points, x0, y0, x1, y1, args.BandMm, pool, &fit.Plane);
        if (!section.Valid)
            return Error(args.In + ": section along --section " + NumberList(args.SectionLine.data(), 4) + ": " +
                         Reason(section.Error));
        // The line's length in the reference plane is known only after the cut, so a cursor beyond
        // the end is found here and not while parsing. It is still a mistake in the arguments,
        // hence ExitUsage.
        for (const double cursor : args.Cursors)
            if (args.CursorsGiven && cursor > section.Length)
                return Error("--cursors must lie on the section line, from 0 to " +
                                 viewer::FormatMeasurement(section.Length) + " mm (its length in the reference plane)",
                             ExitUsage);
        // Without cursors they stand a tenth of the length in from each end: a section of 50 mm
        // gets 5 and 45.
        const double a = args.CursorsGiven ? args.Cursors[0] : 0.1 * section.Length;
        const double b = args.CursorsGiven ? args.Cursors[1] : 0.9 * section.Length;
        // The window is at least the band and grows with long sections: with a band of 1 mm, a
        // length of 200 gives 2 mm and a length of 50 stays at 1 mm. Half of it lies on each side
        // of a cursor, as the message below says.
        const double window = std::max(args.BandMm, 0.01 * section.Length);
        for (const double cursor : {a, b}) {
            // The height itself is not used; the call only finds out whether a point is near
            // enough. A cursor without one gives a notice and the run goes on, as the other
            // section rows may still have values.
            double height = 0;
            if (!viewer::SectionHeightAt(section, cursor, window, height))
                Progress("no section point within " + Number(window / 2) + " mm of the cursor at " + Number(cursor) +
                         " mm: no height difference");
        }
        const std::vector<viewer::MeasurementRow> more = viewer::SectionRows(section, a, b, window, args.CircleLimitMm);
        rows.insert(rows.end(), more.begin(), more.end());
    }

    if (!args.Out.empty()) {
        if (!platform::ReplaceFileWith(
                args.Out, viewer::MeasurementsCsv(rows, cloud.Points(), platform::LocalTimeText("%Y-%m-%dT%H:%M:%S"))))
            return Error(args.Out + ": cannot write the file");
        Progress("wrote " + std::to_string(rows.size()) + " measurements to " + args.Out);
    }
    if (!args.SectionOut.empty()) {
        if (!platform::ReplaceFileWith(args.SectionOut, viewer::SectionCsv(section)))
            return Error(args.SectionOut + ": cannot write the file");
        Progress("wrote " + std::to_string(section.Points.size()) + " section points to " + args.SectionOut);
    }
    // Printed last, so a command that could not write one of its files leaves standard output
    // empty.
    PrintTable(rows);
    return ExitOk;
}

} // namespace

int RunCli(const std::vector<std::string> &argv, const std::atomic<bool> &interrupted)
{
    const ParseResult parsed = ParseArguments(argv);
    if (!parsed.Ok)
        return Error(parsed.Error, ExitUsage);
    const Arguments &args = parsed.Args;
    // Without a default label, compilers can warn when a new command is missing here. Of the
    // commands, only record and replay receive the interrupted flag.
    switch (args.Command) {
    case CommandKind::Help:
        std::fputs(CommandHelp(args.HelpFor).c_str(), stdout);
        return ExitOk;
    case CommandKind::Record:
        return RunRecord(args, interrupted);
    case CommandKind::Replay:
        return RunReplay(args, interrupted);
    case CommandKind::Convert:
        return RunConvert(args);
    case CommandKind::Info:
        return RunInfo(args);
    case CommandKind::Measure:
        return RunMeasure(args);
    case CommandKind::None:
        break;
    }
    return Error("no command given (try --help)", ExitUsage);
}

} // namespace cli

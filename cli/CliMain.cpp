#include "cli/CliMain.h"

#include "cli/CliArguments.h"
#include "cli/CloudFiles.h"
#include "cli/Recorder.h"
#include "cli/StreamingConvert.h"
#include "platform/ReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace cli
{

namespace
{

int Error(const std::string &text, int code = ExitFailure)
{
    std::fprintf(stderr, "lumetra-cli: error: %s\n", text.c_str());
    return code;
}

void Progress(const std::string &line)
{
    std::fprintf(stderr, "lumetra-cli: %s\n", line.c_str());
}

// Checks before a recording that the output can be written, so no acquisition is wasted. The file
// itself is not touched: the writer replaces it only once the new one is complete.
bool CheckWritable(const std::string &path, std::string &error)
{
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
    struct stat info {
    };
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + ": is a folder";
        return false;
    }
    platform::ReplacingFile probe;
    if (!probe.Open(path)) {
        error = path + ": cannot write the file";
        return false;
    }
    return true;
}

int RunRecord(const Arguments &args, const std::atomic<bool> &interrupted)
{
    std::string error;
    if (!CheckWritable(args.Out, error))
        return Error(error);
    auto store = std::make_unique<CData3D>();
    const RecordResult result = Record(args, *store, Progress, interrupted);
    if (!result.Ok && !result.KeepCloud)
        return Error(result.Error);
    CloudSaveOptions options;
    options.Intensity = KindOf(args.Out) == FileKind::Ply || KindOf(args.Out) == FileKind::Pcd || args.Intensity;
    options.PlyAscii = args.PlyAscii;
    options.Normals = result.Normals;
    options.SensorCoordinates = args.SensorCoordinates;
    options.HeightRange = result.HeightRange;
    const viewer::FileResult saved = SaveCloud(*store, args.Out, options);
    if (!saved.Ok())
        return Error(DescribeFailure(saved, args.Out, true));
    Progress("wrote " + std::to_string(saved.Points) + " points (" + std::to_string(result.Profiles) +
             (args.From == Source::Sensor3D ? " scan" : " profiles") + ") to " + args.Out);
    if (!result.Ok)
        return Error(result.Error);
    return ExitOk;
}

int RunConvert(const Arguments &args)
{
    if (!Writable(KindOf(args.Out))) {
        std::string error;
        CheckWritable(args.Out, error);
        return Error(error);
    }
    if (!args.Delimited && StreamsBetween(KindOf(args.In), KindOf(args.Out))) {
        bool readingFailed = false;
        const viewer::FileResult converted =
            StreamConvert(args.In, args.Out, {args.TextIntensity, args.PlyAscii}, readingFailed);
        if (converted.Ok()) {
            Progress("wrote " + std::to_string(converted.Points) + " points to " + args.Out);
            return ExitOk;
        }
        if (converted.Status != viewer::FileStatus::Ignored)
            return Error(DescribeFailure(converted, readingFailed ? args.In : args.Out, !readingFailed));
    }
    auto store = std::make_unique<CData3D>();
    CloudTraits traits;
    const viewer::FileResult loaded =
        LoadCloud(*store, args.In, traits, args.Delimited ? FileKind::Delimited : FileKind::Unknown);
    if (!loaded.Ok())
        return Error(DescribeFailure(loaded, args.In, false));
    CloudSaveOptions options;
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
    auto store = std::make_unique<CData3D>();
    CloudTraits traits;
    const viewer::FileResult loaded =
        LoadCloud(*store, args.In, traits, args.Delimited ? FileKind::Delimited : FileKind::Unknown);
    if (!loaded.Ok())
        return Error(DescribeFailure(loaded, args.In, false));
    const CloudSummary s = Summarise(*store);
    std::printf("file: %s\n", args.In.c_str());
    std::printf("points: %lld\n", static_cast<long long>(s.Points));
    static const char *const axes[3] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a)
        std::printf("%s: %.4f .. %.4f\n", axes[a], s.Min[a], s.Max[a]);
    std::printf("intensity: %d .. %d%s\n", s.MinIntensity, s.MaxIntensity,
                traits.HasIntensity ? "" : " (the file has no intensities)");
    std::printf("normals: %s\n", traits.HasNormals ? "yes" : "no");
    return ExitOk;
}

} // namespace

int RunCli(const std::vector<std::string> &argv, const std::atomic<bool> &interrupted)
{
    const ParseResult parsed = ParseArguments(argv);
    if (!parsed.Ok)
        return Error(parsed.Error, ExitUsage);
    const Arguments &args = parsed.Args;
    switch (args.Command) {
    case CommandKind::Help:
        std::fputs(CommandHelp(args.HelpFor).c_str(), stdout);
        return ExitOk;
    case CommandKind::Record:
        return RunRecord(args, interrupted);
    case CommandKind::Convert:
        return RunConvert(args);
    case CommandKind::Info:
        return RunInfo(args);
    case CommandKind::None:
        break;
    }
    return Error("no command given (try --help)", ExitUsage);
}

} // namespace cli

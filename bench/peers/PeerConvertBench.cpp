// Converting a large XYZ text to binary PLY and back, and measuring the text (a plane fit): lumetra-cli
// against CloudCompare's command line, start-up included on both sides, on the same generated file in the
// same run. Prints the ratios of the wall times (median of the repetitions) and each side's peak memory.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Handed to every child unchanged, so PATH and DISPLAY reach the tools as they are set for the
// benchmark.
extern char **environ;

namespace
{

// Both can be replaced from the command line; main does that before it writes the text or
// registers a benchmark, since the file names, the measured boxes and the item counts derive from
// them.
std::int64_t Points = 10'000'000;
std::string Folder = "/tmp/lumetra_peer_bench";

std::string TextFile()
{
    return Folder + "/cloud.txt";
}
std::string PlyFile()
{
    return Folder + "/cloud.ply";
}

// One wall time and the peak resident memory of a child process.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Starts a program, waits for it and reports its time and memory. The arguments are taken by value
// because argv points into these strings, which must stay put until the spawn. If the program
// cannot be started, the result keeps ok false and zero figures.
ChildRun RunChild(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams are discarded, so the tools' messages neither mix with the report nor
    // cost terminal time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
    ChildRun run;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // wait4 returns the usage of this one child; the figures for all children together would
        // keep the largest peak of any earlier run.
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The exit code means something only after a normal exit, so a child killed by a signal
        // counts as failed.
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKilobytes = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

bool Installed(const char *program)
{
    // "command -v" is built into the shell, hence the sh; its exit code tells whether the program
    // is on the PATH.
    return RunChild({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}).ok;
}

// With the default 10,000,000 points this makes 10,000 profiles, 500 mm of travel.
constexpr int ProfilePoints = 1000;
constexpr double ProfileStep = 0.05; // mm between profiles

// A scan-like XYZ text of 4-decimal values, about 30 bytes a line, as scanners' exports look.
void WriteText(const std::string &path)
{
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return;
    // The stream uses this buffer until fclose. It is static because a megabyte is a lot for the
    // stack, and it has to be set before the first write.
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    for (std::int64_t i = 0; i < Points; ++i) {
        // Point 1002 is j = 2 of profile 1: x = 0.2 - 50 = -49.8, y = 0.05 and height = 10 + 5 *
        // 17 / 1000 = 10.085. Heights stay from 10 to below 15, and the same point count gives the
        // same file.
        const std::int64_t profile = i / ProfilePoints, j = i % ProfilePoints;
        const double height = 10.0 + 5.0 * static_cast<double>((j * 7 + profile * 3) % 1000) / 1000.0;
        std::fprintf(out, "%0.4f   %0.4f   %0.4f\n", j * 0.1 - 50.0, profile * ProfileStep, height);
    }
    std::fclose(out);
}

// The path contains a slash, so the spawn uses it as it stands, while "CloudCompare" and "sh" are
// looked up on the PATH.
const std::string Cli = std::string(LUMETRA_BIN_DIR "/lumetra-cli");

// The jobs each tool runs; a measurement reads the text and fits a plane (ours also a volume and a section).
const char *const Jobs[] = {"text_to_ply", "ply_to_text", "measure_text"};

std::vector<std::string> Command(const std::string &tool, const std::string &job)
{
    // The PLY input is the one main makes beforehand, so this job does not depend on text_to_ply
    // having run. Output names start with the tool, which keeps the two sides from overwriting
    // each other or the inputs.
    const std::string in = job == "ply_to_text" ? PlyFile() : TextFile();
    const std::string out = Folder + "/" + tool + (job == "text_to_ply" ? "_out.ply" : "_out.txt");
    if (tool == "lumetra") {
        if (job == "measure_text") {
            // The plane on the generated scan's first half, the volume over all of it, a section across its middle.
            const double travel = static_cast<double>(Points) / ProfilePoints * ProfileStep;
            // For 10,000,000 points the travel is 500, so the plane box ends at 250 and the
            // section runs along y = 250. The x limits of -50 and 50 enclose the generated -50 to
            // 49.9.
            const std::string all = std::to_string(travel), middle = std::to_string(travel / 2);
            return {Cli,
                    "measure",
                    in,
                    "--plane-box",
                    "-50,0,50," + middle,
                    "--volume-box",
                    "-50,0,50," + all,
                    "--section",
                    "-50," + middle + ",50," + middle};
        }
        return {Cli, "convert", in, out};
    }
    if (job == "measure_text")
        return {"CloudCompare", "-SILENT", "-AUTO_SAVE", "OFF", "-O", in, "-BEST_FIT_PLANE"};
    return {
        "CloudCompare", "-SILENT", "-AUTO_SAVE", "OFF", "-O", in, "-C_EXPORT_FMT", job == "text_to_ply" ? "PLY" : "ASC",
        "-SAVE_CLOUDS", "FILE",    out};
}

// Keyed like the benchmarks, for example "lumetra/text_to_ply", so main can join these figures
// with the reporter's medians.
std::map<std::string, long> PeakKilobytes;

void BM_Run(benchmark::State &state, const std::string &tool, const std::string &job)
{
    // A skipped side yields no median, and main then prints "no pair" for the job.
    if (tool == "cloudcompare" && (!Installed("CloudCompare") || std::getenv("DISPLAY") == nullptr)) {
        state.SkipWithError("CloudCompare is not installed or there is no display (run under xvfb-run)");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        const ChildRun run = RunChild(Command(tool, job));
        if (!run.ok) {
            state.SkipWithError("the run failed");
            return;
        }
        // The child's own wall time is reported, which takes UseManualTime at the registration;
        // building the command stays out of it.
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.SetItemsProcessed(state.iterations() * Points);
    // Each repetition writes this anew, so the closing table shows the figure of the last one.
    PeakKilobytes[tool + "/" + job] = peak;
}

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    // Holds the values in the unit set at registration, milliseconds here; main only divides one
    // by another, so the unit cancels out.
    std::map<std::string, double> medianSeconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With three repetitions the library adds aggregate runs such as mean and median; only the
        // median is kept. The function name is the registered name without the suffixes for
        // iterations and repetitions.
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medianSeconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Both prefixes are 9 characters long, so the value starts at offset 9. Other arguments are
    // left for the benchmark library.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--points=", 9) == 0)
            Points = std::atoll(argv[i] + 9);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            Folder = argv[i] + 9;
    }
    std::filesystem::create_directories(Folder);
    std::printf("Writing %lld points to %s ...\n", static_cast<long long>(Points), TextFile().c_str());
    WriteText(TextFile());
    // Makes the input of both ply_to_text jobs, and ends the program early if our own tool cannot
    // read the text.
    if (!RunChild({Cli, "convert", TextFile(), PlyFile()}).ok) {
        std::fprintf(stderr, "lumetra-cli could not convert the generated file\n");
        return 1;
    }
    // Two tools and three jobs give six benchmarks, each with three repetitions of a single run,
    // so a median stands for three child processes.
    for (const char *tool : {"lumetra", "cloudcompare"})
        for (const char *job : Jobs)
            benchmark::RegisterBenchmark((std::string(tool) + "/" + job).c_str(), BM_Run, std::string(tool),
                                         std::string(job))
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCloudCompare's wall time over ours (median of 3, goal 8x or more), peak memory:\n");
    for (const char *direction : Jobs) {
        // Looked up with find, because operator[] would insert a zero for a skipped side and spoil
        // the ratio.
        const auto ours = reporter.medianSeconds.find(std::string("lumetra/") + direction);
        const auto peer = reporter.medianSeconds.find(std::string("cloudcompare/") + direction);
        if (ours == reporter.medianSeconds.end() || peer == reporter.medianSeconds.end()) {
            std::printf("  %-12s no pair (a side was skipped)\n", direction);
            continue;
        }
        // The peer's time is divided by ours, so 12 s against 1.5 s prints 8.0x and a value above
        // 1 means ours was faster.
        std::printf("  %-12s %5.1fx   ours %6.0f MB, CloudCompare %6.0f MB\n", direction, peer->second / ours->second,
                    PeakKilobytes[std::string("lumetra/") + direction] / 1024.0,
                    PeakKilobytes[std::string("cloudcompare/") + direction] / 1024.0);
    }
    std::filesystem::remove_all(Folder);
    return 0;
}

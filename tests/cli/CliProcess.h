#pragma once
// Running lumetra-cli and other command-line programs as processes, with their output in files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace clitest
{

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/lumetra_cli_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string File(const std::string &name) const { return path + "/" + name; }

private:
    std::string path;
};

inline std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ProcessRun {
    int code = -1;
    std::string out, err;
    long peakKilobytes = 0; // the process's peak resident memory
    // The one error line lumetra-cli ends with.
    bool OneErrorLine() const
    {
        const auto at = err.rfind("lumetra-cli: error: ");
        return at != std::string::npos && err.find('\n', at) == err.size() - 1;
    }
};

// Waits for the process; one still running after limitSeconds (when not 0) is killed, its code then -1.
inline int WaitFor(pid_t pid, int limitSeconds, long &peakKilobytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    rusage usage{};
    bool killed = false;
    pid_t reaped = 0;
    while (limitSeconds > 0 && (reaped = ::wait4(pid, &status, WNOHANG, &usage)) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reaped != pid)
        ::wait4(pid, &status, 0, &usage);
    peakKilobytes = usage.ru_maxrss;
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs program (a path, or a name looked up in PATH) with args, in the folder workingFolder when one is
// given, and waits for it (at most limitSeconds, when not 0); the programs run here end by themselves.
inline ProcessRun Run(const std::string &program, const std::vector<std::string> &args,
                      const std::string &workingFolder = {}, int limitSeconds = 0)
{
    static int counter = 0;
    const std::string base = "/tmp/lumetra_run_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = -1;
    ProcessRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        run.code = WaitFor(pid, limitSeconds, run.peakKilobytes);
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(base + ".out");
    run.err = ReadAll(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return run;
}

inline ProcessRun Cli(const std::vector<std::string> &args, const std::string &workingFolder = {}, int limitSeconds = 0)
{
    return Run(LUMETRA_BIN_DIR "/lumetra-cli", args, workingFolder, limitSeconds);
}

// One row of the measurement table the command prints.
struct PrintedRow {
    std::string name, value, unit;
};

// The printed table, in order: a name, two spaces or more, the value (a number, or words saying why
// there is none), and the unit after two more spaces; a line of another shape gives a row with an empty name.
inline std::vector<PrintedRow> PrintedTable(const std::string &out)
{
    std::vector<PrintedRow> rows;
    std::istringstream lines(out);
    static const std::regex row("^(\\S+(?: \\S+)*)  +(\\S+(?: \\S+)*)(?:  (.+))?$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        rows.push_back(std::regex_match(line, m, row) ? PrintedRow{m[1], m[2], m[3]} : PrintedRow{{}, line, {}});
    }
    return rows;
}

} // namespace clitest

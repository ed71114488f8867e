/*
 * Forks and runs the simulator, learns its port from the first line it prints into a pipe, and
 * signals and reaps it at the end. A failed start leaves the port at 0, so a test checks Running()
 * before it connects. The object owns one child process and cannot be copied, so no second object
 * can signal the same process.
 */
#pragma once
// Starts sl3d-sensor-sim on a free loopback port for one test and stops it afterwards.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport
{

class SimProcess
{
public:
    explicit SimProcess(std::vector<std::string> options)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Port 0 lets the system choose a free port, so tests can run side by side. The argv
            // pointers refer into these strings, so args must be complete before they are taken.
            std::vector<std::string> args = {std::string(LUMETRA_BIN_DIR "/sl3d-sensor-sim"), "--address", "127.0.0.1",
                                             "--port", "0"};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            // Waits in slices of 200 ms so that the ten-second deadline is checked again even when
            // the child prints nothing.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[128];
            const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
            // The parent has closed its write end, so a child that exits early gives end of file
            // here and the wait ends at once.
            if (n <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const auto colon = line.rfind(':');
        if (line.rfind("LISTENING ", 0) == 0 && colon != std::string::npos)
            port = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
    }
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool Running() const { return pid > 0 && port != 0; }
    unsigned Port() const { return port; }
    std::string PortText() const { return std::to_string(port); }

    // Ends the sensor at once, as when its cable is pulled.
    void Kill() { Signal(SIGKILL); }
    void Stop() { Signal(SIGTERM); }

private:
    void Signal(int signal)
    {
        // After a Kill the pid is -1, so the destructor's Stop does nothing and cannot hit a
        // process that has since been given the same number.
        if (pid <= 0)
            return;
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    pid_t pid = -1;
    unsigned port = 0;
};

} // namespace testsupport

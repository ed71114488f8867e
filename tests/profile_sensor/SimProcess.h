#pragma once
// Starts profile-sensor-sim as a child process on a loopback port and stops it again.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

class SimProcess
{
public:
    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess() { Stop(); }

    // Put before the simulator's command line (for example "ip netns exec NAME"); it must exec it.
    std::vector<std::string> Launcher;

    // Starts the simulator with args; port 0 picks a free port. Returns false when it did not come up.
    bool Start(const std::vector<std::string> &args, int port = 0)
    {
        Stop();
        int out[2];
        if (::pipe(out) != 0)
            return false;
        std::vector<std::string> all = Launcher;
        all.insert(all.end(), {std::string(LUMETRA_BIN_DIR "/profile-sensor-sim"), "--port", std::to_string(port)});
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (failed != 0) {
            pid = -1;
            ::close(out[0]);
            return false;
        }
        // The simulator prints "profile-sensor-sim: port N" once it is bound.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{out[0], POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[128];
            const ssize_t got = ::read(out[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        const auto at = line.find("port ");
        if (at == std::string::npos) {
            Stop();
            return false;
        }
        boundPort = std::atoi(line.c_str() + at + 5);
        return boundPort > 0;
    }

    // Ends the simulator at once, as a sensor that loses power.
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }

    bool Running() const { return pid > 0; }
    int Port() const { return boundPort; }
    std::string PortText() const { return std::to_string(boundPort); }

private:
    pid_t pid = -1;
    int boundPort = 0;
};

// A whole search with the product's defaults (every local interface, broadcast to 255.255.255.255:32003
// from port 32004, 2000 ms reply wait) inside two network namespaces this test creates and removes:
// the broadcasts never leave the namespaces' own veth pairs.
#include "netns/NetworkNamespaces.h"
#include "profile_sensor/discovery/DiscoveryResponder.h"
#include "profile_sensor/discovery/LIMA.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char **environ;

namespace
{
using netns::NamespacePair;
using netns::RunInNamespace;

// The standalone responder tool, started inside the device namespace.
class ResponderProcess
{
public:
    bool Start(const std::string &ns, const std::string &tcpPort)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string tool = std::string(LUMETRA_BIN_DIR "/discovery-responder");
        // Without --ip it names the address on which each request arrived.
        std::vector<std::string> args = {"ip",         "netns", "exec",          ns,     tool, "--bind", "0.0.0.0",
                                         "--tcp-port", tcpPort, "--lifetime-ms", "20000"};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (!spawned) {
            close(out[0]);
            pid = -1;
            return false;
        }
        // Ready once it has said where it listens.
        pollfd wait{out[0], POLLIN, 0};
        char line[256] = {};
        const bool ready = poll(&wait, 1, 5000) > 0 && read(out[0], line, sizeof line - 1) > 0;
        close(out[0]);
        return ready && std::string(line).find("listening on 0.0.0.0:32003") != std::string::npos;
    }
    ~ResponderProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    pid_t pid = -1;
};

TEST(NetnsSearch, FindsEveryDeviceOnceWithItsPort)
{
    NamespacePair namespaces;
    std::string error;
    if (!namespaces.Create(error))
        GTEST_SKIP() << "network namespaces unavailable: " << error;

    DiscoveryResponder responder;
    bool responderStarted = false;
    ASSERT_TRUE(RunInNamespace(namespaces.Device, [&] {
        responderStarted = responder.Start({"0.0.0.0", discovery::RequestPort, "10.213.0.2", "32001"}, error);
    }));
    ASSERT_TRUE(responderStarted) << error;
    ResponderProcess tool; // a second device on the same host, answering with the address of each link
    ASSERT_TRUE(tool.Start(namespaces.Device, "32002"));

    std::vector<std::string> searchAddresses;
    int sockets = 0;
    bool scanned = false;
    std::vector<structDiscoveredDevice> found;
    ASSERT_TRUE(RunInNamespace(namespaces.Search, [&] {
        for (const structLocalIPv4 &row : ReadLocalIPv4Interfaces())
            if (!row.Loopback)
                searchAddresses.push_back(IPv4ToText(row.Address));
        std::sort(searchAddresses.begin(), searchAddresses.end());
        // Only ever broadcast where the test's own veth ends are the sole interfaces.
        if (searchAddresses != std::vector<std::string>{"10.213.0.1", "10.214.0.1"})
            return;
        CLIMA search; // the product's defaults
        search.StartSocket();
        sockets = search.GetSocketCount();
        scanned = search.Scan();
        found = search.Devices();
    }));
    ASSERT_EQ(searchAddresses, (std::vector<std::string>{"10.213.0.1", "10.214.0.1"}));
    EXPECT_EQ(sockets, 2);
    EXPECT_TRUE(scanned);
    // Each device heard the broadcast on both links and answered twice. The responder names one address
    // and is listed once; the tool names each link's address and is listed per address.
    EXPECT_EQ(responder.Answered(), 2);
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return std::tie(a.Port, a.IP) < std::tie(b.Port, b.IP); });
    EXPECT_EQ(found, (std::vector<structDiscoveredDevice>{
                         {"10.213.0.2", "32001"}, {"10.213.0.2", "32002"}, {"10.214.0.2", "32002"}}));
}

} // namespace

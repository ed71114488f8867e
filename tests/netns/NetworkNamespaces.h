#pragma once
// Network namespaces a test creates and removes: hosts of its own on veth links, so broadcasts and
// pulled cables never touch the machine's real interfaces. Needs root; callers skip without it.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace netns
{

inline bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Two namespaces joined by two veth pairs: search side 10.213.0.1 and 10.214.0.1, device side
// 10.213.0.2 and 10.214.0.2. The links are created from inside the namespaces, never in ours.
class NamespacePair
{
public:
    const std::string Search = "ldsearch" + std::to_string(getpid());
    const std::string Device = "lddevice" + std::to_string(getpid());

    bool Create(std::string &error)
    {
        if (geteuid() != 0) {
            error = "needs root to create network namespaces";
            return false;
        }
        if (!Shell("ip netns add " + Search) || !(created = Shell("ip netns add " + Device))) {
            error = "'ip netns add' failed (no permission or no namespace support)";
            return false;
        }
        for (int link = 0; link < 2; ++link) {
            const std::string net = "10.21" + std::to_string(3 + link) + ".0.";
            const std::string a = "sv" + std::to_string(link), b = "dv" + std::to_string(link);
            if (!Shell("ip -n " + Search + " link add " + a + " type veth peer name " + b + " netns " + Device) ||
                !Shell("ip -n " + Search + " addr add " + net + "1/24 dev " + a) ||
                !Shell("ip -n " + Device + " addr add " + net + "2/24 dev " + b) ||
                !Shell("ip -n " + Search + " link set " + a + " up") ||
                !Shell("ip -n " + Device + " link set " + b + " up")) {
                error = "could not set up the veth pair inside the namespaces";
                return false;
            }
        }
        return true;
    }
    ~NamespacePair()
    {
        Shell("ip netns del " + Search);
        if (created)
            Shell("ip netns del " + Device);
    }

private:
    bool created = false;
};

// Runs fn on a fresh thread that has entered the namespace; false (fn not run) when it could not.
inline bool RunInNamespace(const std::string &name, const std::function<void()> &fn)
{
    bool entered = false;
    std::thread inside([&] {
        const int handle = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return;
        entered = setns(handle, CLONE_NEWNET) == 0;
        close(handle);
        if (entered)
            fn();
    });
    inside.join();
    return entered;
}

} // namespace netns

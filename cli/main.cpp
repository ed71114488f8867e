// lumetra-cli: acquisition and point-cloud file work of Lumetra Duzu 3D without a window.
#include "cli/CliMain.h"

#include <csignal>

namespace
{
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    interrupted = true;
}
} // namespace

int main(int argc, char **argv)
{
    struct sigaction action {
    };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away (lumetra-cli info F | head) must not kill the program mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    return cli::RunCli(std::vector<std::string>(argv, argv + argc), interrupted);
}

// Answers the device discovery request like one of the maker's devices would, for trying the search
// without hardware. Binds to loopback unless told otherwise.
#include "platform/Tick.h"
#include "profile_sensor/discovery/DiscoveryResponder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Written by the signal handler and polled by the loop in main. volatile sig_atomic_t is a type
// that a handler may portably write.
volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int)
{
    stopSignal = 1;
}

void PrintUsage(std::FILE *out = stderr)
{
    std::fprintf(out, "usage: discovery-responder --tcp-port PORT [--ip ADDRESS] [--bind ADDRESS] [--port UDP_PORT]\n"
                      "                           [--lifetime-ms MS]\n"
                      "  --ip           address named in the reply (IPADDR); default: the local address\n"
                      "                 on which the request arrived\n"
                      "  --tcp-port     TCP port named in the reply (TCP_PORT)\n"
                      "  --bind         local address to listen on (default 127.0.0.1; 0.0.0.0 hears broadcasts)\n"
                      "  --port         UDP port to listen on (default 32003)\n"
                      "  --lifetime-ms  end by itself after this time (default: run until SIGINT/SIGTERM)\n");
}

// Accepts a whole decimal number from 0 to maximum with nothing after it. errno is cleared first
// because strtol sets it only on overflow. For a maximum of 65535, "70000", "80x" and "" all
// return false; value may have been overwritten even then, so use it only on success.
bool ParseNumber(const char *text, long maximum, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0 && value <= maximum;
}
} // namespace

int main(int argc, char **argv)
{
    structResponderOptions options;
    long lifetimeMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Null for the last argument. Apart from help, each option takes a value, so a missing one
        // is caught here once for all of them.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (!value) {
            PrintUsage();
            return 2;
        } else if (argument == "--ip") {
            options.DeviceAddress = value;
        } else if (argument == "--tcp-port") {
            options.TcpPort = value;
        } else if (argument == "--bind") {
            options.BindAddress = value;
        } else if (argument == "--port" && ParseNumber(value, 65535, number)) {
            options.Port = static_cast<std::uint16_t>(number);
        } else if (argument == "--lifetime-ms" && ParseNumber(value, 86400000L, number)) {
            lifetimeMs = number;
        } else {
            // Also reached when ParseNumber refuses the value of --port or --lifetime-ms, since
            // the check is part of the condition.
            PrintUsage();
            return 2;
        }
        // Steps over the value that was just used.
        ++i;
    }
    if (options.TcpPort.empty()) {
        PrintUsage();
        return 2;
    }

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    DiscoveryResponder responder;
    std::string error;
    if (!responder.Open(options, error)) {
        std::fprintf(stderr, "discovery-responder: %s\n", error.c_str());
        return 1;
    }
    std::printf("discovery-responder listening on %s:%u\n", options.BindAddress.c_str(), responder.BoundPort());
    // Output to a pipe is buffered, so without the flush a program waiting for this line would not
    // see it while the loop runs.
    std::fflush(stdout);

    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    const std::uint32_t start = platform::TickCountMs();
    while (!stopSignal &&
           (lifetimeMs == 0 || platform::TickCountMs() - start < static_cast<std::uint32_t>(lifetimeMs))) {
        // The stop flag and the lifetime are looked at only between these calls. A negative result
        // ends the program, a positive one is logged, and zero just goes round again.
        const int served = responder.ServeOnce(100);
        if (served < 0) {
            std::fprintf(stderr, "discovery-responder: socket error\n");
            return 1;
        }
        if (served > 0)
            std::fprintf(stderr, "discovery-responder: answered request %d\n", responder.Answered());
    }
    return 0;
}

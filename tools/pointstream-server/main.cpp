// pointstream-server: a TCP server streaming packets of profiles in the point-stream wire format
// (docs/pointstream-protocol.md), from a synthetic scene or a point-cloud text file. Serves one client
// at a time and waits for the next one when a client leaves.
#include "SceneSource.h"
#include "pointstream/PacketBuilder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pointstream;

namespace
{

enum class EncoderPattern { Still, Forward, Backward, BackAndForth };

// Filled once by ParseOptions and then only read. For the limits and the deliberate disturbances,
// 0 means off. Points applies to the synthetic scene only, as a replayed file brings its own
// sizes.
struct Options {
    std::string Address = "127.0.0.1";
    int Port = 63333;
    double Rate = 100.0; // packets per second, 0 = as fast as possible
    std::string File;
    std::uint64_t Profiles = 0; // stop after this many profiles, 0 = never
    std::uint32_t PerPacket = 1;
    std::uint32_t Points = 4096;
    std::uint32_t IntensityWidth = 4;
    EncoderPattern Encoder = EncoderPattern::Forward;
    std::int32_t EncoderStep = 1;
    double CountsPerMm = 1.0;     // replay: encoder count = Y * this
    std::uint64_t CloseAfter = 0; // close each connection after this many packets
    std::uint32_t Garbage = 0;    // garbage bytes between packets
    bool GarbageOnly = false;     // send the garbage without the packets
    bool Silent = false;          // accept connections, send nothing
    bool RandomChunks = false;
    std::uint64_t SizeChangeAfter = 0; // from this packet on, N is halved
    std::uint64_t BadHeaderEvery = 0;  // every k-th packet claims N = 5000
    unsigned Seed = 1;
};

// The values in brackets repeat the initial values in Options, so change both together.
void Usage()
{
    std::fprintf(stderr, "usage: pointstream-server [options]\n"
                         "  --address A            listen address (127.0.0.1)\n"
                         "  --port P               listen port (63333; 0 picks a free one)\n"
                         "  --rate R               packets per second (100; 0 = unpaced)\n"
                         "  --file F               replay a point-cloud text file (X Y Z [I] per line)\n"
                         "  --profiles N           stop after N profiles\n"
                         "  --per-packet B         profiles per packet (1)\n"
                         "  --points N             points per profile of the synthetic scene (4096)\n"
                         "  --intensity-width W    bytes per intensity on the wire (4)\n"
                         "  --encoder still|forward|backward|backforth   encoder pattern (forward)\n"
                         "  --encoder-step S       counts per packet (1)\n"
                         "  --counts-per-mm C      replay: encoder count = Y * C (1)\n"
                         "faults:\n"
                         "  --close-after K        close each connection after K packets\n"
                         "  --garbage G            G random bytes between packets\n"
                         "  --garbage-only         send only the garbage of --garbage, no packets\n"
                         "  --silent               accept connections and send nothing\n"
                         "  --random-chunks        split writes into random chunk sizes\n"
                         "  --size-change-after K  halve N from packet K on\n"
                         "  --bad-header-every K   every K-th packet claims N = 5000\n"
                         "  --seed S               random seed (1)\n");
}

// strtoull accepts "-1" and wraps it to the largest value without an error, hence the separate
// look at the first character. value is left untouched on failure.
bool ParseUnsigned(const char *text, std::uint64_t &value)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    value = parsed;
    return true;
}

// Switches without a value are handled first and skip the rest of the loop; the other options
// consume the next argument. A repeated option overrides the earlier one. False also stands for
// --help, so main prints the usage in either case.
bool ParseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--random-chunks") {
            options.RandomChunks = true;
            continue;
        }
        if (name == "--garbage-only") {
            options.GarbageOnly = true;
            continue;
        }
        if (name == "--silent") {
            options.Silent = true;
            continue;
        }
        if (name == "--help" || name == "-h" || i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        std::uint64_t number = 0;
        // Checks the limit before the cast, so each max must fit the type of its target. A refused
        // value leaves the target unchanged. The reference has to be stripped because decltype of
        // an auto & parameter is a reference type.
        auto unsignedValue = [&](auto &target, std::uint64_t max) {
            if (!ParseUnsigned(value, number) || number > max)
                return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(number);
            return true;
        };
        bool ok = true;
        if (name == "--address")
            options.Address = value;
        else if (name == "--port")
            ok = unsignedValue(options.Port, 65535);
        else if (name == "--rate") {
            char *end = nullptr;
            options.Rate = std::strtod(value, &end);
            // The comparison also refuses "nan", for which >= 0 is false.
            ok = end != value && *end == '\0' && options.Rate >= 0;
        } else if (name == "--file")
            options.File = value;
        else if (name == "--profiles")
            ok = unsignedValue(options.Profiles, UINT64_MAX);
        else if (name == "--per-packet")
            ok = unsignedValue(options.PerPacket, 1000);
        else if (name == "--points")
            ok = unsignedValue(options.Points, 1000000);
        else if (name == "--intensity-width")
            ok = unsignedValue(options.IntensityWidth, 64);
        else if (name == "--encoder-step") {
            // Parsed as signed: a negative step is allowed and turns the direction of the pattern
            // round.
            char *end = nullptr;
            const long step = std::strtol(value, &end, 10);
            ok = end != value && *end == '\0';
            options.EncoderStep = static_cast<std::int32_t>(step);
        } else if (name == "--counts-per-mm") {
            char *end = nullptr;
            options.CountsPerMm = std::strtod(value, &end);
            ok = end != value && *end == '\0';
        } else if (name == "--encoder") {
            const std::string pattern = value;
            if (pattern == "still")
                options.Encoder = EncoderPattern::Still;
            else if (pattern == "forward")
                options.Encoder = EncoderPattern::Forward;
            else if (pattern == "backward")
                options.Encoder = EncoderPattern::Backward;
            else if (pattern == "backforth")
                options.Encoder = EncoderPattern::BackAndForth;
            else
                ok = false;
        } else if (name == "--close-after")
            ok = unsignedValue(options.CloseAfter, UINT64_MAX);
        else if (name == "--garbage")
            ok = unsignedValue(options.Garbage, 1 << 20);
        else if (name == "--size-change-after")
            ok = unsignedValue(options.SizeChangeAfter, UINT64_MAX);
        else if (name == "--bad-header-every")
            ok = unsignedValue(options.BadHeaderEvery, UINT64_MAX);
        else if (name == "--seed")
            ok = unsignedValue(options.Seed, UINT32_MAX);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "pointstream-server: bad option %s %s\n", name.c_str(), value);
            return false;
        }
    }
    // With zero garbage bytes Send would return at once without touching the socket, so the loop
    // in Serve could not notice that the client had left.
    if (options.GarbageOnly && options.Garbage == 0) {
        std::fprintf(stderr, "pointstream-server: --garbage-only needs --garbage G\n");
        return false;
    }
    return true;
}

// Derives the count from the packet number alone, so no encoder state is kept. The product is
// formed in 64 bits and then cut to the 32 bits of the result.
std::int32_t EncoderCount(const Options &options, std::uint64_t packet)
{
    const std::int64_t step = options.EncoderStep;
    switch (options.Encoder) {
    case EncoderPattern::Still:
        return 0;
    case EncoderPattern::Forward:
        return static_cast<std::int32_t>(step * static_cast<std::int64_t>(packet));
    case EncoderPattern::Backward:
        return static_cast<std::int32_t>(-step * static_cast<std::int64_t>(packet));
    case EncoderPattern::BackAndForth: {
        // A triangle of 400 packets: with step 2, packet 100 gives 200, packet 200 the peak of
        // 400, packet 300 again 200, and packet 400 starts over at 0.
        const std::int64_t phase = static_cast<std::int64_t>(packet % 400);
        return static_cast<std::int32_t>(step * (phase < 200 ? phase : 400 - phase));
    }
    }
    return 0;
}

// Builds and sends the packets for one client after another. Packet number, profile count, file
// position and random generator belong to the whole run, so a new client continues where the last
// one stopped. Load has to succeed before the first Serve.
class Streamer
{
public:
    explicit Streamer(const Options &streamOptions) : options(streamOptions), random(streamOptions.Seed) {}

    bool Load(std::string &error)
    {
        // Without a file fileProfiles stays empty, and that is how BuildPacket recognises the
        // synthetic scene.
        if (options.File.empty())
            return true;
        return LoadPointCloudProfiles(options.File, MaxPointsPerProfile, fileProfiles, error);
    }

    // Serves one connection; returns false when the profile budget is used up.
    bool Serve(int client)
    {
        if (options.Silent)
            return WaitUntilClosed(client);
        std::uint64_t sentOnConnection = 0;
        // Deadlines advance by a fixed period instead of being taken from the current time, so the
        // time spent sending does not slow the rate. At 100 packets per second, a packet that
        // takes 3 ms is followed by a wait of about 7 ms.
        auto next = std::chrono::steady_clock::now();
        const auto period =
            options.Rate > 0 ? std::chrono::duration<double>(1.0 / options.Rate) : std::chrono::duration<double>(0);
        for (;;) {
            // Checked between packets, so whole packets are always sent: a budget of 10 with 4
            // profiles per packet ends after 3 packets and 12 profiles.
            if (options.Profiles != 0 && profilesSent >= options.Profiles)
                return false;
            if (options.CloseAfter != 0 && sentOnConnection >= options.CloseAfter)
                return true;
            if (options.GarbageOnly) {
                // Garbage rounds count towards CloseAfter and are paced like packets, but add
                // nothing to profilesSent, so a profile budget does not end this mode.
                if (!SendGarbage(client))
                    return true;
            } else {
                BuildPacket();
                // Goes out ahead of the packet, except before the very first one of the run. A
                // later client therefore gets garbage first.
                if (options.Garbage > 0 && packetsSent > 0 && !SendGarbage(client))
                    return true;
                if (!Send(client, builder.Bytes().data(), builder.Bytes().size()))
                    return true;
                profilesSent += options.PerPacket;
            }
            // Reached only after everything was sent. If the client leaves in the middle, the
            // number is not used up and the next client's packet carries it.
            ++packetsSent;
            ++sentOnConnection;
            if (options.Rate > 0) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        }
    }

private:
    // The client never sends, so a read returns only when it leaves.
    static bool WaitUntilClosed(int client)
    {
        for (;;) {
            char byte;
            const ssize_t got = ::recv(client, &byte, 1, 0);
            // Zero is an orderly close and an error other than EINTR a broken connection. Both
            // return true, so main goes on to the next client.
            if (got == 0 || (got < 0 && errno != EINTR))
                return true;
        }
    }

    bool SendGarbage(int client)
    {
        // The buffer is kept between calls. The generator is shared with the random chunk sizes in
        // Send, so turning those on changes the garbage bytes for the same seed.
        garbage.resize(options.Garbage);
        for (auto &byte : garbage)
            byte = static_cast<std::uint8_t>(random() & 0xFF);
        return Send(client, garbage.data(), garbage.size());
    }

    void BuildPacket()
    {
        const std::uint64_t index = packetsSent;
        std::uint32_t points = options.Points;
        std::int32_t encoder = EncoderCount(options, index);
        if (!fileProfiles.empty()) {
            // A packet has a single point count, so the longest of its profiles decides: lengths 3
            // and 5 give 5. The modulo lets a packet run past the end of the file and start again
            // at its beginning.
            points = 0;
            for (std::uint32_t k = 0; k < options.PerPacket; ++k)
                points = std::max<std::uint32_t>(points, fileProfiles[(fileIndex + k) % fileProfiles.size()].X.size());
            // Read before the loop below moves fileIndex on, so the count belongs to the first
            // profile of the packet.
            encoder = static_cast<std::int32_t>(std::lround(fileProfiles[fileIndex].Travel * options.CountsPerMm));
        }
        // The index starts at 0 and is not reset for a new client. Halving turns 4096 into 2048,
        // and the lower limit of 1 prevents an empty profile.
        if (options.SizeChangeAfter != 0 && index >= options.SizeChangeAfter)
            points = std::max<std::uint32_t>(1, points / 2);
        // The sizes have to be settled by now, since each SetProfile call below supplies arrays of
        // exactly this many points. The packet number is cut to 32 bits.
        builder.Begin(points, options.PerPacket, options.IntensityWidth, static_cast<std::uint32_t>(index), encoder);
        for (std::uint32_t k = 0; k < options.PerPacket; ++k) {
            if (!fileProfiles.empty()) {
                const ProfilePoints &source = fileProfiles[fileIndex];
                fileIndex = (fileIndex + 1) % fileProfiles.size();
                // Works on a copy, because the resizing pads short profiles with zeros and cuts
                // long ones after a size change, while the loaded profile must keep its length for
                // the next pass.
                profile = source;
                profile.X.resize(points, 0.0);
                profile.Z.resize(points, 0.0);
                profile.Intensity.resize(points, 0);
            } else {
                // Numbers profiles through the packets: with 4 per packet, packet 3 takes scenes
                // 12 to 15.
                SyntheticProfile(points, index * options.PerPacket + k, profile);
            }
            builder.SetProfile(k, profile.X.data(), profile.Z.data(), profile.Intensity.data());
        }
        // With K = 5 this hits the packets numbered 4, 9, 14 and so on. Done last, over the count
        // given to Begin, so the claimed 4096 + 904 = 5000 does not match the points in the
        // packet.
        if (options.BadHeaderEvery != 0 && (index + 1) % options.BadHeaderEvery == 0)
            builder.SetWord(Packet[PointsWord], MaxPointsPerProfile + 904);
    }

    // Repeats until all bytes are handed over, because send may take fewer than asked. False means
    // that the connection is gone; a size of 0 succeeds without a call.
    bool Send(int client, const std::uint8_t *data, std::size_t size)
    {
        while (size > 0) {
            std::size_t chunk = size;
            // Draws a size from 1 to 8192, limited to what is left, so the receiver has to cope
            // with packets split anywhere.
            if (options.RandomChunks)
                chunk = std::min<std::size_t>(size, 1 + random() % 8192);
            // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the
            // server instead of returning an error.
            const ssize_t sent = ::send(client, data, chunk, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // A reference, not a copy: the Options object in main has to outlive the streamer.
    const Options &options;
    std::mt19937 random;
    PacketBuilder builder;
    ProfilePoints profile;
    std::vector<ProfilePoints> fileProfiles;
    std::size_t fileIndex = 0;
    std::vector<std::uint8_t> garbage;
    std::uint64_t packetsSent = 0;
    std::uint64_t profilesSent = 0;
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    Streamer streamer(options);
    std::string error;
    // The file is read before the socket is opened, so an unusable file ends the program before
    // any client can connect.
    if (!streamer.Load(error)) {
        std::fprintf(stderr, "pointstream-server: %s\n", error.c_str());
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.Port));
    // Takes numeric addresses only; a host name is refused here.
    if (inet_pton(AF_INET, options.Address.c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr, "pointstream-server: %s is no IPv4 address\n", options.Address.c_str());
        return 1;
    }
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        std::fprintf(stderr, "pointstream-server: cannot listen on %s:%d: %s\n", options.Address.c_str(), options.Port,
                     std::strerror(errno));
        return 1;
    }
    // Reads the bound address back, since for port 0 the system has picked the port. The line
    // printed below then names the real one.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("listening on %s:%u\n", options.Address.c_str(), ntohs(address.sin_port));
    // Makes the port visible at once to a program that reads it through a pipe.
    std::fflush(stdout);

    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            std::perror("pointstream-server: accept");
            return 1;
        }
        // Blocks for as long as this client is served; others wait in the listen queue. The client
        // socket is closed in either case, and false ends the server.
        const bool more = streamer.Serve(client);
        ::close(client);
        if (!more)
            break;
    }
    ::close(listener);
    return 0;
}

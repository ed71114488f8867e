// sl3d-sensor-sim: a simulated structured-light 3D sensor that speaks the libProfilink3D protocol.
#include "SimulatedSensor.h"

#include "devices/profilink3d/Profilink3D.h"
#include "devices/profilink3d/Profilink3DWire.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace sl3dsim;
using namespace pl3dwire;

namespace
{

std::atomic<bool> stopping{false};
// Shared by all connections, so the --drop-after limit counts requests to the sensor as a whole,
// not per client.
std::atomic<long> requestCount{0};
std::mutex logLock;
// Set in main before the first connection thread starts and not changed afterwards, which is why
// Log tests it without the lock. Null means no --log option was given.
FILE *logFile = nullptr;

void Log(const char *kind, const std::string &text)
{
    if (logFile == nullptr)
        return;
    // Connection threads log concurrently; the lock keeps the write and its flush together.
    std::lock_guard guard(logLock);
    std::fprintf(logFile, "%s %s\n", kind, text.c_str());
    // Flushed per line because --drop-after ends the process with _Exit, which need not write out
    // buffered output.
    std::fflush(logFile);
}

// Passed to Command as a callback, so a long command can ask about its client without reading from
// the stream.
bool PeerGone(int fd)
{
    char byte;
    // MSG_PEEK leaves any byte in place for the next RecvAll in Serve, and MSG_DONTWAIT returns at
    // once. A result of 0 means the peer closed its side; EAGAIN only means nothing has arrived,
    // so the client still counts as present.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Sends the header, then the payload if there is one. False tells Serve to close the connection,
// either because sending failed or because a truncated answer was sent on purpose.
bool SendAnswer(int fd, std::uint16_t op, const Answer &a, const std::string &malformed)
{
    AnswerHeader header{};
    std::memcpy(header.magic, AnswerMagic, 4);
    header.op = op;
    header.code = a.code;
    header.length = static_cast<std::uint32_t>(a.Size());
    std::size_t send = a.Size();
    // Corruption is limited to OpRead, so the other operations still answer normally while a
    // --malformed test runs.
    if (op == OpRead && !malformed.empty()) {
        if (malformed == "magic")
            header.magic[0] = 'X';
        else if (malformed == "code")
            header.code = 7;
        else if (malformed == "length")
            header.length = 0x7fffffff; // far beyond any buffer; the bytes never come
        else if (malformed == "truncate")
            send = a.Size() / 2;
    }
    if (SendAll(fd, &header, sizeof(header), -1) != IoResult::Ok)
        return false;
    if (send > 0 && SendAll(fd, a.Data(), send, -1) != IoResult::Ok)
        return false;
    return malformed != "truncate" || op != OpRead; // a truncated answer ends the connection
}

// Runs on its own thread for one connection and owns fd: each break leads to the close at the end.
// Requests are handled strictly one after another, so a slow command holds up later requests on
// this connection only.
void Serve(int fd, SimulatedSensor &sensor)
{
    const SimOptions &options = sensor.Options();
    std::string payload;
    for (;;) {
        RequestHeader request{};
        if (RecvAll(fd, &request, sizeof(request), -1) != IoResult::Ok)
            break;
        // The length is checked before the resize below, so a bad header can't trigger an
        // allocation above MaxRequestPayload.
        if (std::memcmp(request.magic, RequestMagic, 4) != 0 || request.length > MaxRequestPayload)
            break; // not our protocol: drop the client
        payload.resize(request.length);
        if (request.length > 0 && RecvAll(fd, payload.data(), request.length, -1) != IoResult::Ok)
            break;
        // The increment hands every request its own number, even with several connections. With
        // --drop-after 3, requests 1 to 3 pass and number 4 ends the process; with 0 the first one
        // does.
        const long number = ++requestCount;
        if (options.dropAfter >= 0 && number > options.dropAfter) {
            std::fprintf(stderr, "sl3d-sensor-sim: dropping every connection\n");
            std::fflush(stderr);
            std::_Exit(0); // the sensor vanishes: every socket closes at once
        }
        std::uint32_t number32 = 0;
        std::string text;
        // These four operations start with a 4-byte number in host byte order, followed by text. A
        // 10-byte payload thus gives the number and 6 characters. OpWrite carries the number too,
        // but Command doesn't get it.
        if (request.op == OpRead || request.op == OpWrite || request.op == OpCloud || request.op == OpImage) {
            // Fewer than 4 bytes would make the memcpy read past the payload and substr throw.
            // Exactly 4 is valid and gives empty text.
            if (payload.size() < 4)
                break;
            std::memcpy(&number32, payload.data(), 4);
            text = payload.substr(4);
        } else {
            text = payload;
        }
        const char *kinds[] = {"?", "HELLO", "STATUS", "READ", "WRITE", "CLOUD", "IMAGE"};
        Log(request.op <= OpImage ? kinds[request.op] : "?", text);
        // rfind with position 0 is a prefix test: "Set" matches "SetX" but not "GetSet". The sleep
        // comes before any call into the sensor, so other connections are still answered
        // meanwhile.
        if (options.slowMs > 0 && (options.slowMatch.empty() || text.rfind(options.slowMatch, 0) == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(options.slowMs));

        Answer a;
        switch (request.op) {
        case OpHello:
            if (text != HelloText)
                a.code = PL3D_ERR_UNKNOWN_COMMAND;
            else
                a.text = "SL3D simulated sensor";
            break;
        case OpStatus: {
            const std::int32_t word = sensor.StatusWord();
            // The explicit length matters: the word is binary and may contain zero bytes, which
            // would end a C string early.
            a.text.assign(reinterpret_cast<const char *>(&word), 4);
            break;
        }
        case OpRead:
            a = sensor.Query(text, number32);
            break;
        case OpWrite:
            a = sensor.Command(text, stopping, PeerGone, fd);
            break;
        case OpCloud:
            a = sensor.PointCloud(number32);
            break;
        case OpImage:
            a = sensor.CameraImage(number32);
            break;
        default:
            a.code = PL3D_ERR_UNKNOWN_COMMAND;
        }
        if (!SendAnswer(fd, request.op, a, options.malformed))
            break;
    }
    ::close(fd);
}

void Usage()
{
    // The defaults in parentheses repeat those in SimOptions; change both together.
    std::fprintf(stderr, "usage: sl3d-sensor-sim [options]\n"
                         "  --address A            listen address (127.0.0.2)\n"
                         "  --port P               TCP port (32001; 0 picks a free one)\n"
                         "  --database S           loaded | missing | invalid (loaded)\n"
                         "  --download-ms N        duration of the database download (3000)\n"
                         "  --download-result S    loaded | missing | invalid | unloaded (loaded)\n"
                         "  --download-stall-at P  download progress stops at P percent\n"
                         "  --grid WxH             point-cloud grid (1280x1024)\n"
                         "  --descriptor F         serve file F as the user descriptor\n"
                         "  --factory-descriptor F serve file F as the factory descriptor\n"
                         "  --refuse TEXT          refuse commands starting with TEXT\n"
                         "  --slow-ms N            delay answers by N ms\n"
                         "  --slow-match TEXT      delay only requests starting with TEXT\n"
                         "  --malformed K          corrupt query answers: magic | length | truncate | code\n"
                         "  --drop-after N         vanish after N requests\n"
                         "  --log F                append one line per request to F\n");
}

// Accepts text only if all of it is a decimal number within lo..hi. value is written even on
// failure, so callers must check the result first.
bool ParseInt(const char *text, long lo, long hi, long &value)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    value = std::strtol(text, &end, 10);
    // end == text catches empty or non-numeric input, and the '\0' test catches trailing
    // characters, as in "12ms".
    return errno == 0 && end != text && *end == '\0' && value >= lo && value <= hi;
}

// Options come in key/value pairs, and a repeated option overwrites the earlier value. On false, o
// may be partly filled; main then prints the usage and returns 2.
bool ParseOptions(int argc, char **argv, SimOptions &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h")
            return false;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value for %s\n", key.c_str());
            return false;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--".
        const char *value = argv[++i];
        long n = 0;
        bool ok = true;
        if (key == "--address")
            o.address = value;
        else if (key == "--port")
            ok = ParseInt(value, 0, 65535, n), o.port = static_cast<int>(n);
        else if (key == "--database")
            o.database = value, ok = o.database == "loaded" || o.database == "missing" || o.database == "invalid";
        else if (key == "--download-ms")
            ok = ParseInt(value, 0, 3600000, n), o.downloadMs = static_cast<int>(n);
        else if (key == "--download-result")
            o.downloadResult = value, ok = o.downloadResult == "loaded" || o.downloadResult == "missing" ||
                                           o.downloadResult == "invalid" || o.downloadResult == "unloaded";
        else if (key == "--download-stall-at")
            ok = ParseInt(value, 0, 100, n), o.downloadStallAt = static_cast<int>(n);
        else if (key == "--grid") {
            long w = 0, h = 0;
            const std::string text = value;
            // Splits at the first 'x': "1280x1024" gives 1280 and 1024, while "10x20x30" fails
            // because "20x30" isn't a whole number. The product limit bounds the point count: the
            // default grid has 1,310,720 points.
            const auto x = text.find('x');
            ok = x != std::string::npos && ParseInt(text.substr(0, x).c_str(), 1, 100000, w) &&
                 ParseInt(text.substr(x + 1).c_str(), 1, 100000, h) && w * h <= 80000000;
            o.width = static_cast<int>(w), o.height = static_cast<int>(h);
        } else if (key == "--descriptor")
            o.descriptorFile = value;
        else if (key == "--factory-descriptor")
            o.factoryFile = value;
        else if (key == "--refuse")
            o.refuse = value;
        else if (key == "--slow-ms")
            ok = ParseInt(value, 0, 600000, n), o.slowMs = static_cast<int>(n);
        else if (key == "--slow-match")
            o.slowMatch = value;
        else if (key == "--malformed")
            o.malformed = value, ok = o.malformed == "magic" || o.malformed == "length" || o.malformed == "truncate" ||
                                      o.malformed == "code";
        else if (key == "--drop-after")
            ok = ParseInt(value, 0, 1000000000, n), o.dropAfter = n;
        else if (key == "--log")
            o.logFile = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "bad value for %s: %s\n", key.c_str(), value);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SimOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    QCoreApplication application(argc, argv); // image plug-ins for PNG and JPEG pictures
    ::signal(SIGPIPE, SIG_IGN);
    if (!options.logFile.empty()) {
        logFile = std::fopen(options.logFile.c_str(), "a");
        if (logFile == nullptr) {
            std::fprintf(stderr, "cannot open log %s\n", options.logFile.c_str());
            return 1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // inet_pton takes only dotted numeric IPv4 addresses, so a host name such as "localhost" is
    // refused.
    if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "bad address %s\n", options.address.c_str());
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(listener, 16) != 0) {
        std::perror("sl3d-sensor-sim: bind/listen");
        return 1;
    }
    // Reads back the bound address, so that with --port 0 the line printed below shows the port
    // the system picked.
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    SimulatedSensor sensor(options);
    std::printf("LISTENING %s:%u\n", options.address.c_str(), ntohs(addr.sin_port));
    // stdout is usually fully buffered when piped, so without the flush a script waiting for this
    // line could wait forever.
    std::fflush(stdout);

    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Asks for a 4 MiB send buffer (4 << 20 = 4,194,304 bytes); the system may grant less.
        const int sendBuffer = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
        // fd is captured by value because the next pass has its own. The sensor is shared by
        // reference, so its state carries over from one connection to the next.
        std::thread([fd, &sensor] { Serve(fd, sensor); }).detach();
    }
    stopping = true;
    return 0;
}

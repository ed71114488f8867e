/*
 * Serves the simulated sensor over TCP: Bind claims the port, Run accepts clients, and each client
 * gets a detached thread in Serve. Serve is a single loop that waits until data arrives or the
 * next profile is due, answers the complete requests, then sends the profiles whose time has come.
 * Because one thread does all the sending on a connection, answers and profiles never mix inside a
 * frame. Settings and encoder come from the shared SensorState, while counters, profile numbers
 * and fault progress belong to the connection. Bind must succeed before Run is called.
 */
#include "SimServer.h"

#include "ProfileGenerator.h"
#include "devices/profilink/ProfilinkWire.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

namespace profilesim
{

namespace wire = profilink::wire;
using Clock = std::chrono::steady_clock;

namespace
{

// send may take only part of the bytes, so this loops until all are handed over. MSG_NOSIGNAL
// turns a closed peer into an error return instead of SIGPIPE. The accepted sockets are blocking,
// so a client that stops reading holds its thread here.
bool SendAll(int fd, const char *bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Answers carry the request id of the question so the client can match them. The payload is not
// tried once the header has failed.
bool SendFrame(int fd, wire::Type type, std::uint32_t requestId, const char *payload, std::size_t length)
{
    const wire::FrameHeader header = wire::MakeHeader(type, requestId, static_cast<std::uint32_t>(length));
    return SendAll(fd, reinterpret_cast<const char *>(&header), sizeof(header)) && SendAll(fd, payload, length);
}

// Largest request a client may send: a command of MaxWriteLength bytes.
constexpr std::size_t MaxRequestFrame = sizeof(wire::FrameHeader) + wire::MaxWriteLength;

} // namespace

// Keeps references only, so the options, the model and the state must outlive the server and its
// connection threads.
SimServer::SimServer(const SimOptions &simOptions, const TriangulationModel &sensorModel, SensorState &sensorState)
    : options(simOptions), model(sensorModel), state(sensorState)
{
}

bool SimServer::Bind(std::string &error)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Has to be set before bind; it lets a restarted simulator take the port while old connections
    // are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    ::inet_pton(AF_INET, options.address.c_str(), &address.sin_addr);
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        error = "cannot bind " + options.address + ":" + std::to_string(options.port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t size = sizeof(address);
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &size);
    // With port 0 in the options the system chose the port, so the real one is read back for
    // BoundPort.
    boundPort = ntohs(address.sin_port);
    return true;
}

void SimServer::Run()
{
    // A bound socket that does not listen refuses connections, as a sensor that is still booting.
    if (options.refuseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(options.refuseMs));
    ::listen(listenFd, 8);
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal, or a client that gave up before it was accepted, is no reason to stop;
            // other errors end Run.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::cerr << "profile-sensor-sim: accept failed: " << std::strerror(errno) << "\n";
            return;
        }
        std::thread([this, fd] { Serve(fd); }).detach();
    }
}

void SimServer::Serve(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ProfileGenerator generator(options, model);
    // Room for two of the largest requests. What stays after a turn is less than one request, so
    // recv always gets a length above zero; with zero it would return 0, which is read below as a
    // closed connection.
    std::vector<char> input(MaxRequestFrame * 2);
    std::size_t held = 0;
    long profilesSent = 0;
    long profilesSkipped = 0;
    std::uint16_t profileNumber = 0;
    long malformedSent = 0;
    bool stalled = false;
    auto nextDue = Clock::now();
    std::string answer;

    for (;;) {
        // Sets the period for this whole turn, so a rate changed by a request below spaces the
        // profiles from the next turn on.
        const SensorSettings settings = state.Snapshot();
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.Rate()));
        auto now = Clock::now();
        // An overdue profile gives a wait of zero. The cap of 50 ms keeps the nanosecond field
        // below one second and lets settings changed by another connection take effect soon.
        const auto wait = std::min<Clock::duration>(std::max<Clock::duration>(nextDue - now, Clock::duration::zero()),
                                                    std::chrono::milliseconds(50));
        pollfd readable{fd, POLLIN, 0};
        const timespec timeout{0,
                               static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count())};
        const int ready = ::ppoll(&readable, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            const ssize_t got = ::recv(fd, input.data() + held, input.size() - held, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (got > 0)
                held += static_cast<std::size_t>(got);
            // Handle every complete request; a frame that is not ours ends the connection.
            std::size_t used = 0;
            bool broken = false;
            while (held - used >= sizeof(wire::FrameHeader)) {
                wire::FrameHeader header;
                std::memcpy(&header, input.data() + used, sizeof(header));
                // The length is checked before waiting for the payload, since a longer frame might
                // never fit into the buffer.
                if (header.magic != wire::Magic || header.payloadLength > wire::MaxWriteLength) {
                    broken = true;
                    break;
                }
                // The rest of this request is still on its way; its start is kept for the next
                // recv.
                if (held - used < sizeof(header) + header.payloadLength)
                    break;
                const char *payload = input.data() + used + sizeof(header);
                bool sent = true;
                switch (header.type) {
                case wire::WriteData:
                    state.HandleWrite(payload, header.payloadLength);
                    break;
                case wire::ReadProperty: {
                    const int code = state.ReadProperty(std::string_view(payload, header.payloadLength), answer);
                    // The reply is a 32-bit result code followed directly by the answer text.
                    std::string reply(sizeof(std::int32_t), '\0');
                    const std::int32_t code32 = code;
                    std::memcpy(reply.data(), &code32, sizeof(code32));
                    reply += answer;
                    sent = SendFrame(fd, wire::PropertyValue, header.requestId, reply.data(), reply.size());
                    break;
                }
                case wire::GetInfo:
                    sent = SendFrame(fd, wire::InfoText, header.requestId, state.InfoText().data(),
                                     state.InfoText().size());
                    break;
                case wire::GetLinDat:
                    sent = SendFrame(fd, wire::LinDat, header.requestId, state.LinDatAnswer().data(),
                                     state.LinDatAnswer().size());
                    break;
                default:
                    broken = true;
                    break;
                }
                if (!sent)
                    broken = true;
                if (broken)
                    break;
                used += sizeof(header) + header.payloadLength;
            }
            if (broken)
                break;
            // Moves the unfinished request to the front; the ranges may overlap, hence memmove.
            std::memmove(input.data(), input.data() + used, held - used);
            held -= used;
        }

        // Profiles that are due, with the settings as the commands just handled left them; after a long
        // hold-up the sensor does not catch up, it goes on.
        const SensorSettings current = state.Snapshot();
        now = Clock::now();
        // A smaller delay is made up: 10 ms late at 500 Hz, with a period of 2 ms, sends six
        // profiles in a row.
        if (now - nextDue > std::chrono::milliseconds(200))
            nextDue = now;
        bool failed = false;
        for (int burst = 0; burst < 8 && now >= nextDue; ++burst) { // then requests get their turn
            nextDue += period;
            // Malformed frames count towards N but use no encoder step and no profile number. With
            // N = 3 two good frames go out, then a malformed one.
            if (options.badFrameEvery > 0 && (profilesSent + malformedSent + 1) % options.badFrameEvery == 0) {
                const auto &bad = generator.BuildMalformed(malformedSent++);
                failed = !SendAll(fd, bad.data(), bad.size());
            } else {
                std::int64_t travel = 0;
                const std::uint32_t encoder = state.NextEncoder(travel);
                const auto &good = generator.Build(current, encoder, travel, profileNumber++);
                failed = !SendAll(fd, good.data(), good.size());
                ++profilesSent;
                // With skipEvery 100 and skipRun 2, numbers 0 to 99 are sent and the next is 102.
                // Encoder and due time move along, so the client sees a gap in all three.
                if (options.skipEvery > 0 && profilesSent % options.skipEvery == 0) {
                    // Made in their time, lost before they left the sensor.
                    for (long k = 0;
                         k < options.skipRun && (options.skipTotal == 0 || profilesSkipped < options.skipTotal);
                         ++k, ++profilesSkipped, ++profileNumber, nextDue += period)
                        state.NextEncoder(travel);
                }
            }
            if (failed)
                break;
            if (options.garbageAfter > 0 && profilesSent == options.garbageAfter) {
                const std::string garbage(sizeof(wire::FrameHeader), '\xEE');
                failed = !SendAll(fd, garbage.data(), garbage.size());
            }
            if (failed || (options.dropAfter > 0 && profilesSent >= options.dropAfter))
                break;
            // Sleeping here also leaves requests unanswered. The due time restarts afterwards so
            // the missed profiles are not sent, and the flag limits the stall to one per
            // connection.
            if (!stalled && options.stallAfter > 0 && profilesSent >= options.stallAfter) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(options.stallMs));
                nextDue = Clock::now();
                break;
            }
        }
        // The same test again, because the break above leaves only the burst loop.
        if (failed || (options.dropAfter > 0 && profilesSent >= options.dropAfter))
            break;
    }
    ::close(fd);
}

} // namespace profilesim

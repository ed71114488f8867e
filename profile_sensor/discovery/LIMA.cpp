/*
 * Searches for devices over UDP in two calls: StartSocket() binds one broadcast socket per usable
 * local address, then Scan() sends the request from each of them, collects the replies and parses
 * them. Collection only appends raw bytes to Received and end offsets to datagramEnds;
 * ParseReplies() later cuts the datagrams apart again, so both must be filled and cleared
 * together. Everything runs on the calling thread, and Pump() handles messages between the steps,
 * so user interface handlers can run in the middle of a search. Without a socket Scan() returns
 * false.
 */
#include "profile_sensor/discovery/LIMA.h"

#include "platform/DebugOutput.h"
#include "platform/Tick.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int InvalidSocket = -1;
// The reply wait is cut into slices so pending messages are handled while it lasts.
constexpr int WaitSliceMs = 50;

void TraceErrno(const char *what)
{
    platform::DebugTrace(std::string(what) + std::to_string(errno));
}

// Unsigned subtraction stays right when the 32-bit counter wraps: from 0xFFFFFFF0 to 0x00000010
// gives 32.
std::uint32_t ElapsedMs(std::uint32_t since)
{
    return platform::TickCountMs() - since;
}
} // namespace

CLIMA::CLIMA(structDiscoveryOptions searchOptions) : options(std::move(searchOptions))
{
    // The array has no initialiser and CloseSockets() walks all its slots, so an unset slot could
    // close an unrelated descriptor.
    std::fill(std::begin(Sockets), std::end(Sockets), InvalidSocket);
}

CLIMA::~CLIMA()
{
    CloseSockets();
}

void CLIMA::CloseSockets()
{
    for (int &socket : Sockets) {
        if (socket != InvalidSocket)
            ::close(socket);
        socket = InvalidSocket;
    }
    SocketCount = 0;
}

void CLIMA::ReportProgress(int percent)
{
    if (Progress)
        Progress(percent);
}

void CLIMA::Pump(unsigned milliseconds)
{
    if (HandleMessages)
        HandleMessages(milliseconds);
}

bool CLIMA::StartSocket()
{
    // Sockets of an earlier start still hold the local port, and binding the same address again
    // would fail.
    CloseSockets();
    ReportProgress(10);
    std::vector<structLocalIPv4> rows;
    if (options.InterfaceAddresses) {
        for (const std::string &text : *options.InterfaceAddresses) {
            structLocalIPv4 row;
            row.InterfaceName = text;
            // A text that is no address is skipped like an interface that cannot be queried.
            row.Up = inet_pton(AF_INET, text.c_str(), &row.Address) == 1;
            rows.push_back(row);
        }
    } else {
        rows = ReadLocalIPv4Interfaces();
    }
    ReportProgress(30);

    std::vector<std::uint32_t> bound;
    const std::size_t count = rows.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Four rows report 30, 35, 40 and 45, and 50 follows after the loop. With no rows the body
        // does not run, so count is never zero in the division.
        ReportProgress(30 + static_cast<int>(20 * i / count));
        Pump(0);
        const structLocalIPv4 &row = rows[i];
        // An interface that is down cannot carry the broadcast; its send would fail the whole search.
        if (row.Address == 0 || !row.Up || row.Loopback)
            continue;
        // The same address listed twice could not be bound twice to a fixed port, and that failure
        // would end the search. Addresses beyond MaxSockets are passed over without an error.
        if (SocketCount >= MaxSockets || std::find(bound.begin(), bound.end(), row.Address) != bound.end())
            continue;
        if (!OpenSocket(row.Address))
            return false;
        bound.push_back(row.Address);
    }
    ReportProgress(50);
    return true;
}

bool CLIMA::OpenSocket(std::uint32_t address)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        TraceErrno("socket() failed with error code : ");
        return false;
    }
    const int enable = 1;
    // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
    if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable) != 0) {
        ::close(socket);
        platform::DebugTrace("setsockopt failed\n");
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(options.LocalPort);
    // Binding to the interface's own address makes it the source of the request, so a device
    // replies to that address and this socket.
    if (bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(socket);
        platform::DebugTrace("socket bind failed");
        platform::DebugTrace(IPv4ToText(address) + ":" + std::to_string(options.LocalPort) + " error " +
                             std::to_string(error));
        return false;
    }
    Sockets[SocketCount++] = socket;
    return true;
}

bool CLIMA::Scan()
{
    if (!SendRequests())
        return false;
    // Replies that arrive already wait in the sockets' own buffers, so clearing after the send
    // loses none.
    Received.clear();
    datagramEnds.clear();
    ReportProgress(70);
    Pump(0);
    if (!CollectReplies())
        return false;
    ReportProgress(80);
    Pump(0);
    ParseReplies();
    ReportProgress(100);
    Pump(options.FinalPauseMs);
    return true;
}

bool CLIMA::SendRequests()
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(options.TargetPort);
    if (inet_pton(AF_INET, options.TargetAddress.c_str(), &target.sin_addr) != 1) {
        platform::DebugTrace("invalid discovery target address " + options.TargetAddress);
        return false;
    }
    for (int i = 0; i < SocketCount; ++i) {
        const ssize_t sent = sendto(Sockets[i], discovery::RequestText.data(), discovery::RequestText.size(), 0,
                                    reinterpret_cast<const sockaddr *>(&target), sizeof target);
        if (sent != static_cast<ssize_t>(discovery::RequestText.size())) {
            TraceErrno("sendto() failed with error code : ");
            return false;
        }
    }
    return true;
}

bool CLIMA::CollectReplies()
{
    if (SocketCount == 0) {
        platform::DebugTrace("Error in connection or timeout\n");
        return false;
    }
    pollfd waits[MaxSockets];
    for (int i = 0; i < SocketCount; ++i)
        waits[i] = pollfd{Sockets[i], POLLIN, 0};

    const std::uint32_t collectionStart = platform::TickCountMs();
    int datagrams = 0;
    for (;;) {
        // Each round starts the reply wait afresh. With the default of 2000 ms, replies at 0 and
        // 1900 ms keep the collection open until about 3900 ms, which is why the total limits
        // below exist.
        const std::uint32_t waitStart = platform::TickCountMs();
        int ready = 0;
        for (;;) {
            const std::uint32_t waited = ElapsedMs(waitStart);
            if (waited >= static_cast<std::uint32_t>(options.ReplyWaitMs))
                break;
            // The last slice is cut to what is left: after 1980 of 2000 ms it is 20 ms, not 50.
            const int slice = std::min<int>(WaitSliceMs, options.ReplyWaitMs - static_cast<int>(waited));
            ready = poll(waits, SocketCount, slice);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                platform::DebugTrace("Error in connection or timeout\n");
                return false;
            }
            if (ready > 0)
                break;
            Pump(0);
        }
        if (ready == 0)
            return true; // a whole reply wait without a datagram ends the collection

        for (int i = 0; i < SocketCount; ++i) {
            // POLLERR is served too, because recv() fetches the pending error; left alone, it
            // would make every following poll() return at once.
            if ((waits[i].revents & (POLLIN | POLLERR)) == 0)
                continue;
            // One datagram is taken per ready socket and pass; others still queued make the next
            // poll() return immediately.
            char buffer[discovery::MaxReplyDatagram];
            // MSG_TRUNC returns the datagram's real length, so an oversized one is recognised.
            const ssize_t length = recv(waits[i].fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
            if (length < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                TraceErrno("recv() failed with error code : ");
                return false;
            }
            // Oversized datagrams count as well, so a stream of them still reaches MaxDatagrams
            // although Received does not grow.
            ++datagrams;
            if (static_cast<std::size_t>(length) > sizeof buffer) {
                platform::DebugTrace("discovery reply of " + std::to_string(length) + " bytes ignored");
                continue;
            }
            Received.insert(Received.end(), buffer, buffer + length);
            // Datagrams of 60 and 70 bytes leave the ends 60 and 130, which ParseReplies() reads
            // as the ranges 0 to 60 and 60 to 130.
            datagramEnds.push_back(Received.size());
        }
        // Checked after a full pass over the sockets, so Received may exceed its limit by the
        // datagrams of that last pass. Reaching a limit is a success: what has come is still
        // parsed.
        if (Received.size() >= options.MaxReceivedBytes || datagrams >= options.MaxDatagrams ||
            ElapsedMs(collectionStart) >= static_cast<std::uint32_t>(options.CollectTimeLimitMs)) {
            platform::DebugTrace("discovery reply collection stopped at its limit");
            return true;
        }
    }
}

void CLIMA::ParseReplies()
{
    const std::uint32_t parseStart = platform::TickCountMs();
    const auto withinTime = [&] {
        return ElapsedMs(parseStart) < static_cast<std::uint32_t>(options.ParseTimeLimitMs);
    };
    // Handed to the parser and called back during ParseDatagram(); its result says whether parsing
    // time is left. A new device is expected at the end of Devices().
    const auto onElement = [&](bool isNewDevice) {
        if (isNewDevice && DeviceFound)
            DeviceFound(parser.Devices().back());
        const long long counter = parser.ElementCount();
        // Moves from 80 to 100 over 5000 elements: 2500 give 90, and from 5000 on it stays at 100.
        ReportProgress(static_cast<int>(std::min(100LL, 80 + counter * 20 / 5000)));
        Pump(0);
        return withinTime();
    };
    std::size_t begin = 0;
    for (const std::size_t end : datagramEnds) {
        const std::string_view datagram(Received.data() + begin, end - begin);
        begin = end;
        const structReplyParseResult result = parser.ParseDatagram(datagram, onElement);
        if (!result.Reason.empty())
            platform::DebugTrace("discovery reply ignored: " + result.Reason);
        // Checked between datagrams too. Devices reported before the limit stay listed, and Scan()
        // still succeeds.
        if (result.Stopped || !withinTime()) {
            platform::DebugTrace("discovery reply parsing stopped at its time limit");
            return;
        }
    }
}

/*
 * Answers discovery requests on one UDP socket. Open() binds the socket and stores the texts of
 * the reply, ServeOnce() handles at most one datagram, and Start() runs ServeOnce() in a loop on a
 * worker thread. The socket number and the reply texts are plain members without a lock, so they
 * may change only while no worker runs: Open() begins with Stop(), and Stop() joins the worker
 * before it closes the socket.
 */
#include "profile_sensor/discovery/DiscoveryResponder.h"

#include "profile_sensor/discovery/DiscoveryProtocol.h"
#include "profile_sensor/discovery/LocalInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The request is 47 bytes; anything longer is read whole (and ignored) through this buffer.
constexpr std::size_t ReceiveBufferSize = 2048;
// The worker looks at the stop flag between two polls, so this is about the longest an idle worker
// keeps Stop() waiting.
constexpr int StopCheckMs = 100;
} // namespace

DiscoveryResponder::~DiscoveryResponder()
{
    Stop();
}

bool DiscoveryResponder::Open(const structResponderOptions &options, std::string &error)
{
    Stop();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.Port);
    if (inet_pton(AF_INET, options.BindAddress.c_str(), &local.sin_addr) != 1) {
        error = "invalid bind address " + options.BindAddress;
        return false;
    }
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int enable = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    // Makes the kernel attach the local address to each datagram; ServeOnce() reads it when no
    // DeviceAddress is given.
    setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &enable, sizeof enable);
    if (bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        error = "bind " + options.BindAddress + ":" + std::to_string(options.Port) + ": " + std::strerror(errno);
        ::close(socket);
        socket = -1;
        return false;
    }
    // With Port 0 the kernel chooses the port during bind, so the real one is read back.
    socklen_t length = sizeof local;
    getsockname(socket, reinterpret_cast<sockaddr *>(&local), &length);
    boundPort = ntohs(local.sin_port);
    deviceAddress = options.DeviceAddress;
    tcpPort = options.TcpPort;
    return true;
}

bool DiscoveryResponder::Start(const structResponderOptions &options, std::string &error)
{
    if (!Open(options, error))
        return false;
    // Cleared only after Open(), because Open() calls Stop(), which sets the flag; a worker
    // started with it set would end at once.
    stopRequested = false;
    worker = std::thread([this] {
        while (!stopRequested.load())
            if (ServeOnce(StopCheckMs) < 0)
                break;
    });
    return true;
}

void DiscoveryResponder::Stop()
{
    // Flag, join, close: closing first could leave the worker polling a descriptor number that the
    // process has already reused.
    stopRequested = true;
    if (worker.joinable())
        worker.join();
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    boundPort = 0;
}

int DiscoveryResponder::ServeOnce(int timeoutMs)
{
    if (socket < 0)
        return -1;
    pollfd wait{socket, POLLIN, 0};
    const int ready = poll(&wait, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    char buffer[ReceiveBufferSize];
    sockaddr_in sender{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec data{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Does not block even if the datagram is gone after poll() reported it, so timeoutMs still
    // holds.
    const ssize_t length = recvmsg(socket, &message, MSG_DONTWAIT);
    // These errors leave the socket usable and count as nothing received; any other returns -1,
    // which ends the worker's loop.
    if (length < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) ? 0 : -1;
    if ((message.msg_flags & MSG_TRUNC) ||
        !discovery::IsRequest(std::string_view(buffer, static_cast<std::size_t>(length))))
        return 0;

    std::string address = deviceAddress;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); address.empty() && header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(header), sizeof info);
            // ipi_spec_dst is the local address, whereas ipi_addr would be the broadcast address
            // for a broadcast request.
            address = IPv4ToText(info.ipi_spec_dst.s_addr);
        }
    const std::string reply = discovery::BuildReply(address, tcpPort);
    if (sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&sender),
               message.msg_namelen) != static_cast<ssize_t>(reply.size()))
        return 0; // the asker may be gone; keep serving
    ++answered;
    return 1;
}

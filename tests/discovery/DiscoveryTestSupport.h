#pragma once
// Helpers of the discovery tests. Everything here stays on loopback: nothing is broadcast.
#include "profile_sensor/discovery/LIMA.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// A search that asks the given loopback port directly, from 127.0.0.1, with short waits.
inline structDiscoveryOptions LoopbackOptions(std::uint16_t devicePort)
{
    structDiscoveryOptions options;
    options.InterfaceAddresses = std::vector<std::string>{"127.0.0.1"};
    options.LocalPort = 0;
    options.TargetAddress = "127.0.0.1";
    options.TargetPort = devicePort;
    options.ReplyWaitMs = 300;
    options.FinalPauseMs = 0;
    return options;
}

// A plain UDP socket on loopback that plays a device by hand: receives the request, sends chosen datagrams.
class UdpTestPeer
{
public:
    UdpTestPeer()
    {
        socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(socket, reinterpret_cast<sockaddr *>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~UdpTestPeer() { ::close(socket); }
    UdpTestPeer(const UdpTestPeer &) = delete;
    UdpTestPeer &operator=(const UdpTestPeer &) = delete;

    // Waits for one datagram; returns it and remembers its sender. Empty on time-out.
    std::string Receive(int timeoutMs)
    {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) <= 0)
            return {};
        char buffer[4096];
        socklen_t length = sizeof sender;
        const ssize_t received =
            recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &length);
        return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
    }
    bool SendToLastSender(std::string_view datagram)
    {
        return sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&sender),
                      sizeof sender) == static_cast<ssize_t>(datagram.size());
    }
    std::uint16_t Port() const { return port; }

private:
    int socket = -1;
    std::uint16_t port = 0;
    sockaddr_in sender{};
};

#pragma once
// The device side of discovery: answers the request on a UDP port with one reply element naming a
// device's address and TCP port. Simulated devices embed it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct structResponderOptions {
    // Loopback by default; a device that must be found by a broadcast binds "0.0.0.0" (inside a
    // network namespace of its own when it is a test or a simulator).
    std::string BindAddress = "127.0.0.1";
    std::uint16_t Port = 32003; // 0: any free port (see BoundPort)
    // IPADDR of the reply; empty: the local address on which the request arrived, so a device bound to
    // every interface names the address the searcher can reach.
    std::string DeviceAddress;
    std::string TcpPort; // TCP_PORT of the reply
};

// Owner: the thread that calls Open/Start/Stop. With Start() the responder's own thread receives and
// answers; without it the owner calls ServeOnce() from its own loop. Answered() may be read by anyone.
class DiscoveryResponder
{
public:
    DiscoveryResponder() = default;
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder &) = delete;
    DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

    // Binds the UDP socket (SO_REUSEADDR, so several devices on one host all hear a broadcast).
    // False with a reason when it cannot.
    bool Open(const structResponderOptions &options, std::string &error);
    // Open() and a thread that answers until Stop().
    bool Start(const structResponderOptions &options, std::string &error);
    // Stops the thread (if any) and closes the socket.
    void Stop();

    // Waits up to timeoutMs for one datagram and answers it when it is the request.
    // Returns 1 when it answered, 0 when nothing (or something else) came, -1 on a socket error.
    int ServeOnce(int timeoutMs);

    int Socket() const { return socket; }
    std::uint16_t BoundPort() const { return boundPort; }
    int Answered() const { return answered.load(); }

private:
    int socket = -1;
    std::uint16_t boundPort = 0;
    std::string deviceAddress;
    std::string tcpPort;
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> answered{0};
};

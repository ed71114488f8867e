#pragma once
// CLIMA: one search for the maker's devices on every local IPv4 network (UDP broadcast of the
// discovery request, collection and parsing of the replies).

#include "profile_sensor/discovery/DiscoveryProtocol.h"
#include "profile_sensor/discovery/LocalInterfaces.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where and how long one search looks. The defaults are the product's; tests narrow them.
struct structDiscoveryOptions {
    std::string TargetAddress{discovery::BroadcastAddress};
    std::uint16_t TargetPort = discovery::RequestPort;
    std::uint16_t LocalPort = discovery::SearchLocalPort; // 0: any free port
    // The collection ends when this long passes without a reply.
    int ReplyWaitMs = 2000;
    int ParseTimeLimitMs = 2000;
    // Messages are handled this long after a search so the last progress stays visible.
    unsigned FinalPauseMs = 500;
    // Bounds against a network that keeps sending: the collection ends at whichever comes first.
    int CollectTimeLimitMs = 20000;
    std::size_t MaxReceivedBytes = 1024 * 1024;
    int MaxDatagrams = 4096;
    // Local addresses to search from instead of the machine's interfaces; loopback addresses are used too
    // (tests search over loopback). Leave unset to use every usable local interface.
    std::optional<std::vector<std::string>> InterfaceAddresses;
};

// One object per search, used and destroyed within the search handler.
// Owner: the UI thread; the callbacks run on it, from inside StartSocket() and Scan().
class CLIMA
{
public:
    static constexpr int MaxSockets = 20;

    explicit CLIMA(structDiscoveryOptions options = {});
    ~CLIMA();
    CLIMA(const CLIMA &) = delete;
    CLIMA &operator=(const CLIMA &) = delete;

    // Opens one broadcast socket per usable local IPv4 address, bound to the local port (at most 20).
    bool StartSocket();
    // Sends the request from every socket, collects the replies until the reply wait passes without
    // one, and lists every device once. False when a send, the wait or a receive failed.
    bool Scan();

    // 0..100 as the search advances.
    std::function<void(int percent)> Progress;
    // Keeps the user interface alive: handle pending messages once (0) or for the given time.
    std::function<void(unsigned milliseconds)> HandleMessages;
    // A device not listed before in this search.
    std::function<void(const structDiscoveredDevice &)> DeviceFound;

    int GetSocketCount() const { return SocketCount; }
    const std::vector<structDiscoveredDevice> &Devices() const { return parser.Devices(); }
    // Every reply datagram of the search, concatenated.
    const std::vector<char> &GetReceived() const { return Received; }

private:
    bool OpenSocket(std::uint32_t address);
    bool SendRequests();
    bool CollectReplies();
    void ParseReplies();
    void ReportProgress(int percent);
    void Pump(unsigned milliseconds);
    void CloseSockets();

    structDiscoveryOptions options;
    int Sockets[MaxSockets];
    int SocketCount = 0;
    std::vector<char> Received;
    std::vector<std::size_t> datagramEnds; // end offset in Received of each datagram
    DiscoveryReplyParser parser;
};

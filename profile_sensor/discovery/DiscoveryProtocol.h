#pragma once
// The UDP discovery exchange of the maker's devices: an XML request broadcast to port 32003, answered
// by each device with an element naming its IPv4 address and TCP port.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace discovery
{

// Sent as these bytes, without a terminating NUL.
inline constexpr std::string_view RequestText = "<VURI DIR=\"Request\" CMD=\"Device_ScanVarnok\" />";
inline constexpr std::uint16_t RequestPort = 32003;     // devices listen here
inline constexpr std::uint16_t SearchLocalPort = 32004; // the searching sockets are bound here
inline constexpr std::string_view BroadcastAddress = "255.255.255.255";
// Datagrams longer than this are not replies of ours.
inline constexpr std::size_t MaxReplyDatagram = 1024;

inline constexpr std::string_view AddressKey = "IPADDR=\"";
inline constexpr std::string_view PortKey = "TCP_PORT=\"";

// True for the request datagram (a trailing NUL some senders add is accepted).
bool IsRequest(std::string_view datagram);
// The reply element a device sends: <VURI DIR="Reply" CMD="Device_ScanVarnok" IPADDR="..." TCP_PORT="..." />
std::string BuildReply(std::string_view deviceAddress, std::string_view tcpPort);

} // namespace discovery

// The value of one attribute: the text behind the first occurrence of key (which includes its opening
// double quote) up to the next double quote. Empty when the key is missing or the value is not closed.
std::string GetNameByID(std::string_view text, std::string_view key);

struct structDiscoveredDevice {
    std::string IP;
    std::string Port;
    bool operator==(const structDiscoveredDevice &) const = default;
};

struct structReplyParseResult {
    int Elements = 0;     // elements read
    int NewDevices = 0;   // elements that named an address/port pair not seen before
    bool Stopped = false; // the caller asked to stop before the datagram was read to its end
    std::string Reason;   // why nothing usable came from the datagram; empty otherwise
};

// Collects the devices named in the reply datagrams of one search; every address/port pair is kept
// once, in the order of its first answer. Each datagram is read on its own and only up to its first
// NUL, so a stray or hostile datagram can neither hide nor alter the elements of the others.
// Reading is bounded by the datagram: every element consumes at least its "/>".
class DiscoveryReplyParser
{
public:
    // Called after every element with whether it named a new device (then the last of Devices());
    // returning false stops the reading.
    using ElementHandler = std::function<bool(bool isNewDevice)>;

    structReplyParseResult ParseDatagram(std::string_view datagram, const ElementHandler &onElement = {});
    const std::vector<structDiscoveredDevice> &Devices() const { return devices; }
    int ElementCount() const { return elementCount; }

private:
    std::vector<structDiscoveredDevice> devices;
    std::set<std::pair<std::string, std::string>> seen;
    int elementCount = 0;
};

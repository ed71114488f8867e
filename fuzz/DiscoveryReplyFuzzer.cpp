// Discovery replies: the input is cut into datagrams at every "\x1e" (a byte no reply holds); each is
// read on its own. Each address/port pair is kept once, and the
// element count never exceeds what the datagrams can hold (every element ends with "/>").
#include "profile_sensor/discovery/DiscoveryProtocol.h"

#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    DiscoveryReplyParser parser;
    std::size_t start = 0;
    std::size_t closers = 0;
    int stopAfter = size > 0 ? data[0] % 8 : 0; // sometimes stop reading part-way, as the search may
    while (start <= input.size()) {
        std::size_t end = input.find('\x1e', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view datagram = input.substr(start, end - start);
        for (std::size_t at = datagram.find("/>"); at != std::string_view::npos; at = datagram.find("/>", at + 2))
            ++closers;
        int seen = 0;
        parser.ParseDatagram(datagram, [&](bool) { return stopAfter == 0 || ++seen < stopAfter; });
        discovery::IsRequest(datagram);
        GetNameByID(datagram, discovery::AddressKey);
        GetNameByID(datagram, discovery::PortKey);
        start = end + 1;
    }
    if (static_cast<std::size_t>(parser.ElementCount()) > closers)
        __builtin_trap();
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto &device : parser.Devices()) {
        if (!pairs.emplace(device.IP, device.Port).second)
            __builtin_trap();
    }
    return 0;
}

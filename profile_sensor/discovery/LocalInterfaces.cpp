/*
 * Lists the machine's IPv4 addresses through getifaddrs() and turns an address into dotted text,
 * with addresses in network byte order throughout.
 */
#include "profile_sensor/discovery/LocalInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<structLocalIPv4> ReadLocalIPv4Interfaces()
{
    std::vector<structLocalIPv4> result;
    ifaddrs *list = nullptr;
    // A failed query looks to the caller like a machine without addresses.
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // ifa_addr may be null. An interface with two IPv4 addresses gives two rows.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        structLocalIPv4 row;
        row.InterfaceName = entry->ifa_name ? entry->ifa_name : "";
        row.Address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr;
        row.Loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        row.Up = (entry->ifa_flags & IFF_UP) != 0;
        result.push_back(std::move(row));
    }
    freeifaddrs(list);
    return result;
}

std::string IPv4ToText(std::uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

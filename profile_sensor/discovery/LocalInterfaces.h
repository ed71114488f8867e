#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One IPv4 address of a local network interface.
struct structLocalIPv4 {
    std::string InterfaceName;
    std::uint32_t Address = 0; // network byte order
    bool Loopback = false;
    bool Up = false;
};

// Every IPv4 address of the machine's interfaces (in the calling thread's network namespace).
std::vector<structLocalIPv4> ReadLocalIPv4Interfaces();
// Dotted text of an address in network byte order.
std::string IPv4ToText(std::uint32_t address);

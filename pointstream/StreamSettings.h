#pragma once
#include <string>

namespace pointstream
{

// The point-stream source's part of the program settings: the server typed in last. UI thread only.
struct StreamSettings {
    std::string TCPClientIP = "127.0.0.1";
    std::string TCPClientPort = "63333";

    void SetTCPClientIP(const std::string &value) { TCPClientIP = value; }
    void SetTCPClientPort(const std::string &value) { TCPClientPort = value; }
};

} // namespace pointstream

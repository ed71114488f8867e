/*
 * Recognises and builds the messages of a device search and collects devices from the replies.
 * ParseDatagram cuts a reply into elements at each "/>", reads address and port with GetNameByID
 * and records pairs not met before. Those pairs last as long as the parser, so repeated answers in
 * later datagrams add no device.
 */
#include "profile_sensor/discovery/DiscoveryProtocol.h"

namespace discovery
{

bool IsRequest(std::string_view datagram)
{
    // Just one NUL is dropped; a request with two does not match.
    if (!datagram.empty() && datagram.back() == '\0')
        datagram.remove_suffix(1);
    return datagram == RequestText;
}

std::string BuildReply(std::string_view deviceAddress, std::string_view tcpPort)
{
    std::string reply = "<VURI DIR=\"Reply\" CMD=\"Device_ScanVarnok\" ";
    reply.append(AddressKey).append(deviceAddress).append("\" ");
    reply.append(PortKey).append(tcpPort).append("\" />");
    return reply;
}

} // namespace discovery

std::string GetNameByID(std::string_view text, std::string_view key)
{
    const std::size_t keyAt = text.find(key);
    if (keyAt == std::string_view::npos)
        return {};
    const std::size_t valueAt = keyAt + key.size();
    // The search starts behind the key, whose own quote would otherwise end the value at once.
    const std::size_t quoteAt = text.find('"', valueAt);
    if (quoteAt == std::string_view::npos)
        return {};
    return std::string(text.substr(valueAt, quoteAt - valueAt));
}

structReplyParseResult DiscoveryReplyParser::ParseDatagram(std::string_view datagram, const ElementHandler &onElement)
{
    structReplyParseResult result;
    std::string_view text = datagram.substr(0, datagram.find('\0'));
    constexpr std::string_view ElementEnd = "/>";
    std::size_t endAt;
    int withAddress = 0;
    while ((endAt = text.find(ElementEnd)) != std::string_view::npos) {
        // The character in front of "/>" (the blank of a well-formed element) is not part of the element.
        const std::string_view element = text.substr(0, endAt > 0 ? endAt - 1 : 0);
        text.remove_prefix(endAt + ElementEnd.size());

        structDiscoveredDevice device{GetNameByID(element, discovery::AddressKey),
                                      GetNameByID(element, discovery::PortKey)};
        if (!device.IP.empty())
            ++withAddress;
        // The set copies both strings, so this has to come before the move into the list.
        const bool isNew = seen.emplace(device.IP, device.Port).second;
        if (isNew) {
            devices.push_back(std::move(device));
            ++result.NewDevices;
        }
        ++result.Elements;
        ++elementCount;
        if (onElement && !onElement(isNew)) {
            result.Stopped = true;
            break;
        }
    }
    // Without an element nothing was cut from text, so empty here means the datagram was empty or
    // began with a NUL.
    if (result.Elements == 0)
        result.Reason = text.empty() ? "empty reply" : "no element end \"/>\"";
    else if (withAddress == 0)
        result.Reason = "no element with an IPADDR attribute";
    return result;
}

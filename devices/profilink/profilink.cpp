/*
 * Puts a C interface over SensorLink objects, turning opaque handles into links and C buffers into
 * the payloads and answers of the wire protocol. Connect registers a started link under its own
 * address, and the other calls look the handle up first and return an error when it is unknown.
 * Profiles come from the link's queue, while the information text, the linearization record and
 * properties are round trips whose answers are checked and copied inside a callback. Disconnect
 * removes the registry entry before it stops the link, so no new call can reach a link that is
 * shutting down.
 */
#include "devices/profilink/profilink.h"

#include "devices/profilink/LinDatDecoder.h"
#include "devices/profilink/SensorLink.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

using profilink::SensorLink;
namespace wire = profilink::wire;

// These offsets are part of the binary interface shared with other builds of the library. Two
// 48-byte tables follow the 8-byte serial block, so Z starts at 8 + 48 = 56 and RangeValid at 56 +
// 48 = 104.
static_assert(offsetof(TLinDat, X) == 8 && offsetof(TLinDat, Z) == 56 && offsetof(TLinDat, RangeValid) == 104 &&
              offsetof(TLinDat, ZStart) == 108 && offsetof(TLinDat, XRangeAtEnd) == 120 &&
              offsetof(TLinDat, MatrixWidth) == 128 && offsetof(TLinDat, MatrixHeight) == 132);
// Four 32-bit fields take 16 bytes and two pointers 16 more, which puts Rows at 32; a target with
// 32-bit pointers fails to build here.
static_assert(offsetof(TLinMatrix, KnotsU) == 16 && offsetof(TLinMatrix, Rows) == 32);

namespace
{

constexpr int AnswerTimeoutMs = 2000;

// Open handles. A call looks its handle up and holds it while it runs, so a Disconnect on another
// thread never frees a link under a running call; that call is woken and returns an error instead.
std::mutex registryLock;
// Keyed by the link's address. A handle is only compared with the keys, never dereferenced, so an
// unknown or null one is simply not found.
std::unordered_map<const void *, std::shared_ptr<SensorLink>> registry;

std::shared_ptr<SensorLink> Find(ProfilinkHandle handle)
{
    std::lock_guard guard(registryLock);
    const auto found = registry.find(handle);
    return found == registry.end() ? nullptr : found->second;
}

bool ParseAddress(const char *text, const char *portText, sockaddr_in &address)
{
    if (text == nullptr || portText == nullptr)
        return false;
    std::string_view host(text);
    if (host == "localhost")
        host = "127.0.0.1";
    const std::string hostCopy(host);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, hostCopy.c_str(), &address.sin_addr) != 1)
        return false;
    const std::string_view port(portText);
    int value = 0;
    // from_chars stops at the first character that cannot belong to the number, so the end check
    // refuses text such as 80x, and an empty text gives an error.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
        return false;
    address.sin_port = htons(static_cast<std::uint16_t>(value));
    return true;
}

// Looks at limit + 1 characters at most, so a result of limit + 1 tells the caller that the text
// is too long without reading it to its end.
std::uint32_t BoundedLength(const char *text, std::size_t limit)
{
    return static_cast<std::uint32_t>(strnlen(text, limit + 1));
}

} // namespace

extern "C" {

ProfilinkHandle Profilink_Connect(const char *address, const char *port, int /*reserved*/)
{
    sockaddr_in target{};
    if (!ParseAddress(address, port, target))
        return nullptr;
    auto link = std::make_shared<SensorLink>(target);
    link->Start();
    std::lock_guard guard(registryLock);
    registry.emplace(link.get(), link);
    return link.get();
}

int Profilink_GetConnectStatus(ProfilinkHandle handle, int *status)
{
    const auto link = Find(handle);
    if (!link || status == nullptr)
        return -1;
    *status = link->Connected() ? PROFILINK_STATUS_CONNECTED : PROFILINK_STATUS_DISCONNECTED;
    return 0;
}

int Profilink_Disconnect(ProfilinkHandle handle)
{
    std::shared_ptr<SensorLink> link;
    {
        std::lock_guard guard(registryLock);
        const auto found = registry.find(handle);
        if (found == registry.end())
            return -1;
        // The link leaves the registry under the lock but is stopped outside it, so calls on other
        // handles need not wait for Stop. Of two concurrent Disconnect calls only one finds the
        // entry.
        link = std::move(found->second);
        registry.erase(found);
    }
    link->Stop();
    return 0;
}

int Profilink_GetXZIExtended(ProfilinkHandle handle, double *x, double *z, int32_t *intensity, int32_t *width,
                             int32_t capacity, uint32_t *encoder, uint8_t *spareByte, int32_t timeoutMs,
                             void *rawBuffer, int32_t rawBufferSize, int32_t *pictureCount)
{
    const auto link = Find(handle);
    if (!link || x == nullptr || z == nullptr || intensity == nullptr || width == nullptr || capacity <= 0)
        return -1;
    // Whole pairs of 8 bytes only: a rawBuffer of 100 bytes holds 100 / 8 = 12 pairs, and capacity
    // caps the number further.
    const int pixelCapacity = rawBuffer != nullptr && rawBufferSize > 0
                                  ? std::min<int>(capacity, rawBufferSize / static_cast<int32_t>(2 * sizeof(float)))
                                  : 0;
    std::uint32_t number = 0;
    const int count =
        link->ReadProfile(x, z, intensity, width, capacity, encoder, spareByte, timeoutMs,
                          pixelCapacity > 0 ? static_cast<float *>(rawBuffer) : nullptr, pixelCapacity, &number);
    if (pictureCount != nullptr)
        *pictureCount = static_cast<int32_t>(number);
    return count;
}

int Profilink_GetInfo(ProfilinkHandle handle, char *buffer, int32_t size, const char *mode)
{
    const auto link = Find(handle);
    if (!link || buffer == nullptr || size <= 0)
        return 0;
    const char *modeText = mode != nullptr ? mode : "";
    const std::uint32_t modeLength = BoundedLength(modeText, wire::MaxNameLength);
    if (modeLength > wire::MaxNameLength)
        return 0;
    const int result = link->Request(wire::GetInfo, modeText, modeLength, wire::InfoText, AnswerTimeoutMs,
                                     [&](const char *text, std::uint32_t length) {
                                         // Equality is refused too, because the NUL needs a byte:
                                         // size 16 takes a text of at most 15.
                                         if (length >= static_cast<std::uint32_t>(size))
                                             return 0; // never a truncated text: its last number would lie
                                         std::memcpy(buffer, text, length);
                                         buffer[length] = '\0';
                                         return 1;
                                     });
    return result == 1 ? 1 : 0;
}

int Profilink_GetLinDatType(ProfilinkHandle handle, TLinDat *record, int32_t size)
{
    const auto link = Find(handle);
    if (!link || record == nullptr || size < static_cast<int32_t>(sizeof(TLinDat)))
        return 0;
    const int result = link->Request(wire::GetLinDat, nullptr, 0, wire::LinDat, AnswerTimeoutMs,
                                     [&](const char *payload, std::uint32_t length) {
                                         return profilink::DecodeLinDat(payload, length, *record) ? 1 : 0;
                                     });
    return result == 1 ? 1 : 0;
}

int Profilink_ReadData(ProfilinkHandle handle, const char *name, char *buffer, int32_t size, int32_t /*index*/)
{
    const auto link = Find(handle);
    if (!link || name == nullptr || buffer == nullptr || size <= 0)
        return -1;
    const std::uint32_t nameLength = BoundedLength(name, wire::MaxNameLength);
    if (nameLength == 0 || nameLength > wire::MaxNameLength)
        return -1;
    const bool stateRead = std::string_view(name, nameLength) == "ScannerState";
    std::uint32_t state = 0;
    // A valid cached state answers without a round trip and returns 1, the code that a state
    // variable gets from the sensor.
    if (stateRead && link->CachedScannerState(state)) {
        char text[16];
        const auto [end, error] = std::to_chars(text, text + sizeof(text), state);
        const auto length = static_cast<std::int32_t>(end - text);
        if (length >= size)
            return -3;
        std::memcpy(buffer, text, static_cast<std::size_t>(length));
        buffer[length] = '\0';
        return 1;
    }
    // Must be read before the request goes out: a command sent while the answer is on its way
    // would otherwise be counted as older than the state being stored.
    const std::uint64_t epoch = link->CommandEpoch();
    const int code = link->Request(wire::ReadProperty, name, nameLength, wire::PropertyValue, AnswerTimeoutMs,
                                   [&](const char *payload, std::uint32_t length) {
                                       // The payload is a 4-byte result code followed by text
                                       // without a NUL. Six bytes carry 2 characters, which need a
                                       // size of at least 3.
                                       std::int32_t answerCode = 0;
                                       if (length < sizeof(answerCode))
                                           return -4;
                                       std::memcpy(&answerCode, payload, sizeof(answerCode));
                                       const std::uint32_t textLength = length - sizeof(answerCode);
                                       if (textLength >= static_cast<std::uint32_t>(size))
                                           return -3;
                                       std::memcpy(buffer, payload + sizeof(answerCode), textLength);
                                       buffer[textLength] = '\0';
                                       return static_cast<int>(answerCode);
                                   });
    if (stateRead && code == 1) {
        std::uint32_t value = 0;
        const char *end = buffer + std::strlen(buffer);
        if (std::from_chars(buffer, end, value).ptr == end)
            link->StoreScannerState(value, epoch);
    }
    return code;
}

int Profilink_WriteData(ProfilinkHandle handle, const void *bytes, int32_t length)
{
    const auto link = Find(handle);
    if (!link || bytes == nullptr || length <= 0 || length > wire::MaxWriteLength)
        return -1;
    // No answer is awaited, so 0 says that the frame was sent and not that the sensor carried the
    // command out.
    return link->Send(wire::WriteData, bytes, static_cast<std::uint32_t>(length));
}

} // extern "C"

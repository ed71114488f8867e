#pragma once
#include "pointstream/PacketFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pointstream
{

// Cuts the received byte stream into packets. Every packet is checked against the receiver's limits
// before it is handed on; a packet that breaks one is skipped and the stream resynchronises on the next
// start word (searched at every byte offset). Held bytes never exceed the 6 MiB buffer, which is
// allocated once; packets are handed on in place, without a further copy.
// Owner: the receive thread; nothing here is touched by another thread.
class PacketReassembler
{
public:
    // Called for every accepted packet; `packet` points at the start word and stays valid only during
    // the call.
    using PacketHandler = std::function<void(const std::uint8_t *packet, const PacketHeader &header)>;

    struct Statistics {
        std::uint64_t Packets = 0;         // packets handed on
        std::uint64_t RejectedHeaders = 0; // start words whose header broke a limit
        std::uint64_t DroppedBytes = 0;    // bytes thrown away while looking for a start word
        HeaderCheck LastRejection = HeaderCheck::Ok;
    };

    explicit PacketReassembler(PacketHandler handler);

    // Takes one received chunk of any length.
    void readyRead(const char *data, std::size_t length);
    // Forgets the held bytes (a new connection never continues a packet of the previous one);
    // the packet format stays known.
    void DropHeldBytes();

    bool PacketFormatKnown() const { return formatKnown; }
    std::uint32_t PacketSize() const { return format.PacketSize; }
    std::uint32_t PointsPerProfile() const { return format.PointsPerProfile; }
    std::uint32_t ProfilesPerPacket() const { return format.ProfilesPerPacket; }
    std::uint32_t IntensityBlock() const { return format.IntensityBlock; }
    std::size_t StreamBytes() const { return end - begin; }
    const Statistics &Stats() const { return stats; }

private:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

    void TakePackets();
    // Learns the format from the first acceptable header; consumes nothing.
    void initializePackageParams();
    // Hands on one packet; returns 1 when one was taken, 0 when more bytes are needed.
    int readOnePacket();
    // Drops bytes up to the next acceptable header; returns false when more bytes are needed first.
    bool SeekAcceptableHeader(PacketHeader &header);
    std::size_t FindStartWord(std::size_t from) const;
    void DropUntil(std::size_t offset);
    void MakeRoom(std::size_t wanted);

    PacketHandler onPacket;
    std::unique_ptr<std::uint8_t[]> StreamBuffer;
    std::size_t begin = 0; // held bytes are StreamBuffer[begin, end)
    std::size_t end = 0;
    bool formatKnown = false;
    PacketHeader format;
    Statistics stats;
};

} // namespace pointstream

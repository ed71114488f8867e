#pragma once
#include "pointstream/PacketFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace pointstream
{

// Cuts the received byte stream into packets. Every packet is checked against the receiver's limits
// before it is handed on; a packet that breaks one is skipped and the stream resynchronises on the next
// start word (searched at every byte offset). A packet beyond the 16-profile or 4096-point limits is
// handed on and clipped by its user (PacketHeader::UsedProfiles, UsedPoints). Each kind of skipped
// or clipped header is traced the first time it comes. Held bytes never exceed the 6 MiB buffer,
// which is allocated once; packets are handed on in place, without a further copy.
// Owner: the receive thread; nothing here is touched by another thread.
class PacketReassembler
{
public:
    // Called for every accepted packet; `packet` points at the start word and stays valid only during
    // the call.
    using PacketHandler = std::function<void(const std::uint8_t *packet, const PacketHeader &header)>;
    using TraceSink = std::function<void(std::string_view line)>;

    struct Statistics {
        std::uint64_t Packets = 0;         // packets handed on
        std::uint64_t RejectedHeaders = 0; // start words whose header broke a limit
        std::uint64_t DroppedBytes = 0;    // bytes thrown away while looking for a start word
        std::uint64_t ClippedPackets = 0;  // packets handed on with more profiles or points than used
        HeaderCheck LastRejection = HeaderCheck::Ok;
        std::uint64_t RejectedSinceLastPacket = 0; // all rejected when this grows and Packets does not
    };

    // traceSink: where the first header of each kind that is skipped or clipped is told (the debug trace
    // when not given).
    explicit PacketReassembler(PacketHandler handler, TraceSink traceSink = {});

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
    // Traces `what` the first time `kind` comes.
    void TraceOnce(std::size_t kind, std::string_view what);

    PacketHandler onPacket;
    TraceSink trace;
    // Kinds told so far: each HeaderCheck, then too many points, then too many profiles.
    static constexpr std::size_t PointsClipped = static_cast<std::size_t>(HeaderCheck::Count);
    static constexpr std::size_t ProfilesClipped = PointsClipped + 1;
    std::array<bool, ProfilesClipped + 1> traced{};
    std::unique_ptr<std::uint8_t[]> StreamBuffer;
    std::size_t begin = 0; // held bytes are StreamBuffer[begin, end)
    std::size_t end = 0;
    bool formatKnown = false;
    PacketHeader format;
    Statistics stats;
};

} // namespace pointstream

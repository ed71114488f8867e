#include "pointstream/PacketReassembler.h"

#include "platform/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pointstream
{

PacketReassembler::PacketReassembler(PacketHandler handler, TraceSink traceSink)
    : onPacket(std::move(handler)), trace(traceSink ? std::move(traceSink) : TraceSink(platform::DebugTrace)),
      StreamBuffer(new std::uint8_t[StreamBufferSize])
{
}

void PacketReassembler::TraceOnce(std::size_t kind, std::string_view what)
{
    if (traced[kind])
        return;
    traced[kind] = true; // a broken sender repeats its fault in every packet: once is enough to see it
    trace(std::string("point stream: ") + std::string(what));
}

void PacketReassembler::readyRead(const char *data, std::size_t length)
{
    while (length > 0) {
        MakeRoom(length);
        const std::size_t n = std::min(length, StreamBufferSize - end);
        std::memcpy(StreamBuffer.get() + end, data, n);
        end += n;
        data += n;
        length -= n;
        TakePackets();
    }
}

void PacketReassembler::DropHeldBytes()
{
    stats.DroppedBytes += end - begin;
    begin = end = 0;
}

void PacketReassembler::TakePackets()
{
    if (!formatKnown) {
        initializePackageParams();
        return; // the chunk that revealed the format is taken with the next one
    }
    while (readOnePacket() == 1) {
    }
    if (begin == end)
        begin = end = 0; // nothing held: the next chunk lands at the front, no move needed later
}

void PacketReassembler::MakeRoom(std::size_t wanted)
{
    if (StreamBufferSize - end >= wanted || (begin == 0 && end < StreamBufferSize))
        return;
    // Move the held bytes to the front only when the tail is short: this keeps copies rare.
    std::memmove(StreamBuffer.get(), StreamBuffer.get() + begin, end - begin);
    end -= begin;
    begin = 0;
    if (end == StreamBufferSize)
        DropHeldBytes(); // a full buffer holds no acceptable packet: start afresh
}

std::size_t PacketReassembler::FindStartWord(std::size_t from) const
{
    const std::uint8_t *base = StreamBuffer.get();
    constexpr std::uint8_t thirdByte = (StartWord >> 16) & 0xFF; // 0x1B, the rarest byte of the word
    std::size_t pos = from;
    while (end - pos >= 4) {
        const void *hit = std::memchr(base + pos + 2, thirdByte, end - pos - 3);
        if (hit == nullptr)
            return NotFound;
        const std::size_t candidate = static_cast<const std::uint8_t *>(hit) - base - 2;
        if (ReadWord(base + candidate, 0) == StartWord)
            return candidate;
        pos = candidate + 1;
    }
    return NotFound;
}

void PacketReassembler::DropUntil(std::size_t offset)
{
    stats.DroppedBytes += offset - begin;
    begin = offset;
}

bool PacketReassembler::SeekAcceptableHeader(PacketHeader &header)
{
    for (;;) {
        const std::size_t at = FindStartWord(begin);
        if (at == NotFound) {
            // Keep a possible first part of a start word at the end.
            if (end - begin > 3)
                DropUntil(end - 3);
            return false;
        }
        DropUntil(at);
        if (end - begin < HeaderFieldsEnd)
            return false;
        header = ReadHeader(StreamBuffer.get() + begin);
        const HeaderCheck check = CheckHeader(header);
        if (check == HeaderCheck::Ok)
            return true;
        ++stats.RejectedHeaders;
        ++stats.RejectedSinceLastPacket;
        stats.LastRejection = check;
        TraceOnce(static_cast<std::size_t>(check), std::string("packet skipped, ") + HeaderCheckText(check));
        DropUntil(begin + 4); // the start word cannot overlap itself, so the next one starts later
    }
}

void PacketReassembler::initializePackageParams()
{
    PacketHeader header;
    if (!SeekAcceptableHeader(header))
        return;
    format = header;
    formatKnown = true;
}

int PacketReassembler::readOnePacket()
{
    PacketHeader header;
    if (!SeekAcceptableHeader(header))
        return 0;
    if (end - begin < header.PacketSize)
        return 0;    // taken once its last byte has arrived
    format = header; // a size change is adopted on the spot, with the parameters of its header
    const std::uint8_t *packet = StreamBuffer.get() + begin;
    begin += header.PacketSize;
    ++stats.Packets;
    stats.RejectedSinceLastPacket = 0;
    const bool pointsClipped = header.UsedPoints() < header.PointsPerProfile;
    const bool profilesClipped = header.UsedProfiles() < header.ProfilesPerPacket;
    if (pointsClipped)
        TraceOnce(PointsClipped, "more than 4096 points per profile, the first 4096 are used");
    if (profilesClipped)
        TraceOnce(ProfilesClipped, "more than 16 profiles per packet, the first 16 are used");
    stats.ClippedPackets += pointsClipped || profilesClipped;
    onPacket(packet, header);
    return 1;
}

} // namespace pointstream

/*
 * Builds synthetic packets, cuts them into chunks and checks what PacketReassembler hands to its
 * handler. Bytes enter through readyRead, mostly by way of Receiver, which keeps a fingerprint of
 * each delivered packet; the tests compare those records or the sequence numbers, then the
 * reassembler's counters. Once the format is known, a packet is delivered by the very call that
 * brings its last byte. Before that one more call is needed, so tests either send a short first
 * piece or end with three zero bytes. The cases run from splits and garbage through refused and
 * clipped headers to the buffer's limits.
 */
#include "pointstream/PacketReassembler.h"
#include "StreamTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

using namespace pointstream;
using streamtest::Append;
using streamtest::MakePacket;

namespace
{

// What the handler saw of one packet: enough to tell packets apart and to see corruption.
struct SeenPacket {
    std::uint32_t Sequence, Size, Points, Profiles;
    std::int32_t Encoder;
    std::uint64_t Checksum;
    bool operator==(const SeenPacket &) const = default;
};

// Joins a reassembler to the list of packets it delivered. The handler captures this, so a
// Receiver has to stay where it was built: a copied handler would still write into the first
// object's Seen.
struct Receiver {
    std::vector<SeenPacket> Seen;
    PacketReassembler Reassembler{[this](const std::uint8_t *packet, const PacketHeader &header) {
        // Multiplying before each addition makes the sum depend on byte order, so shifted or
        // swapped bytes show up as well as changed ones. Overflow just wraps in the unsigned
        // 64-bit value.
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < header.PacketSize; ++i)
            sum = sum * 131 + packet[i];
        Seen.push_back({ReadWord(packet, Packet[SequenceWord]), header.PacketSize, header.PointsPerProfile,
                        header.ProfilesPerPacket, header.Encoder, sum});
    }};

    void Feed(const std::vector<std::uint8_t> &bytes, std::size_t from = 0, std::size_t to = SIZE_MAX)
    {
        // Callers may pass an end beyond the data, as FeedAll does with its last chunk. An empty
        // range makes no readyRead call at all, so it cannot count as the chunk that releases held
        // packets.
        to = std::min(to, bytes.size());
        if (to > from)
            Reassembler.readyRead(reinterpret_cast<const char *>(bytes.data() + from), to - from);
    }
    // The chunk that reveals the format is only taken with the next one: end every stream with a
    // short chunk that holds no start word.
    void Finish()
    {
        const char tail[3] = {0, 0, 0};
        Reassembler.readyRead(tail, 3);
    }
    // The chunk size must not be zero while there are bytes to send, or the loop would not
    // advance.
    void FeedAll(const std::vector<std::uint8_t> &bytes, std::size_t chunk = 4095)
    {
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            Feed(bytes, at, at + chunk);
        Finish();
    }
};

std::vector<std::uint8_t> MixedStream()
{
    std::vector<std::uint8_t> stream;
    // Points cycle through 40, 70, 100, 130 and profiles through 1, 2, 3, so the 12 packets cover
    // each pairing once and every packet differs in size from the one before. Encoder values run
    // from -5 to 6 to include negative ones.
    for (std::uint32_t s = 0; s < 12; ++s)
        Append(stream, MakePacket(40 + 30 * (s % 4), 1 + s % 3, s, static_cast<std::int32_t>(s) - 5));
    return stream;
}

std::vector<SeenPacket> ExpectedPackets(const std::vector<std::uint8_t> &stream)
{
    // Reference: the whole stream after a first one-byte chunk.
    Receiver reference;
    // With the chunk as long as the stream, the loop runs once and only reveals the format; the
    // tail from Finish then releases all packets together.
    reference.FeedAll(stream, stream.size());
    return reference.Seen;
}

TEST(PacketReassembler, AnySplitIntoChunksGivesTheSamePackets)
{
    const auto stream = MixedStream();
    const auto expected = ExpectedPackets(stream);
    // Without this count, a reassembler that delivered nothing would pass, since empty lists
    // compare equal.
    ASSERT_EQ(expected.size(), 12u);
    // The fixed seed repeats the same splits in each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        // Chunk sizes from single bytes to several packets, always at least two chunks.
        const std::size_t maxChunk = std::size_t(1) << (round % 16);
        Receiver receiver;
        std::size_t at = 0;
        while (at < stream.size()) {
            // Gives 1 to maxChunk bytes, never zero. Round 0 has maxChunk 1 and feeds byte by
            // byte; round 15 allows up to 32768.
            const std::size_t chunk = 1 + random() % maxChunk;
            receiver.Feed(stream, at, at + chunk);
            at += chunk;
        }
        receiver.Finish();
        ASSERT_EQ(receiver.Seen, expected) << "round " << round;
        // The three bytes left are the tail from Finish. More would mean that part of a packet had
        // been left behind.
        EXPECT_EQ(receiver.Reassembler.StreamBytes(), 3u);
    }
}

TEST(PacketReassembler, FirstChunkOnlyEstablishesTheFormat)
{
    std::vector<std::uint8_t> stream;
    Append(stream, MakePacket(100, 2, 0));
    Append(stream, MakePacket(100, 2, 1));
    Receiver receiver;
    receiver.Feed(stream);
    EXPECT_TRUE(receiver.Seen.empty());
    EXPECT_TRUE(receiver.Reassembler.PacketFormatKnown());
    EXPECT_EQ(receiver.Reassembler.PacketSize(), MakePacket(100, 2, 0).size());
    EXPECT_EQ(receiver.Reassembler.PointsPerProfile(), 100u);
    EXPECT_EQ(receiver.Reassembler.ProfilesPerPacket(), 2u);
    EXPECT_EQ(receiver.Reassembler.IntensityBlock(), 50u);

    Append(stream, MakePacket(100, 2, 2));
    // Starts at the third packet, so the first two are not sent again. This second call delivers
    // the two held packets and the new one, without Finish.
    receiver.Feed(stream, stream.size() - MakePacket(100, 2, 2).size());
    ASSERT_EQ(receiver.Seen.size(), 3u);
    EXPECT_EQ(receiver.Seen[0].Sequence, 0u);
    EXPECT_EQ(receiver.Seen[2].Sequence, 2u);
}

TEST(PacketReassembler, BytesBeforeAStartWordAreDroppedAtAnyAlignment)
{
    // Lengths 1, 3 and 7 put the start word off a 4-byte boundary, and 4 keeps it on one. With
    // chunks of 1000, the 5000 bytes fill five whole chunks before any start word is seen.
    for (std::size_t garbageLength : {1u, 3u, 4u, 7u, 5000u}) {
        std::vector<std::uint8_t> stream(garbageLength, 0xAB);
        Append(stream, MakePacket(64, 1, 0));
        Append(stream, MakePacket(64, 1, 1));
        Receiver receiver;
        receiver.FeedAll(stream, 1000);
        ASSERT_EQ(receiver.Seen.size(), 2u) << garbageLength;
        // The count is exact because the three tail bytes are still held, not dropped.
        EXPECT_EQ(receiver.Reassembler.Stats().DroppedBytes, garbageLength);
    }
}

TEST(PacketReassembler, ResynchronisesAfterGarbageBetweenPackets)
{
    std::mt19937 random(3);
    std::vector<std::uint8_t> stream;
    for (std::uint32_t s = 0; s < 6; ++s) {
        Append(stream, MakePacket(50, 1, s));
        // 37 is odd, so packet s starts 37 * s bytes further along than it would without garbage
        // and the alignment keeps changing.
        for (int i = 0; i < 37; ++i)
            stream.push_back(static_cast<std::uint8_t>(random()));
    }
    Receiver receiver;
    receiver.FeedAll(stream, 999);
    ASSERT_EQ(receiver.Seen.size(), 6u);
}

TEST(PacketReassembler, ASizeChangeIsAdoptedOnTheSpot)
{
    std::vector<std::uint8_t> stream;
    Append(stream, MakePacket(200, 1, 0));
    Append(stream, MakePacket(200, 1, 1));
    Append(stream, MakePacket(80, 3, 2));
    Append(stream, MakePacket(80, 3, 3));
    Receiver receiver;
    // Chunks of 10 bytes cut through the headers, so the new size has to be picked up from a
    // header that arrives in pieces.
    receiver.FeedAll(stream, 10);
    ASSERT_EQ(receiver.Seen.size(), 4u);
    EXPECT_EQ(receiver.Seen[2].Points, 80u);
    EXPECT_EQ(receiver.Seen[2].Profiles, 3u);
    EXPECT_EQ(receiver.Reassembler.PacketSize(), MakePacket(80, 3, 3).size());
}

TEST(PacketReassembler, AHeldPacketStaysUntilItsLastByteArrives)
{
    const auto packet = MakePacket(300, 2, 9);
    Receiver receiver;
    receiver.Feed(packet, 0, 200); // format
    receiver.Feed(packet, 200, packet.size() - 1);
    EXPECT_TRUE(receiver.Seen.empty());
    // Both pieces are held, the one that revealed the format included.
    EXPECT_EQ(receiver.Reassembler.StreamBytes(), packet.size() - 1);
    receiver.Feed(packet, packet.size() - 1);
    ASSERT_EQ(receiver.Seen.size(), 1u);
    EXPECT_EQ(receiver.Reassembler.StreamBytes(), 0u);
}

TEST(PacketReassembler, DroppingHeldBytesKeepsACutPacketOutOfTheNextConnection)
{
    const auto first = MakePacket(300, 1, 1);
    const auto second = MakePacket(300, 1, 2);
    Receiver receiver;
    receiver.Feed(first, 0, 100);
    receiver.Feed(first, 100, 2000); // connection lost in the middle of the packet
    // If the held bytes stayed, the start of the second packet would be used to fill up the first.
    // The comparison with the reference below includes the checksum and would show such a mixture.
    receiver.Reassembler.DropHeldBytes();
    receiver.FeedAll(second);
    ASSERT_EQ(receiver.Seen.size(), 1u);
    EXPECT_EQ(receiver.Seen[0], ExpectedPackets(second)[0]);
}

// A header value beyond the receiver's limits: the packet is skipped, its neighbours arrive whole.
struct BrokenHeader {
    const char *Name;
    unsigned Word;
    std::uint32_t Value;
    HeaderCheck Expected;
};

class PacketReassemblerLimits : public ::testing::TestWithParam<BrokenHeader>
{
};

TEST_P(PacketReassemblerLimits, SkipsThePacketAndKeepsItsNeighbours)
{
    const BrokenHeader &broken = GetParam();
    auto bad = MakePacket(100, 2, 1);
    // Only this header word changes; the packet keeps its real length, so the next start word lies
    // where the unbroken header would have put it.
    WriteWord(bad.data(), broken.Word, broken.Value);
    std::vector<std::uint8_t> stream;
    Append(stream, MakePacket(100, 2, 0));
    Append(stream, bad);
    Append(stream, MakePacket(100, 2, 2));
    Append(stream, MakePacket(100, 2, 3));
    for (bool broken_first : {false, true}) {
        Receiver receiver;
        // Cutting off packet 0 makes the broken header the first one seen, so the format has to
        // come from packet 2 instead.
        const std::size_t skip = broken_first ? MakePacket(100, 2, 0).size() : 0;
        receiver.FeedAll(std::vector<std::uint8_t>(stream.begin() + skip, stream.end()));
        std::vector<std::uint32_t> sequences;
        for (const auto &seen : receiver.Seen)
            sequences.push_back(seen.Sequence);
        if (broken_first)
            EXPECT_EQ(sequences, (std::vector<std::uint32_t>{2, 3})) << broken.Name;
        else
            EXPECT_EQ(sequences, (std::vector<std::uint32_t>{0, 2, 3})) << broken.Name;
        EXPECT_GE(receiver.Reassembler.Stats().RejectedHeaders, 1u);
        EXPECT_EQ(receiver.Reassembler.Stats().LastRejection, broken.Expected) << broken.Name;
        EXPECT_LE(receiver.Reassembler.StreamBytes(), StreamBufferSize);
    }
}

// Each case alters one word of a 100-point, 2-profile packet, and Expected names the check that
// refuses it. The huge values would wrap in 32-bit arithmetic: 0x80000000 points times 16 bytes
// gives 0. 4098 points are refused here because the packet is too small for them; a packet really
// built with 4098 points is delivered and counted as clipped.
INSTANTIATE_TEST_SUITE_P(
    HeaderValues, PacketReassemblerLimits,
    ::testing::Values(
        BrokenHeader{"SizeBelowHeader", Packet[SizeWord], 1196, HeaderCheck::SizeTooSmall},
        BrokenHeader{"SizeAboveBuffer", Packet[SizeWord], 6291457, HeaderCheck::SizeTooLarge},
        BrokenHeader{"SizeHuge", Packet[SizeWord], 0xFFFFFFFF, HeaderCheck::SizeTooLarge},
        BrokenHeader{"SizeShorterThanProfiles", Packet[SizeWord], 3000, HeaderCheck::ProfilesBeyondPacket},
        BrokenHeader{"NoPoints", Packet[PointsWord], 0, HeaderCheck::NoPoints},
        BrokenHeader{"PointsBeyondSize", Packet[PointsWord], 4098, HeaderCheck::ProfilesBeyondPacket},
        BrokenHeader{"PointsHuge", Packet[PointsWord], 0x80000000, HeaderCheck::IntensityBlockTooShort},
        BrokenHeader{"NoProfiles", Packet[ProfilesWord], 0, HeaderCheck::NoProfiles},
        BrokenHeader{"ProfilesHuge", Packet[ProfilesWord], 0xFFFFFFFF, HeaderCheck::ProfilesBeyondPacket},
        BrokenHeader{"ProfilesBeyondSize", Packet[ProfilesWord], 3, HeaderCheck::ProfilesBeyondPacket},
        BrokenHeader{"IntensityWidth2", Packet[IntensityWidthWord], 2, HeaderCheck::IntensityBlockTooShort},
        BrokenHeader{"IntensityWidthHuge", Packet[IntensityWidthWord], 1000000, HeaderCheck::ProfilesBeyondPacket}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.Name); });

// An odd number of 4-byte intensities fills its block but the last 4 bytes: every intensity is inside.
class OddPointCount : public ::testing::TestWithParam<std::uint32_t>
{
};

TEST_P(OddPointCount, EveryIntensityIsInsideItsProfile)
{
    const std::uint32_t n = GetParam();
    std::vector<std::uint8_t> stream;
    for (std::uint32_t s = 0; s < 3; ++s)
        Append(stream, MakePacket(n, 2, s));
    std::vector<std::int32_t> last;
    PacketReassembler reassembler([&](const std::uint8_t *packet, const PacketHeader &header) {
        for (std::uint32_t k = 0; k < header.ProfilesPerPacket; ++k) {
            std::int32_t intensity;
            // A profile holds n 16-byte pairs, then n intensities. For n = 1001 the last intensity
            // starts at 16016 + 4000 = 20016 bytes into the profile. memcpy reads it whatever its
            // alignment.
            std::memcpy(&intensity, packet + header.ProfileOffset(k) + 16 * n + 4 * (n - 1), 4);
            last.push_back(intensity);
        }
    });
    reassembler.readyRead(reinterpret_cast<const char *>(stream.data()), stream.size());
    const char tail[3] = {0, 0, 0};
    reassembler.readyRead(tail, sizeof tail);
    EXPECT_EQ(reassembler.Stats().RejectedHeaders, 0u);
    // Three packets of two profiles give six values. For n = 1001 each is 4 * (1000 % 256) = 928.
    EXPECT_EQ(last, std::vector<std::int32_t>(6, static_cast<std::int32_t>(4 * ((n - 1) % 256))));
}

INSTANTIATE_TEST_SUITE_P(FourByteIntensities, OddPointCount, ::testing::Values(1u, 1001u, 4095u));

// Refusals count from the last packet taken: a good packet ends the run of refused ones.
TEST(PacketReassembler, RejectedSinceLastPacketEndsWithAGoodPacket)
{
    auto broken = MakePacket(100, 2, 1);
    WriteWord(broken.data(), Packet[IntensityWidthWord], 2);
    std::vector<std::uint8_t> stream;
    Append(stream, MakePacket(100, 2, 0));
    Append(stream, broken);
    Append(stream, broken);
    Receiver receiver;
    // This piece is exactly packet 0, which only reveals the format. The next call takes it and
    // then refuses both broken packets, so the run of refusals stands at 2.
    receiver.Feed(stream, 0, MakePacket(100, 2, 0).size());
    receiver.Feed(stream, MakePacket(100, 2, 0).size());
    EXPECT_EQ(receiver.Reassembler.Stats().RejectedSinceLastPacket, 2u);
    receiver.FeedAll(MakePacket(100, 2, 2));
    EXPECT_EQ(receiver.Reassembler.Stats().RejectedSinceLastPacket, 0u);
    EXPECT_EQ(receiver.Reassembler.Stats().RejectedHeaders, 2u);
}

// A sender beyond the limits still gets its packets through (the user clips them); each kind of
// skipped or clipped header is traced once, however often it comes.
TEST(PacketReassembler, PacketsBeyondTheLimitsArriveAndEachKindIsTracedOnce)
{
    std::vector<std::string> traces;
    std::vector<std::uint32_t> sequences;
    PacketReassembler reassembler(
        [&](const std::uint8_t *packet, const PacketHeader &) {
            sequences.push_back(ReadWord(packet, Packet[SequenceWord]));
        },
        [&](std::string_view line) { traces.emplace_back(line); });
    auto broken = MakePacket(100, 2, 9);
    WriteWord(broken.data(), Packet[PointsWord], 0);
    std::vector<std::uint8_t> stream;
    for (std::uint32_t round = 0; round < 2; ++round) {
        Append(stream, MakePacket(4098, 1, 10 * round + 1));
        Append(stream, MakePacket(10, 17, 10 * round + 2));
        Append(stream, MakePacket(5000, 20, 10 * round + 3));
        Append(stream, broken);
    }
    // The chunk that reveals the format is taken with the next one: a short tail ends the stream.
    const char tail[3] = {0, 0, 0};
    reassembler.readyRead(reinterpret_cast<const char *>(stream.data()), stream.size());
    reassembler.readyRead(tail, sizeof tail);
    EXPECT_EQ(sequences, (std::vector<std::uint32_t>{1, 2, 3, 11, 12, 13}));
    // Three oversized packets in each of two rounds. The 5000 by 20 packet breaks both limits but
    // counts once, and it adds no trace because both kinds have been reported by then.
    EXPECT_EQ(reassembler.Stats().ClippedPackets, 6u);
    EXPECT_EQ(reassembler.Stats().RejectedHeaders, 2u);
    EXPECT_EQ(traces,
              (std::vector<std::string>{"point stream: more than 4096 points per profile, the first 4096 are used",
                                        "point stream: more than 16 profiles per packet, the first 16 are used",
                                        "point stream: packet skipped, no points per profile"}));
}

TEST(PacketReassembler, HeldBytesNeverExceedTheBuffer)
{
    Receiver receiver;
    receiver.Feed(MakePacket(10, 1, 0), 0, 200);
    // A header that promises the largest packet, then far more bytes than the buffer holds.
    auto promise = MakePacket(4096, 16, 1);
    WriteWord(promise.data(), Packet[SizeWord], static_cast<std::uint32_t>(StreamBufferSize));
    receiver.Feed(promise);
    std::vector<std::uint8_t> filler(1 << 20, 0x5A);
    for (int i = 0; i < 8; ++i) {
        receiver.Feed(filler);
        ASSERT_LE(receiver.Reassembler.StreamBytes(), StreamBufferSize);
    }
    // Garbage without any start word is not held.
    Receiver idle;
    idle.Feed(filler);
    idle.Feed(filler);
    EXPECT_LE(idle.Reassembler.StreamBytes(), 3u);
    // Afterwards good packets get through again.
    std::vector<std::uint8_t> tail;
    for (std::uint32_t s = 10; s < 13; ++s)
        Append(tail, MakePacket(64, 1, s));
    // If a packet is still being waited for, this fills it up, as no accepted size exceeds
    // StreamBufferSize; otherwise it could swallow the good packets that follow.
    receiver.Feed(std::vector<std::uint8_t>(StreamBufferSize, 0x11));
    receiver.FeedAll(tail);
    ASSERT_FALSE(receiver.Seen.empty());
    // Seen may also hold a packet completed by filler, so only the last entry is checked.
    EXPECT_EQ(receiver.Seen.back().Sequence, 12u);
}

TEST(PacketReassembler, OneChunkLargerThanTheBufferIsTakenInPieces)
{
    std::vector<std::uint8_t> stream;
    std::uint32_t count = 0;
    while (stream.size() < StreamBufferSize + StreamBufferSize / 2)
        Append(stream, MakePacket(4096, 4, count++));
    Receiver receiver;
    // The short piece reveals the format, so the next call is the single oversized chunk. It ends
    // on a packet boundary, so all packets are due without Finish.
    receiver.Feed(stream, 0, 200);
    receiver.Feed(stream, 200);
    EXPECT_EQ(receiver.Seen.size(), count);
}

} // namespace

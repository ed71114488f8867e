/*
 * Feeds hand-built packets straight into the profile processor, with no socket or thread, and
 * checks what each leaves behind. A packet's profiles go into the shared ProfileXZ buffer and the
 * intensities, and with a sink attached also to the 3D cloud as appends and to the 2D view as
 * slots. The stepping settings decide which profiles are appended. State such as the last encoder
 * value carries over from packet to packet, so the order of deliveries within a test matters.
 */
#include "pointstream/StreamProfileProcessor.h"
#include "RecordingSink.h"
#include "StreamTestSupport.h"
#include "pointstream/PacketFormat.h"
#include "settings/ProgramSettings.h"

#include <gtest/gtest.h>

using namespace pointstream;
using streamtest::MakePacket;
using streamtest::RecordingSink;

namespace
{

class StreamProcessing : public ::testing::Test
{
protected:
    // The header is read from the same bytes that are delivered, so the two cannot disagree.
    void Deliver(const std::vector<std::uint8_t> &packet)
    {
        Processor.newPacketArrived(packet.data(), ReadHeader(packet.data()));
    }
    // Sends small packets that differ only in encoder count and number of profiles, for tests
    // where the points do not matter.
    void DeliverEncoder(std::int32_t encoder, std::uint32_t profiles = 1)
    {
        Deliver(MakePacket(16, profiles, 0, encoder));
    }

    // Settings and ProfileXZ are declared first because Processor is built from them.
    TProgramSettings Settings;
    std::complex<double> ProfileXZ[4096];
    StreamProfileProcessor Processor{Settings, ProfileXZ};
    RecordingSink Sink;
};

// The raw value is divided by 4 and its low eight bits kept: 1023 gives 255, 1024 gives 256 and so
// wraps to 0, 3 gives 0, and 1020 gives 255. Large values wrap around; they are not held at 255.
TEST_F(StreamProcessing, RawIntensitiesAreQuarteredAndKeptToEightBits)
{
    PacketBuilder builder;
    builder.Begin(4, 1, 4, 0, 0);
    const double x[4] = {1, 2, 3, 4}, z[4] = {5, 6, 7, 8};
    const std::int32_t raw[4] = {1023, 1024, 3, 1020};
    builder.SetProfile(0, x, z, raw);
    Deliver(builder.Bytes());
    EXPECT_EQ(Processor.StreamIntensity[0], 255);
    EXPECT_EQ(Processor.StreamIntensity[1], 0);
    EXPECT_EQ(Processor.StreamIntensity[2], 0);
    EXPECT_EQ(Processor.StreamIntensity[3], 255);
    EXPECT_EQ(ProfileXZ[2], std::complex<double>(3, 7));
}

TEST_F(StreamProcessing, AShorterProfileLeavesTheRestEmpty)
{
    Deliver(MakePacket(2000, 1, 1));
    EXPECT_EQ(ProfileXZ[1999], std::complex<double>(1999, 0.5 * 1999 + 1));
    // Points 1000 to 1999 still hold the first packet's values at this moment; the loop below
    // proves they are cleared and not left as a tail of the longer profile.
    Deliver(MakePacket(1000, 1, 2));
    EXPECT_EQ(Processor.StreamPointCount, 1000);
    EXPECT_EQ(ProfileXZ[999], std::complex<double>(999, 0.5 * 999 + 2));
    for (int i = 1000; i < 4096; ++i) {
        ASSERT_EQ(ProfileXZ[i], std::complex<double>(0, 0)) << i;
        ASSERT_EQ(Processor.StreamIntensity[i], 0) << i;
    }
}

// Beyond the limits the first 16 profiles and the first 4096 points of each are used; the fields
// still lie where the sender's point count puts them.
TEST_F(StreamProcessing, APacketBeyondTheLimitsIsClippedToThem)
{
    Processor.Sink.Attach(&Sink);
    Deliver(MakePacket(5000, 20, 3));
    EXPECT_EQ(Sink.Appends.size(), 16u);
    EXPECT_EQ(Sink.SlotCounts, (std::vector<int>{16}));
    EXPECT_EQ(Processor.StreamPointCount, 4096);
    // The buffer ends up with the last profile used, number 15 and not 19: X is 15000 + 4095 =
    // 19095 and Z is 2047.5 + 3 = 2050.5.
    EXPECT_EQ(ProfileXZ[4095], std::complex<double>(15 * 1000 + 4095, 0.5 * 4095 + 3));
    EXPECT_EQ(Processor.StreamIntensity[4095], 4095 % 256);
}

// "Save 2D point cloud" reads the stream's current profile: none before the first packet, then the last
// profile of the latest packet, whether or not a sink takes it.
TEST_F(StreamProcessing, TheLastProfileOfEachPacketIsPublished)
{
    std::vector<std::complex<double>> xz(4096);
    std::vector<std::uint8_t> intensity(4096);
    EXPECT_FALSE(Processor.Latest.CopyTo(xz.data(), intensity.data()));
    Deliver(MakePacket(32, 3, 5));
    ASSERT_TRUE(Processor.Latest.CopyTo(xz.data(), intensity.data()));
    // The last of three profiles has index 2, hence X 2031 and Z 15.5 + 5 = 20.5. The raw
    // intensity 124 comes out as 31.
    EXPECT_EQ(xz[31], std::complex<double>(2000 + 31, 0.5 * 31 + 5));
    EXPECT_EQ(intensity[31], 31);
    EXPECT_EQ(xz[32], std::complex<double>(0, 0));
}

TEST_F(StreamProcessing, TimeSteppingAddsEveryProfileAndFillsOneSlotEach)
{
    Processor.Sink.Attach(&Sink);
    Deliver(MakePacket(32, 3, 0, 7));
    ASSERT_EQ(Sink.Appends.size(), 3u);
    // The second profile's first point, so the appends came in packet order and each from its own
    // profile.
    EXPECT_EQ(Sink.Appends[1].First, std::complex<double>(1000, 0));
    EXPECT_EQ(Sink.Slots, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Sink.SlotCounts, (std::vector<int>{3}));
    EXPECT_EQ(Processor.StreamProfileCounter.load(), 3u);
    EXPECT_DOUBLE_EQ(Settings.GetCurrentEncoderValue(), 7.0);
}

TEST_F(StreamProcessing, PausedTimeSteppingStillFeedsThe2DView)
{
    Processor.Sink.Attach(&Sink);
    // The pause holds back the appends to the cloud only; both profiles of the packet still get
    // their slots.
    Processor.Stepping.TimePaused = true;
    DeliverEncoder(1, 2);
    EXPECT_TRUE(Sink.Appends.empty());
    EXPECT_EQ(Sink.Slots.size(), 2u);
}

TEST_F(StreamProcessing, EncoderSteppingAddsOnlyWhenTheCountMoves)
{
    Processor.Sink.Attach(&Sink);
    Processor.Stepping.UseEncoder = true;
    // Distance is count times factor: 10 gives 5.0 and -12 gives -6.0. The two repeats of 10 add
    // nothing.
    Settings.SetEncoderFactor(0.5);
    DeliverEncoder(10);
    DeliverEncoder(10);
    DeliverEncoder(10);
    DeliverEncoder(-12);
    ASSERT_EQ(Sink.Appends.size(), 2u);
    EXPECT_DOUBLE_EQ(Sink.Appends[0].Distance, 5.0);
    EXPECT_DOUBLE_EQ(Sink.Appends[1].Distance, -6.0);
    EXPECT_EQ(Sink.Slots.size(), 4u); // every profile reaches the 2D view
    // The value kept in the settings is the size of the count, with neither sign nor factor: -12
    // is shown as 12.
    EXPECT_DOUBLE_EQ(Settings.GetCurrentEncoderValue(), 12.0);
}

TEST_F(StreamProcessing, RotaryEncoderAddsByCount)
{
    Processor.Sink.Attach(&Sink);
    Processor.Stepping.UseEncoder = true;
    Processor.Stepping.Rotary = true;
    DeliverEncoder(-250);
    ASSERT_EQ(Sink.Appends.size(), 1u);
    EXPECT_TRUE(Sink.Appends[0].ByCount);
    // In rotary mode the sink gets the raw count with its sign instead of a distance.
    EXPECT_EQ(Sink.Appends[0].EncoderCount, -250);
}

// The count climbs to 20 and falls to 10 without a clear; the eleventh step back, to 9, clears
// once. Thirty more steps back, to -21, run in the direction already taken and clear nothing.
// Going forward again needs eleven steps in a row as well: ten of them, one back and ten more are
// not enough, and the next one clears.
TEST_F(StreamProcessing, ElevenBackwardStepsAfterForwardTravelEmptyTheCloudOnce)
{
    Processor.Sink.Attach(&Sink);
    Processor.Stepping.UseEncoder = true;
    std::int32_t count = 0;
    for (int i = 0; i < 20; ++i)
        DeliverEncoder(++count);
    for (int i = 0; i < 10; ++i)
        DeliverEncoder(--count);
    EXPECT_EQ(Sink.Clears, 0);
    EXPECT_EQ(Processor.FilterCounterDirection, 10);
    DeliverEncoder(--count); // the eleventh
    EXPECT_EQ(Sink.Clears, 1);
    EXPECT_TRUE(Processor.OldDistanceNegative);
    for (int i = 0; i < 30; ++i)
        DeliverEncoder(--count);
    EXPECT_EQ(Sink.Clears, 1);
    // A forward step between backward ones restarts the count.
    for (int i = 0; i < 10; ++i)
        DeliverEncoder(++count);
    DeliverEncoder(--count);
    for (int i = 0; i < 10; ++i)
        DeliverEncoder(++count);
    EXPECT_EQ(Sink.Clears, 1);
    DeliverEncoder(++count);
    EXPECT_EQ(Sink.Clears, 2);
}

// All four profiles of a packet carry one encoder count, yet all four are added when it differs
// from the previous packet's. Comparing each profile with the one just before it would add only
// the first of each four, 2 instead of 8.
TEST_F(StreamProcessing, ProfilesOfOnePacketShareTheEncoderAndEachCountInTheFilter)
{
    Processor.Sink.Attach(&Sink);
    Processor.Stepping.UseEncoder = true;
    DeliverEncoder(5, 4);
    DeliverEncoder(6, 4);
    EXPECT_EQ(Sink.Appends.size(), 8u);
    DeliverEncoder(6, 4);
    EXPECT_EQ(Sink.Appends.size(), 8u);
}

TEST_F(StreamProcessing, WithoutASinkOnlyTheProfileAndCountersMove)
{
    Processor.Stepping.UseEncoder = true;
    Deliver(MakePacket(8, 2, 3, -9));
    EXPECT_EQ(Processor.StreamProfileCounter.load(), 2u);
    EXPECT_EQ(ProfileXZ[7], std::complex<double>(1007, 0.5 * 7 + 3));
    // The count is -9 and the settings again keep its size, while the remembered value below keeps
    // the sign.
    EXPECT_DOUBLE_EQ(Settings.GetCurrentEncoderValue(), 9.0);
    // The filter state is only kept while the cloud is attached; distances are still remembered.
    EXPECT_DOUBLE_EQ(Processor.OldEncoderValue[1], -9.0);
}

} // namespace

/*
 * Runs a real server process and checks what the receiving side makes of its stream over a local
 * socket. Most tests go through the fixture: start a server, attach a sink, start the client, wait
 * for the profile counter, then stop and compare counters and what the sink recorded. Profiles
 * arrive while the test thread waits, so progress is polled with a time limit instead of assumed.
 * Two tests drive a bare CEthernet with callbacks to look at failed connection attempts alone.
 */
#include "RecordingSink.h"
#include "ServerProcess.h"
#include "platform/Tick.h"
#include "pointstream/PointStreamSource.h"
#include "settings/ProgramSettings.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace pointstream;
using streamtest::RecordingSink;
using streamtest::ServerProcess;

namespace
{

// Polls every 5 ms and looks at the condition before the clock, so one that already holds succeeds
// whatever the limit. The unsigned difference stays right when the tick count wraps past zero.
bool WaitUntil(const std::function<bool()> &condition, unsigned timeoutMs = 5000)
{
    const std::uint32_t start = platform::TickCountMs();
    while (!condition()) {
        if (platform::TickCountMs() - start > timeoutMs)
            return false;
        platform::SleepMs(5);
    }
    return true;
}

// Sends the process's standard error into a file while it lives, to read the debug traces.
class CapturedTraces
{
public:
    // Text buffered earlier is flushed first, so it still goes to the old target. O_TRUNC drops
    // the traces of a previous capture, which uses the same file name.
    CapturedTraces() : path(::testing::TempDir() + "stream_traces.txt")
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Descriptor 2 now refers to the file itself, so the extra descriptor can be closed; saved
        // keeps the old target for the destructor.
        dup2(file, STDERR_FILENO);
        close(file);
    }
    std::string Text()
    {
        // Reads through a stream of its own, so the write position of the capture does not move
        // and each call returns the whole text so far.
        std::fflush(stderr);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ~CapturedTraces()
    {
        // Flushes before switching back, or the last traces would land in the restored stream.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }

private:
    std::string path;
    int saved;
};

class StreamClient : public ::testing::Test
{
protected:
    // Makes the sink check the order of X as well, which the BadProfiles counts of the tests build
    // on.
    void SetUp() override { Sink.CheckRisingX = true; }
    void TearDown() override
    {
        // Runs after a failed ASSERT too. Sink is declared after Source and so is destroyed before
        // it; without the detach Source would outlive a sink it still points to.
        Source.TCPClientStop();
        Source.DetachSink();
    }

    // Settings and ProfileXZ come before Source because its constructor takes both.
    TProgramSettings Settings;
    std::complex<double> ProfileXZ[4096];
    PointStreamSource Source{Settings, ProfileXZ};
    RecordingSink Sink;
};

TEST_F(StreamClient, ProfilesArriveWhole)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "200", "--points", "700", "--per-packet", "2", "--random-chunks"}));
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", server.Port);
    ASSERT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 20; }));
    EXPECT_TRUE(Source.StreamConnected.load());
    Source.TCPClientStop();
    EXPECT_FALSE(Source.StreamConnected.load());
    EXPECT_GE(Sink.Appends.size(), 20u);
    EXPECT_EQ(Sink.BadProfiles.load(), 0);
    // Each packet was asked to hold two profiles, so the last one fills two 2D slots.
    EXPECT_EQ(Sink.SlotCounts.back(), 2);
    EXPECT_EQ(Source.Reassembler.Stats().RejectedHeaders, 0u);
}

TEST_F(StreamClient, AHostNameConnects)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "200", "--points", "700"}));
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("localhost", server.Port);
    EXPECT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 5; }));
    EXPECT_TRUE(Source.StreamConnected.load());
    Source.TCPClientStop();
}

TEST_F(StreamClient, AServerThatStopsAfterItsProfilesLosesNothing)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "0", "--points", "500", "--profiles", "40"}));
    CapturedTraces traces;
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", server.Port);
    // The server process is gone from here on; whatever the client has not read yet must still
    // come out of the socket.
    EXPECT_EQ(server.Wait(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 40; }));
    // A receive of zero bytes marks the orderly end of the connection. Waiting for its trace makes
    // the exact count of 40 below cover the whole stream.
    ASSERT_TRUE(WaitUntil([&] { return traces.Text().find("dwReceived = 0 ") != std::string::npos; }));
    Source.TCPClientStop();
    EXPECT_EQ(Source.Processor.StreamProfileCounter.load(), 40u);
    EXPECT_EQ(Sink.BadProfiles.load(), 0);
}

TEST_F(StreamClient, ReconnectsToARestartedServerAndDataFlowsAgain)
{
    auto server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start({"--rate", "100", "--points", "300"}));
    // Kept because the client goes on dialling this port, so the second server has to listen on
    // the same one.
    const int port = server->Port;
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", port);
    ASSERT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 5; }));

    server->Kill();
    // Without this wait the later check for a connection could pass on the flag of the old one.
    ASSERT_TRUE(WaitUntil([&] { return !Source.StreamConnected.load(); })); // "Status disconnected"
    platform::SleepMs(500);                                                 // several refused attempts meanwhile
    // Taken while disconnected, so the five further profiles can only come from the new server.
    const std::uint32_t before = Source.Processor.StreamProfileCounter.load();

    server = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server->Start({"--rate", "100", "--points", "300"}, port));
    ASSERT_TRUE(WaitUntil([&] { return Source.StreamConnected.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= before + 5; }));
    EXPECT_EQ(Sink.BadProfiles.load(), 0);
}

TEST_F(StreamClient, AMissingServerIsTriedAboutEvery200Ms)
{
    // Find a free port and leave it closed.
    int port = 0;
    {
        // Port 0 lets the server choose; the end of the block kills and reaps it, which leaves the
        // port with no listener.
        ServerProcess probe;
        ASSERT_TRUE(probe.Start({}));
        port = probe.Port;
    }
    CEthernet client;
    // Atomic because the callbacks count while this thread sleeps.
    std::atomic<int> failures{0}, connections{0};
    client.InitVariablen(&client, nullptr);
    client.TCPClientSetFunctionsPointer([&](TObject *) { ++connections; }, nullptr, [&](TObject *) { ++failures; },
                                        nullptr);
    client.TCPClientStart("127.0.0.1", std::to_string(port));
    platform::SleepMs(1000);
    const std::uint32_t stopStart = platform::TickCountMs();
    client.TCPClientStop();
    // Stopping has to cut short the pause between attempts or the attempt itself, not wait for a
    // long timeout.
    EXPECT_LT(platform::TickCountMs() - stopStart, 500u);
    EXPECT_EQ(connections.load(), 0);
    // One attempt every 200 ms makes about 5 in the 1000 ms slept; 3 to 8 leaves room for a slow
    // or busy machine.
    EXPECT_GE(failures.load(), 3);
    EXPECT_LE(failures.load(), 8);
}

// Tries an address with only three parts, then a port above 65535, starting the same client again
// without a stop in between. The failures of both phases add up in one counter.
TEST_F(StreamClient, ABadAddressKeepsFailingWithoutHarm)
{
    CEthernet client;
    std::atomic<int> failures{0};
    client.InitVariablen(&client, nullptr);
    client.TCPClientSetFunctionsPointer(
        nullptr, nullptr, [&](TObject *) { ++failures; }, nullptr);
    client.TCPClientStart("192.168.1", "63333");
    platform::SleepMs(500);
    client.TCPClientStart("127.0.0.1", "70000");
    platform::SleepMs(300);
    client.TCPClientStop();
    EXPECT_GE(failures.load(), 3);
}

// Of 45 packets per connection about 34 are good, which at 3 profiles each makes some 102. The 120
// waited for therefore need a second connection, and the longer limit of 10 s allows for it.
TEST_F(StreamClient, FaultyStreamsDeliverOnlyWholeGoodPackets)
{
    ServerProcess server;
    ASSERT_TRUE(
        server.Start({"--rate", "400", "--points", "400", "--per-packet", "3", "--garbage", "13", "--random-chunks",
                      "--bad-header-every", "4", "--size-change-after", "30", "--close-after", "45"}));
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", server.Port);
    // 45 packets per connection, a quarter broken: wait until a reconnection has delivered more.
    ASSERT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 3 * 40; }, 10000));
    Source.TCPClientStop();
    EXPECT_EQ(Sink.BadProfiles.load(), 0);
    EXPECT_GT(Source.Reassembler.Stats().RejectedHeaders, 5u);
    // The server began with 400 points; 200 shows that the change of size in mid-stream was
    // followed.
    EXPECT_EQ(Source.Reassembler.PointsPerProfile(), 200u);
}

// The server's packets of an odd number of points with 4-byte intensities are taken, every profile.
class StreamClientPoints : public StreamClient, public ::testing::WithParamInterface<int>
{
};

TEST_P(StreamClientPoints, EveryProfileOfTheServerArrives)
{
    ServerProcess server;
    // Paced: the chunk that reveals the format is taken only with the next one, and 20 small packets
    // sent at once could arrive in one chunk.
    ASSERT_TRUE(server.Start({"--rate", "200", "--points", std::to_string(GetParam()), "--profiles", "20"}));
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", server.Port);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Source.Processor.StreamProfileCounter.load() >= 20; }));
    Source.TCPClientStop();
    EXPECT_EQ(Source.Processor.StreamProfileCounter.load(), 20u);
    EXPECT_EQ(Source.Reassembler.Stats().RejectedHeaders, 0u);
    EXPECT_EQ(Source.RefusalSinceLastPacket(), nullptr);
}

// With an odd count, 4-byte intensities fill no whole number of 8-byte units: 1001 points take
// 4004 bytes, 500 units and 4 bytes over. 4095 is the largest odd count that fits the 4096 points
// of ProfileXZ.
INSTANTIATE_TEST_SUITE_P(OddCounts, StreamClientPoints, ::testing::Values(1, 1001, 4095));

// A server whose every packet is refused: the reason stays readable for the status bar.
TEST_F(StreamClient, EveryPacketRefusedTellsWhy)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "200", "--points", "100", "--intensity-width", "2"}));
    Source.AttachSink(&Sink);
    Source.DaxTCPStart("127.0.0.1", server.Port);
    // Waits for the reason and not for the profile counter, which stays at 0 when every packet is
    // refused.
    ASSERT_TRUE(WaitUntil([&] { return Source.RefusalSinceLastPacket() != nullptr; }));
    Source.TCPClientStop();
    EXPECT_STREQ(Source.RefusalSinceLastPacket(), "intensity block shorter than the intensities");
    EXPECT_EQ(Source.Processor.StreamProfileCounter.load(), 0u);
}

// A sink standing for the render and 2D threads: it must never be called once detached.
class GuardedSink : public RecordingSink
{
public:
    ~GuardedSink() override { alive = false; }
    std::atomic<bool> alive{true};
    std::atomic<int> afterDeath{0};
    void PutInto2DSlot(const std::complex<double> *xz, int slot) override
    {
        if (!alive.load())
            ++afterDeath;
        RecordingSink::PutInto2DSlot(xz, slot);
    }
};

// The client starts with no sink, then 25 sinks come and go on the one connection while the server
// sends without pacing.
TEST_F(StreamClient, DetachingTheSinkWhileReceivingIsSafe)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "0", "--points", "200", "--per-packet", "4"}));
    Source.DaxTCPStart("127.0.0.1", server.Port);
    for (int round = 0; round < 25; ++round) {
        auto sink = std::make_unique<GuardedSink>();
        Source.AttachSink(sink.get());
        // More than ten calls show that delivery is in full swing, so the detach falls among
        // running calls.
        ASSERT_TRUE(WaitUntil([&] { return sink->Calls.load() > 10; })) << round;
        Source.DetachSink(); // what the window does before deleting the render and 2D threads
        // Read after DetachSink has returned: from then on not one more call may come. The short
        // sleep gives the unpaced stream time to make one before the sink is deleted.
        const int calls = sink->Calls.load();
        platform::SleepMs(3);
        ASSERT_EQ(sink->Calls.load(), calls) << "a detached sink was called";
        sink.reset();
    }
    EXPECT_TRUE(Source.StreamConnected.load());
}

} // namespace

// The point-stream client while its server is killed and started again, over and over (scale knob
// LUMETRA_SOAK_RESTARTS, 50 by default): it reconnects every time, hands on only whole profiles, and
// its memory does not grow. Now and then the sink is taken away and given back, as when the
// acquisition window closes and opens while the stream runs.
#include "SoakSupport.h"
#include "pointstream/PointStreamSource.h"
#include "settings/ProgramSettings.h"
#include "stream/ServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace pointstream;

namespace
{

// Counts profiles and checks the synthetic scene's shape (X rising across the profile).
class CountingSink : public IStreamSink
{
public:
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *, double) override { Check(xz); }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *, int) override { Check(xz); }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double) override {}
    void ClearCloud() override {}
    void PutInto2DSlot(const std::complex<double> *, int) override {}
    void Set2DSlotCount(int) override {}

    std::atomic<long> Profiles{0};
    std::atomic<long> BadProfiles{0};

private:
    void Check(const std::complex<double> *xz)
    {
        ++Profiles;
        for (int i = 1; i < 16; ++i)
            if (!(xz[i].real() > xz[i - 1].real()))
                ++BadProfiles;
    }
};

TEST(StreamSoak, ServerKilledAndRestartedWhileStreaming)
{
    const long restarts = soak::Scale("LUMETRA_SOAK_RESTARTS", 50);
    const std::vector<std::string> options = {"--rate", "2000", "--points", "2048"};
    TProgramSettings settings;
    std::complex<double> profileXZ[4096];
    PointStreamSource source(settings, profileXZ);
    auto sink = std::make_unique<CountingSink>();
    long badProfiles = 0;
    source.AttachSink(sink.get());

    auto server = std::make_unique<streamtest::ServerProcess>();
    ASSERT_TRUE(server->Start(options));
    const int port = server->Port;
    source.DaxTCPStart("127.0.0.1", port);
    ASSERT_TRUE(soak::WaitUntil([&] { return source.Processor.StreamProfileCounter.load() >= 20; }, 10000));
    const long startRss = soak::ResidentKb();
    const std::uint32_t started = platform::TickCountMs();

    long survived = 0;
    for (long round = 1; round <= restarts; ++round) {
        server->Kill();
        ASSERT_TRUE(soak::WaitUntil([&] { return !source.StreamConnected.load(); }, 5000)) << "round " << round;
        if (round % 10 == 0) { // the window goes away while the server is down, and a new one comes
            source.DetachSink();
            badProfiles += sink->BadProfiles;
            sink = std::make_unique<CountingSink>();
            source.AttachSink(sink.get());
        }
        server = std::make_unique<streamtest::ServerProcess>();
        ASSERT_TRUE(server->Start(options, port)) << "round " << round;
        const std::uint32_t before = source.Processor.StreamProfileCounter.load();
        ASSERT_TRUE(soak::WaitUntil(
            [&] {
                return source.StreamConnected.load() && source.Processor.StreamProfileCounter.load() >= before + 200;
            },
            10000))
            << "round " << round;
        ++survived;
    }
    const double seconds = (platform::TickCountMs() - started) / 1000.0;
    const long endRss = soak::ResidentKb();
    source.TCPClientStop();
    source.DetachSink();
    badProfiles += sink->BadProfiles;

    soak::Report("stream: " + std::to_string(survived) + " server kills survived in " + std::to_string(seconds) +
                 " s, " + std::to_string(source.Processor.StreamProfileCounter.load()) + " profiles, bad " +
                 std::to_string(badProfiles) + ", VmRSS " + std::to_string(startRss) + " -> " + std::to_string(endRss) +
                 " KiB");
    EXPECT_EQ(survived, restarts);
    EXPECT_EQ(badProfiles, 0);
    if (soak::ResidentMemoryMeaningful) {
        EXPECT_LT(endRss - startRss, 16 * 1024) << "resident memory grew";
    }
}

} // namespace

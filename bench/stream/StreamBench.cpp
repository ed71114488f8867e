// Point-stream throughput: reassembly and profile processing against memcpy of the same bytes, and the
// whole client over loopback against a raw TCP reader of the same server.
#include "platform/Tick.h"
#include "pointstream/PacketBuilder.h"
#include "pointstream/PointStreamSource.h"
#include "settings/ProgramSettings.h"
#include "stream/ServerProcess.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace pointstream;

namespace
{

// The odd length makes chunk edges fall at shifting places: the second chunk starts at byte 4095,
// the third at 8190, so packets arrive in pieces that have to be joined.
constexpr std::size_t Chunk = 4095; // what the receive thread hands on per call

// 32 packets of 4 profiles with 4096 points each (about 640 KiB per packet).
const std::vector<std::uint8_t> &StreamBytes()
{
    // Built once, on the first call. The benchmarks fetch it before their loops, so building it is
    // not timed.
    static std::vector<std::uint8_t> stream = [] {
        std::vector<std::uint8_t> bytes;
        PacketBuilder builder;
        std::vector<double> x(4096), z(4096);
        std::vector<std::int32_t> intensity(4096);
        for (int i = 0; i < 4096; ++i) {
            x[i] = i * 0.01;
            z[i] = 20 + (i % 100) * 0.1;
            intensity[i] = 400 + i % 500;
        }
        for (std::uint32_t s = 0; s < 32; ++s) {
            builder.Begin(4096, 4, 4, s, static_cast<std::int32_t>(s));
            for (std::uint32_t k = 0; k < 4; ++k)
                builder.SetProfile(k, x.data(), z.data(), intensity.data());
            // Packets lie back to back and the stream ends on a whole one, so it can be replayed
            // from the start without half a packet left over.
            bytes.insert(bytes.end(), builder.Bytes().begin(), builder.Bytes().end());
        }
        return bytes;
    }();
    return stream;
}

// Stands for the render and 2D threads: copies what they would copy.
class CopyingSink : public IStreamSink
{
public:
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double) override
    {
        // Copies 4096 points (64 KiB) whatever the profile holds, so xz and intensity must each
        // point to at least 4096 entries.
        std::memcpy(cloud, xz, sizeof cloud);
        std::memcpy(cloudIntensity, intensity, sizeof cloudIntensity);
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int) override
    {
        AppendAtDistance(xz, intensity, 0);
    }
    bool TakesProfiles() override { return true; }
    void SetHeightRange(double) override {}
    void ClearCloud() override {}
    void PutInto2DSlot(const std::complex<double> *xz, int slot) override
    {
        // The slot indexes the array directly and must be 0 to 15.
        std::memcpy(slots[slot], xz, sizeof slots[slot]);
    }
    void Set2DSlotCount(int) override {}

    std::complex<double> cloud[4096];
    std::uint8_t cloudIntensity[4096];
    std::complex<double> slots[16][4096];
};

void BM_MemcpyChunks(benchmark::State &state)
{
    const auto &stream = StreamBytes();
    std::vector<std::uint8_t> target(StreamBufferSize);
    for (auto _ : state) {
        std::size_t at = 0;
        for (std::size_t from = 0; from < stream.size(); from += Chunk) {
            const std::size_t n = std::min(Chunk, stream.size() - from);
            // A chunk that would run past the end goes whole to the start, so no copy is split and
            // the last few bytes may stay unused. This needs a target of at least one Chunk.
            if (at + n > target.size())
                at = 0;
            std::memcpy(target.data() + at, stream.data() + from, n);
            at += n;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_MemcpyChunks);

// The callback only counts, so the gap between this time and that of BM_ReassembleAndProcess is
// the cost of processing and of the sink's copies.
void BM_ReassembleOnly(benchmark::State &state)
{
    const auto &stream = StreamBytes();
    std::uint64_t packets = 0;
    PacketReassembler reassembler([&](const std::uint8_t *, const PacketHeader &) { ++packets; });
    for (auto _ : state)
        for (std::size_t from = 0; from < stream.size(); from += Chunk)
            reassembler.readyRead(reinterpret_cast<const char *>(stream.data() + from),
                                  std::min(Chunk, stream.size() - from));
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_ReassembleOnly);

void BM_ReassembleAndProcess(benchmark::State &state)
{
    const auto &stream = StreamBytes();
    TProgramSettings settings;
    static std::complex<double> profileXZ[4096];
    // DaxTCPStart is not called here: the loop feeds readyRead directly on the benchmark's thread,
    // which leaves the socket out of the measurement.
    PointStreamSource source(settings, profileXZ);
    CopyingSink sink;
    source.AttachSink(&sink);
    for (auto _ : state)
        for (std::size_t from = 0; from < stream.size(); from += Chunk)
            source.readyRead(reinterpret_cast<const char *>(stream.data() + from),
                             static_cast<int>(std::min(Chunk, stream.size() - from)));
    state.SetBytesProcessed(state.iterations() * stream.size());
    // kIsRate divides the total by the measured time. One pass over the stream adds 32 * 4 = 128
    // profiles when all are processed.
    state.counters["profiles/s"] =
        benchmark::Counter(source.Processor.StreamProfileCounter.load(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReassembleAndProcess);

constexpr int LoopbackProfiles = 2000;
// The count comes from LoopbackProfiles, so the server is asked for as many profiles as the client
// waits for: 2000 at 4 per packet, or 500 packets.
const std::vector<std::string> LoopbackServer = {"--rate",       "0", "--points",   "4096",
                                                 "--per-packet", "4", "--profiles", std::to_string(LoopbackProfiles)};

// Baseline: a plain blocking reader of the same server, 64 KiB per receive.
void BM_RawTcpLoopback(benchmark::State &state)
{
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Starting the server and waiting for its exit are timed here as in
        // BM_StreamSourceLoopback, so both results carry that cost.
        streamtest::ServerProcess server;
        if (!server.Start(LoopbackServer)) {
            state.SkipWithError("server did not start");
            return;
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.Port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            state.SkipWithError("connect failed");
            return;
        }
        static char buffer[65536];
        ssize_t n;
        // recv gives 0 once the server closes the connection and -1 on an error; either ends the
        // loop.
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            bytes += static_cast<std::uint64_t>(n);
        close(fd);
        server.Wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RawTcpLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The client: receive thread, reassembly and processing into a copying sink.
void BM_StreamSourceLoopback(benchmark::State &state)
{
    std::uint64_t bytes = 0;
    TProgramSettings settings;
    static std::complex<double> profileXZ[4096];
    for (auto _ : state) {
        streamtest::ServerProcess server;
        if (!server.Start(LoopbackServer)) {
            state.SkipWithError("server did not start");
            return;
        }
        PointStreamSource source(settings, profileXZ);
        CopyingSink sink;
        // Attached before the client starts, so that no profile can arrive while there is no sink.
        source.AttachSink(&sink);
        source.DaxTCPStart("127.0.0.1", static_cast<unsigned>(server.Port));
        const std::uint32_t start = platform::TickCountMs();
        // Waits for the full count but gives up after 60 seconds, so a lost profile cannot hang
        // the run. The unsigned subtraction stays right when the tick count wraps: from 4294967290
        // to 4 it gives 10.
        while (source.Processor.StreamProfileCounter.load() < LoopbackProfiles &&
               platform::TickCountMs() - start < 60000)
            platform::SleepMs(1);
        // The stop has to come before the packet count is read and before the scope ends: the
        // sink, declared after the source, is destroyed first, and a client still receiving would
        // call into it.
        source.TCPClientStop();
        server.Wait();
        // Counts reassembled packets at their full size, not bytes taken from the socket, so a
        // packet that was not completed adds nothing.
        bytes += source.Reassembler.Stats().Packets * PacketBuilder::PacketBytes(4096, 4, 4);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StreamSourceLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

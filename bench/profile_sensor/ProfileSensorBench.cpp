// Profile path speed: the driver's conversion against memcpy of the same bytes, and GetXIZ against
// the simulator at its highest rate, as a share of what the simulator sent in the same run.
#include "../../tests/profile_sensor/SimProcess.h"
#include "ProfileGenerator.h"
#include "profile_sensor/DaxGLScanner.h"
#include "settings/ProgramSettings.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <vector>

// Counts every allocation of the process, the library's included, to show none happens per profile.
static std::atomic<long> allocations{0};

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace
{

struct RawProfile {
    std::vector<double> x = std::vector<double>(4096), z = std::vector<double>(4096);
    std::vector<int32_t> intensity = std::vector<int32_t>(4096);
    RawProfile()
    {
        std::mt19937 random(7);
        for (int j = 0; j < 4096; ++j) {
            x[j] = -50 + j * 0.025;
            z[j] = 90 + (random() % 13000) / 100.0; // some nearer than the start distance
            intensity[j] = static_cast<int32_t>(random() % 1200);
        }
    }
};

// Baseline: copying the raw bytes of one profile (X, Z, intensity) once.
void BM_MemcpyRawProfile(benchmark::State &state)
{
    RawProfile raw;
    std::vector<char> target(4096 * 20);
    for (auto _ : state) {
        std::memcpy(target.data(), raw.x.data(), 4096 * 8);
        std::memcpy(target.data() + 4096 * 8, raw.z.data(), 4096 * 8);
        std::memcpy(target.data() + 4096 * 16, raw.intensity.data(), 4096 * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyRawProfile);

void BM_ConvertRawProfile(benchmark::State &state)
{
    RawProfile raw;
    std::vector<std::complex<double>> points(4096);
    std::vector<uint8_t> intensities(4096);
    // Baseline in the same run: memcpy of the raw bytes the conversion reads.
    std::vector<char> copy(4096 * 20);
    constexpr int baselineRounds = 20000;
    const auto b0 = std::chrono::steady_clock::now();
    for (int i = 0; i < baselineRounds; ++i) {
        std::memcpy(copy.data(), raw.x.data(), 4096 * 8);
        std::memcpy(copy.data() + 4096 * 8, raw.z.data(), 4096 * 8);
        std::memcpy(copy.data() + 4096 * 16, raw.intensity.data(), 4096 * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    const double baseline =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count() / baselineRounds;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ConvertRawProfile(4096, raw.x.data(), raw.z.data(), raw.intensity.data(), 100.0, 120.0, points.data(),
                          intensities.data());
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    const double perProfile =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / state.iterations();
    state.counters["times_memcpy"] = perProfile / baseline;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertRawProfile);

// Profiles of 4096 points from the simulator at 4000 Hz through the library and the driver, each
// followed by the state read of the acquisition loop.
// "delivered_share" is profiles delivered / profiles the simulator sent (one encoder count each).
void BM_GetXIZFromSimulator(benchmark::State &state)
{
    SimProcess sim;
    if (!sim.Start({"--rate", "4000", "--points", "4096", "--encoder-speed", "1"})) {
        state.SkipWithError("simulator did not start");
        return;
    }
    auto driver = std::make_unique<CDaxGLScanner>();
    TProgramSettings settings;
    if (!driver->DaxGLScannerStart("127.0.0.1", sim.Port())) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<std::complex<double>> points(4096), second(4096);
    std::vector<uint8_t> intensities(16384);
    uint32_t encoder = 0, spareCount = 0, status = 0;
    uint8_t spare = 0;
    auto read = [&] {
        return driver->GetXIZ(points.data(), second.data(), intensities.data(), &encoder, &spare, &spareCount, &status,
                              settings);
    };
    read(); // information and record
    read();
    const uint32_t firstEncoder = encoder;
    int64_t delivered = 0;
    const long allocationsBefore = allocations;
    const auto processCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return now.tv_sec + now.tv_nsec * 1e-9;
    };
    const double cpu0 = processCpu();
    const auto t0 = std::chrono::steady_clock::now();
    int rateOk = 0;
    for (auto _ : state) { // as the acquisition loop does: a profile, then the sensor state
        delivered += read();
        rateOk += driver->GetMeasuringRateOkNotOk() == 1;
    }
    state.counters["rate_ok_share"] = static_cast<double>(rateOk) / state.iterations();
    // CPU of this process (driver and the library's receiver thread) per profile, as a share of one core
    // at 4000 profiles per second.
    state.counters["core_share_at_4000Hz"] = (processCpu() - cpu0) / std::max<int64_t>(delivered, 1) * 4000.0;
    state.counters["allocations_per_profile"] =
        static_cast<double>(allocations - allocationsBefore) / std::max<int64_t>(delivered, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double sent = static_cast<double>(encoder - firstEncoder);
    state.counters["profiles_per_s"] = delivered / seconds;
    state.counters["delivered_share"] = sent > 0 ? delivered / sent : 0;
    state.counters["sim_rate_share"] = sent / seconds / 4000.0; // did the simulator reach 4000 Hz
    driver->DaxGLScannerStop(0);
}
BENCHMARK(BM_GetXIZFromSimulator)->Iterations(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the simulator spends on one 4096-point profile of its scene (its ceiling on this machine).
void BM_SimulatorBuildsProfile(benchmark::State &state)
{
    profilesim::SimOptions options;
    options.points = 4096;
    const profilesim::TriangulationModel model(options.columns);
    profilesim::ProfileGenerator generator(options, model);
    profilesim::SensorSettings settings;
    settings.roiHeight = model.Rows();
    std::int64_t travel = 0;
    std::uint16_t profileNumber = 0;
    for (auto _ : state) {
        travel += 10;
        benchmark::DoNotOptimize(
            generator.Build(settings, static_cast<uint32_t>(travel), travel, profileNumber++).data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatorBuildsProfile);

// The acquisition loop asks for the sensor state after every profile.
void BM_MeasuringRateStateRead(benchmark::State &state)
{
    SimProcess sim;
    if (!sim.Start({"--rate", "4000", "--points", "4096"})) {
        state.SkipWithError("simulator did not start");
        return;
    }
    auto driver = std::make_unique<CDaxGLScanner>();
    if (!driver->DaxGLScannerStart("127.0.0.1", sim.Port())) {
        state.SkipWithError("no connection");
        return;
    }
    int ok = 0;
    for (auto _ : state)
        ok += driver->GetMeasuringRateOkNotOk() == 1;
    state.counters["ok_share"] = static_cast<double>(ok) / state.iterations();
    driver->DaxGLScannerStop(0);
}
BENCHMARK(BM_MeasuringRateStateRead)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

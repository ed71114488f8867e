// How long a profile append waits while a whole-cloud pass (a reference plane over 10M points) runs
// on the workers: with the pass holding the store's lock, as measurements used to, and with the pass
// reading under a CData3D::ReadGuard, as they do now; the baseline appends with no pass at all.
// Prints the longest wait of each and the ratio of the locked pass's to the guarded pass's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/ProfileAppender.h"
#include "viewer/ReferencePlane.h"
#include "viewer/WorkerPool.h"

namespace
{

constexpr int Stored = 10000000, Appends = 300;
enum class Pass { None, HoldingTheLock, UnderAReadGuard };
double longestWaitMs[3] = {};

CData3D &Store()
{
    static CData3D store(Stored + (Appends + 10) * viewer::ProfilePoints);
    static const bool filled = [] {
        // Every page backed first: the runs compare waits for the lock, not first touches of memory.
        store.PrepareForWrite(0, store.capacity());
        for (int i = 0; i < Stored; ++i)
            SetPointWithoutNormal(store.points[i], 0.1f * (i % 2000), 0.001f * (i % 7), 0.4f * (i / 2000), 1);
        return true;
    }();
    (void)filled;
    return store;
}

void BM_AppendDuringPass(benchmark::State &state)
{
    const auto pass = static_cast<Pass>(state.range(0));
    CData3D &store = Store();
    TProgramSettings settings;
    settings.MaxAmountOfProfiles = store.capacity();
    viewer::ProfileAppender appender(store, settings);
    appender.WriteIndex = Stored;
    store.set_amount_of_points(Stored);
    std::vector<std::complex<double>> xz(viewer::ProfilePoints);
    std::vector<unsigned char> intensity(viewer::ProfilePoints, 1);
    for (int i = 0; i < viewer::ProfilePoints; ++i)
        xz[i] = {0.1 * i, 1.0};

    std::atomic<bool> stop{false};
    std::thread passes([&] {
        if (pass == Pass::None)
            return;
        viewer::WorkerPool workers(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
        const viewer::Selection everything = viewer::Selection::FloorBox(-1e9, -1e9, 1e9, 1e9);
        while (!stop) {
            if (pass == Pass::HoldingTheLock) {
                std::lock_guard guard(store.Lock());
                benchmark::DoNotOptimize(
                    viewer::FitPlane(viewer::PointPositions::OfRecords(store.points, Stored), everything, workers).Rms);
            } else {
                const CData3D::ReadGuard read(store);
                benchmark::DoNotOptimize(
                    viewer::FitPlane(viewer::PointPositions::OfRecords(read.Points(), Stored), everything, workers)
                        .Rms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Let the first pass begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double longest = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        appender.Append(xz.data(), intensity.data(), 0);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(took);
        longest = std::max(longest, took * 1000);
        std::this_thread::sleep_for(std::chrono::microseconds(250)); // about 4,000 profiles a second
    }
    stop = true;
    passes.join();
    longestWaitMs[state.range(0)] = longest;
    state.counters["longest_ms"] = longest;
}

BENCHMARK(BM_AppendDuringPass)
    ->ArgName("pass")
    ->Arg(static_cast<int>(Pass::None))
    ->Arg(static_cast<int>(Pass::HoldingTheLock))
    ->Arg(static_cast<int>(Pass::UnderAReadGuard))
    ->Iterations(Appends)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double none = longestWaitMs[0], locked = longestWaitMs[1], guarded = longestWaitMs[2];
    if (locked > 0 && guarded > 0)
        std::printf("longest append: %.3f ms alone, %.3f ms beside a pass holding the lock, %.3f ms beside a pass "
                    "under a read guard (%.0f times shorter)\n",
                    none, locked, guarded, locked / guarded);
    return 0;
}

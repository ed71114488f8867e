// Fetching a 1280 x 1024 point cloud from the simulated sensor through libProfilink3D, against copying
// the same bytes in memory (the baseline). Run: build/bin/bench_sensor3d_point_cloud
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/SimProcess.h" // tests/sensor3d
#include "settings/ProgramSettings.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int Width = 1280, Height = 1024;
// Widening Width first keeps the product, 1,310,720, and the byte counts built on it in
// std::size_t rather than int.
constexpr std::size_t Points = std::size_t(Width) * Height;

void MemcpyBaseline(benchmark::State &state)
{
    // Both vectors are written in full here, so the first touch of their pages is not part of the
    // timed copies.
    std::vector<char> source(Points * PL3D_BYTES_PER_POINT, 1), target(Points * PL3D_BYTES_PER_POINT);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void GetPointCloud(benchmark::State &state)
{
    // The grid has to be Width x Height, because the fetch below passes a buffer size worked out
    // from Points.
    testsupport::SimProcess sim({"--grid", "1280x1024"});
    TProgramSettings settings;
    auto device = std::make_unique<sensor3d::FacetorDevice>(settings);
    if (!sim.Running() || !device->InitSDK()) {
        state.SkipWithError("no simulator or library");
        return;
    }
    const auto &api = device->Api();
    Profilink3DHandle handle = api.Connect("127.0.0.1", sim.PortText().c_str(), 5000);
    api.WriteData(handle, "SetCameraMode=1", 3000);
    api.WriteData(handle, "SetAcquisitionStart=1", 3000);
    // The trigger is sent once, before the loop; the iterations only fetch, so neither connecting
    // nor triggering is timed.
    api.WriteData(handle, "SetTriggerSoftware", 3000);
    for (auto _ : state) {
        if (api.GetPointCloud(handle, device->PointCloudBuffers, Points * PL3D_BYTES_PER_POINT, 0, 0) != 0) {
            state.SkipWithError("GetPointCloud failed");
            // A break and not a return, so that Disconnect below still runs for the open handle.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Points * PL3D_BYTES_PER_POINT));
    api.Disconnect(handle);
}

// No acquisition is started here and the grid is only 64 x 48, so the time is that of one call and
// its answer, not of moving points.
void StatusRoundTrip(benchmark::State &state)
{
    testsupport::SimProcess sim({"--grid", "64x48"});
    TProgramSettings settings;
    auto device = std::make_unique<sensor3d::FacetorDevice>(settings);
    if (!sim.Running() || !device->InitSDK()) {
        state.SkipWithError("no simulator or library");
        return;
    }
    const auto &api = device->Api();
    Profilink3DHandle handle = api.Connect("127.0.0.1", sim.PortText().c_str(), 5000);
    std::int32_t status = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(api.GetSensorStatus(handle, &status));
    api.Disconnect(handle);
}
} // namespace

BENCHMARK(MemcpyBaseline)->Unit(benchmark::kMillisecond);
// Real time, because waiting for the simulator process would not show in this process's CPU time.
BENCHMARK(GetPointCloud)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(StatusRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();

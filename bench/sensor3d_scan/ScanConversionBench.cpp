// Converting one 1280 x 1024 sensor grid into the store, plain and surface form, against a plain copy
// of the grid's buffers (points and intensities) in the same run. Prints the ratios at the end.
#include "sensor3d/scan/ScanConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace sensor3d::scan;

namespace
{

constexpr int Width = 1280;
constexpr int Height = 1024;
constexpr std::size_t Points = static_cast<std::size_t>(Width) * Height;

struct Scene {
    std::vector<double> points = std::vector<double>(Points * 3);
    std::vector<std::uint16_t> intensities = std::vector<std::uint16_t>(Points);
    std::vector<double> pointsCopy = std::vector<double>(Points * 3);
    std::vector<std::uint16_t> intensitiesCopy = std::vector<std::uint16_t>(Points);
    CData3D store{static_cast<int>(4 * Points)};

    Scene()
    {
        // Fresh pages fault in slowly; a real store is written scan after scan.
        std::memset(store.points, 0, sizeof(PointRecord) * static_cast<std::size_t>(store.capacity()));
        // A wavy object with about 3 % scattered invalid points and a few larger holes.
        std::mt19937 random(1);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                double *p = &points[(static_cast<std::size_t>(y) * Width + x) * 3];
                p[0] = (x - Width / 2) * 0.1;
                p[1] = (y - Height / 2) * 0.1;
                p[2] = 250.0 + 10.0 * std::sin(x * 0.01) * std::cos(y * 0.013);
                if (percent(random) < 3 || ((x / 64 + y / 64) % 7 == 0 && (x % 64) < 20))
                    p[2] = -1.0;
                intensities[static_cast<std::size_t>(y) * Width + x] = static_cast<std::uint16_t>(random());
            }
    }
    ScanGrid Grid() const
    {
        return {reinterpret_cast<const double(*)[3]>(points.data()), intensities.data(), Width, Height};
    }
};

Scene &TheScene()
{
    static Scene scene;
    return scene;
}

void BM_CopyGrid(benchmark::State &state)
{
    Scene &s = TheScene();
    for (auto _ : state) {
        std::memcpy(s.pointsCopy.data(), s.points.data(), s.points.size() * sizeof(double));
        std::memcpy(s.intensitiesCopy.data(), s.intensities.data(), s.intensities.size() * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
}

void BM_Convert(benchmark::State &state, ConversionForm form)
{
    Scene &s = TheScene();
    const int threads = static_cast<int>(state.range(0));
    ScanConverter converter;
    for (auto _ : state) {
        auto result = converter.WriteScanIntoStore(s.Grid(), 300.0, form, s.store, nullptr, threads);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.counters["records"] = s.store.amount_of_points;
}

BENCHMARK(BM_CopyGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Convert, plain, ConversionForm::Plain)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Convert, surface, ConversionForm::Surface)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Console output plus the real time of every run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> realTime;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration)
                realTime[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char **argv)
{
    TheScene(); // build the grid and touch the store before timing
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto copy = reporter.realTime.find("BM_CopyGrid/real_time");
    if (copy == reporter.realTime.end())
        return 0;
    std::printf("\nRatio to copying the grid (%.3f ms), targets: plain <= 3x, surface <= 15x\n", copy->second);
    for (const auto &[name, time] : reporter.realTime)
        if (name != copy->first)
            std::printf("  %-40s %6.2fx\n", name.c_str(), time / copy->second);
    return 0;
}

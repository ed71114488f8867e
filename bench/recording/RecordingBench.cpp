// What recording costs the acquisition thread per profile. Baseline: the append of a 1280-point profile
// to the cloud, which the thread does for every profile anyway. Against it: the same append plus what a
// push into a raw recording does on the pushing thread, the encoding of the record into a reused buffer
// (the writer's own thread frames, checks and writes it). The whole path at a sensor's pace is measured
// with the profile simulator at 4000 profiles/s.
#include "recording/RecordingFormat.h"
#include "viewer/CloudSession.h"
#include "viewer/ViewSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{

constexpr int Points = 1280;
constexpr int BufferPoints = 4096;
// The cloud starts over after this many points, so every profile lands in a warm store.
constexpr int StorePoints = 4'000'000;

struct Profile {
    std::vector<std::complex<double>> xz = std::vector<std::complex<double>>(BufferPoints);
    std::vector<std::uint8_t> intensity = std::vector<std::uint8_t>(BufferPoints);
    Profile()
    {
        for (int i = 0; i < Points; ++i) {
            xz[i] = {-40.0 + 0.0625 * i, 50.0 + 5.0 * std::sin(i * 0.01)};
            intensity[i] = static_cast<std::uint8_t>(i);
        }
    }
};

struct Cloud {
    CData3D store{StorePoints};
    viewer::ViewSettings settings;
    viewer::CloudSession session{store, settings};
    Cloud()
    {
        session.SetViewOpen(true);
        settings.MaxAmountOfProfiles = StorePoints;
    }
};

void Append(benchmark::State &state, bool recording)
{
    const Profile profile;
    auto cloud = std::make_unique<Cloud>();
    std::vector<std::uint8_t> record;
    double distance = 0.0;
    for (auto _ : state) {
        if (recording) {
            record.clear();
            recording::EncodeProfilePayload(0, static_cast<std::int64_t>(distance), 0, profile.xz.data(),
                                            profile.intensity.data(), Points, record);
            benchmark::DoNotOptimize(record.data());
        }
        benchmark::DoNotOptimize(cloud->session.Append(profile.xz.data(), profile.intensity.data(), distance));
        distance += 0.05;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendProfile(benchmark::State &state)
{
    Append(state, false);
}
void BM_AppendProfileAndEncodeItsRecord(benchmark::State &state)
{
    Append(state, true);
}

} // namespace

BENCHMARK(BM_AppendProfile)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_AppendProfileAndEncodeItsRecord)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();

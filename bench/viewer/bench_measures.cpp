// The measuring passes over a 10M-point cloud against a plain single-threaded read of the same records:
//   reference plane over half the cloud (leaving outliers out, and least squares), over all of it with
//   the box as 5 % outliers (both rules), deviation colours of all of it, volume at 1 mm cells over
//   half of it, a section with a 1 mm band across it. The pool is the render thread's.
#include <benchmark/benchmark.h>

#include <random>

#include "viewer/Data3D.h"
#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/WorkerPool.h"

using namespace viewer;

namespace
{

// 5000 profiles 0.4 mm apart (z 0 .. 2000 mm) of 2000 points 0.2 mm apart (x 0 .. 400 mm) on a plane
// tilted both ways, with 0.05 mm of noise; a box 100 x 400 x 20 mm stands on it at x 150 .. 250,
// z 1200 .. 1600.
constexpr int Profiles = 5000, PointsPerProfile = 2000, Points = Profiles * PointsPerProfile;

CData3D &Cloud()
{
    static CData3D store(Points);
    static const bool filled = [] {
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int k = 0; k < Profiles; ++k)
            for (int i = 0; i < PointsPerProfile; ++i) {
                PointRecord &p = store.points[k * PointsPerProfile + i];
                const float x = 0.2f * i, z = 0.4f * k;
                const bool onBox = x >= 150 && x < 250 && z >= 1200 && z < 1600;
                SetPointWithoutNormal(p, x, 0.02f * x + 0.01f * z + (onBox ? 20.0f : 0.0f) + noise(rng), z, 255);
            }
        store.amount_of_points = Points;
        return true;
    }();
    (void)filled;
    return store;
}

WorkerPool &Pool()
{
    static WorkerPool pool(DefaultWorkerCount);
    return pool;
}

// The floor half without the box: z 0 .. 1000.
const Selection &FloorHalf()
{
    static const Selection half = Selection::FloorBox(-1, -1, 401, 1000);
    return half;
}

const Plane &FittedPlane()
{
    static const Plane plane =
        FitPlane(viewer::PointPositions::OfRecords(Cloud().points, Points), FloorHalf(), Pool()).Plane;
    return plane;
}

void BM_Baseline_SumXyz(benchmark::State &state)
{
    const PointRecord *points = Cloud().points;
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < Points; ++i)
            sum += points[i].x + points[i].y + points[i].z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_FitPlane_HalfTheCloud(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FitPlane(viewer::PointPositions::OfRecords(cloud.points, Points), FloorHalf(), Pool()).Rms);
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_FitPlane_LeastSquares_HalfTheCloud(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    for (auto _ : state)
        benchmark::DoNotOptimize(FitPlane(viewer::PointPositions::OfRecords(cloud.points, Points), FloorHalf(), Pool(),
                                          PlaneFitRule::LeastSquares)
                                     .Rms);
    state.SetItemsProcessed(state.iterations() * Points);
}

// The whole floor with the box on it: the box's top is 5 % of the points, 20 mm above the floor.
const Selection &WholeFloor()
{
    static const Selection all = Selection::FloorBox(-1, -1, 401, 2001);
    return all;
}

void BM_FitPlane_WholeCloudBoxLeftOut(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FitPlane(viewer::PointPositions::OfRecords(cloud.points, Points), WholeFloor(), Pool()).Rms);
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_FitPlane_LeastSquares_WholeCloud(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    for (auto _ : state)
        benchmark::DoNotOptimize(FitPlane(viewer::PointPositions::OfRecords(cloud.points, Points), WholeFloor(), Pool(),
                                          PlaneFitRule::LeastSquares)
                                     .Rms);
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_RecolourByDeviation_All(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    DeviationColours colours;
    colours.Plane = FittedPlane();
    colours.Range = 0.2;
    static PointColours shown(Points);
    for (auto _ : state) {
        RecolourByDeviation(cloud.points, shown.Data(), Points, colours, Pool());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_MeasureVolume_1mmHalfTheCloud(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    const Plane &plane = FittedPlane();
    const Selection half = Selection::FloorBox(-1, 1000, 401, 2001);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MeasureVolume(viewer::PointPositions::OfRecords(cloud.points, Points), half, plane, 1.0, Pool()).Above);
    state.SetItemsProcessed(state.iterations() * Points);
}

void BM_CutSection_1mmAcross(benchmark::State &state)
{
    CData3D &cloud = Cloud();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CutSection(viewer::PointPositions::OfRecords(cloud.points, Points), 0, 1400.2, 400, 1400.2, 1.0, Pool())
                .Points.size());
    state.SetItemsProcessed(state.iterations() * Points);
}

} // namespace

BENCHMARK(BM_Baseline_SumXyz)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPlane_HalfTheCloud)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPlane_LeastSquares_HalfTheCloud)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPlane_WholeCloudBoxLeftOut)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPlane_LeastSquares_WholeCloud)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecolourByDeviation_All)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureVolume_1mmHalfTheCloud)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutSection_1mmAcross)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Viewer logic against plain baselines measured in the same run:
//   point-cloud save/load vs fprintf/fscanf of the same formats,
//   nearest point (pool of 2 and 30 workers) vs a plain single-thread loop and vs one read pass,
//   profile append vs memcpy of the same bytes, binary STL read in bytes per second.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/NearestPoint.h"
#include "viewer/PointCloudFile.h"
#include "viewer/ProfileAppender.h"
#include "viewer/StlLoader.h"
#include "viewer/WorkerPool.h"

using namespace viewer;

namespace
{

// Times viewer operations and plain counterparts on the same data, so a result means most beside
// its partner from the same run. The large clouds and the input file are function-local statics,
// built on first use and then shared. The save and nearest-point runs only read their clouds,
// while both loads overwrite one separate target. The loads depend on a chain: the input file is
// written by the viewer's own save from the shared file cloud, so that save runs before any load
// is timed.
constexpr int FilePoints = 3000000;
constexpr int PickPoints = 10000000;

// The fixed seed gives the same points on every run, which keeps results comparable. Intensity
// cycles through 1 to 255 (i = 254 gives 255, i = 255 gives 1) and is never 0, because the fprintf
// loop skips records of zero intensity and would otherwise write fewer than n lines. The store
// must have room for n records.
void FillCloud(CData3D &store, int n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-2000, 2000);
    for (int i = 0; i < n; ++i) {
        PointRecord &p = store.points[i];
        p.x = u(rng);
        p.y = u(rng);
        p.z = u(rng);
        p.intensity = static_cast<std::uint8_t>(1 + i % 255);
    }
    store.amount_of_points = n;
}

CData3D &FileCloud()
{
    static CData3D store(FilePoints + 1);
    // The comma expression makes the fill part of a static's initialisation, so it runs once
    // however often the function is called.
    static bool filled = (FillCloud(store, FilePoints), true);
    (void)filled;
    return store;
}

const std::string &SavedFile()
{
    // Saved with intensity because the fscanf loop needs four numbers per line; with three it
    // would run into the next line. The file stays in /tmp after the run, and each new run writes
    // it again.
    static std::string path = [] {
        std::string p = "/tmp/lumetra_bench_cloud.txt";
        PointCloudSaveOptions o;
        o.SaveIntensity = true;
        SavePointCloudText(FileCloud(), p, o);
        return p;
    }();
    return path;
}

void BM_SaveText_Ours(benchmark::State &state)
{
    // Fetched before the timed loop, so a first-time fill of the cloud is not counted.
    CData3D &store = FileCloud();
    PointCloudSaveOptions o;
    o.SaveIntensity = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(SavePointCloudText(store, "/tmp/lumetra_bench_ours.txt", o).Points);
    state.SetItemsProcessed(state.iterations() * FilePoints);
    std::remove("/tmp/lumetra_bench_ours.txt");
}

void BM_SaveText_Fprintf(benchmark::State &state)
{
    CData3D &store = FileCloud();
    for (auto _ : state) {
        std::FILE *f = std::fopen("/tmp/lumetra_bench_printf.txt", "w");
        for (int i = 0; i < store.amount_of_points; ++i) {
            const PointRecord &r = store.points[i];
            // The columns are x, z, y, and the fscanf loop swaps the last two back. Intensity is
            // padded to four digits, so 7 is written as 0007.
            if (r.intensity)
                std::fprintf(f, "%0.4lf   %0.4lf   %0.4lf   %.4d\n", double(r.x), double(r.z), double(r.y),
                             int(r.intensity));
        }
        // Closing inside the timed loop counts the flush of the last buffered output too.
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * FilePoints);
    std::remove("/tmp/lumetra_bench_printf.txt");
}

// The targets of both loads are backed before timing, as the program's store is allocated once and
// reused: the loads are compared, not the kernel's first clearing of the store's pages.
CData3D &LoadTarget()
{
    static CData3D target(FilePoints + 1);
    static bool backed = (target.PrepareForWrite(0, FilePoints + 1), true);
    (void)backed;
    return target;
}

void BM_LoadText_Ours(benchmark::State &state)
{
    const std::string &path = SavedFile();
    CData3D &target = LoadTarget();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadPointCloudText(target, path).Points);
    state.SetItemsProcessed(state.iterations() * FilePoints);
}

void BM_LoadText_Fscanf(benchmark::State &state)
{
    const std::string &path = SavedFile();
    CData3D &target = LoadTarget();
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "r");
        int j = 0;
        for (;;) {
            double a, b, c;
            int intensity;
            // Fewer than four conversions means the end of the file or a malformed line; either
            // one ends the load.
            if (std::fscanf(f, "%lf%lf%lf%d", &a, &b, &c, &intensity) != 4)
                break;
            PointRecord &r = target.points[j];
            r.x = float(a);
            r.y = float(c);
            r.z = float(b);
            r.intensity = static_cast<std::uint8_t>(intensity);
            // The index stops at FilePoints, which is the spare last record of the target. Any
            // surplus lines would overwrite that one record instead of running past the store.
            if (j < FilePoints)
                ++j;
        }
        target.amount_of_points = j;
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * FilePoints);
}

CData3D &PickCloud()
{
    static CData3D store(PickPoints);
    static bool filled = (FillCloud(store, PickPoints), true);
    (void)filled;
    return store;
}

const CVector3 RayStart(10, 20, 5000);
// Unit length matters: the plain loop uses the dot product with this vector directly as a distance
// along the ray.
const CVector3 RayDirection = CVector3(0.001f, 0.002f, -1).Normalized();

void BM_Nearest_Pool(benchmark::State &state)
{
    CData3D &store = PickCloud();
    // The pool is created before timing, so starting its threads is not part of the result.
    WorkerPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindNearestPoint(store.points, PickPoints, RayStart, RayDirection, pool).Index);
    state.SetItemsProcessed(state.iterations() * PickPoints);
}

void BM_Nearest_PlainLoop(benchmark::State &state)
{
    CData3D &store = PickCloud();
    for (auto _ : state) {
        int best = -1;
        double bestDistance = 0;
        for (int i = 0; i < PickPoints; ++i) {
            const PointRecord &p = store.points[i];
            CVector3 d = CVector3(p.x, p.y, p.z) - RayStart;
            // The foot of the perpendicular from the point to the ray's line. For the point (10,
            // 20, 4000), d is (0, 0, -1000), the dot product is about 1000, the foot is about (11,
            // 22, 4000) and the distance about 2.24.
            CVector3 closest = RayStart + RayDirection * d.Dot(RayDirection);
            const double distance = (closest - CVector3(p.x, p.y, p.z)).Length();
            // The first point is taken unconditionally through best < 0; after that the strict
            // comparison keeps the lowest index among equal distances.
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * PickPoints);
}

void BM_Nearest_ReadPass(benchmark::State &state)
{
    CData3D &store = PickCloud();
    for (auto _ : state) {
        // The sum has no use as a number; it forces every coordinate to be loaded, which shows
        // what merely reading the cloud costs.
        float sum = 0;
        for (int i = 0; i < PickPoints; ++i)
            sum += store.points[i].x + store.points[i].y + store.points[i].z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * PickPoints);
}

// One synthetic profile: the real parts step by 0.01 from 0 and the imaginary parts swing between
// 49 and 51. The member initialisers size both vectors before the constructor body indexes into
// xz.
struct ProfileData {
    std::vector<std::complex<double>> xz = std::vector<std::complex<double>>(ProfilePoints);
    std::vector<unsigned char> intensity = std::vector<unsigned char>(ProfilePoints, 200);
    ProfileData()
    {
        for (int i = 0; i < ProfilePoints; ++i)
            xz[i] = {i * 0.01, 50 + std::sin(i * 0.01)};
    }
};

// Appends into the full-size store: the first pass writes fresh memory, as during acquisition.
void BM_Append_Profile(benchmark::State &state)
{
    static CData3D store;
    TProgramSettings settings;
    settings.MaxAmountOfProfiles = StoreCapacity;
    settings.MmStepTime = 0.1;
    ProfileAppender appender(store, settings);
    appender.TypeOfDrawing = 1;
    ProfileData profile;
    for (auto _ : state)
        appender.Append(profile.xz.data(), profile.intensity.data(), 0);
    state.SetItemsProcessed(state.iterations());
    // Counts the bytes of the stored records, not of the input arrays, so the rate compares
    // directly with the memcpy runs.
    state.SetBytesProcessed(state.iterations() * ProfilePoints * sizeof(PointRecord));
}

// The same bytes copied with memcpy into a fresh lazily mapped region of the same size.
void BM_Append_MemcpyFresh(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(StoreCapacity) * sizeof(PointRecord);
    // Anonymous pages get memory only when first written, so the copies below pay for the page
    // faults as well.
    void *region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    madvise(region, bytes, MADV_HUGEPAGE);
    std::vector<PointRecord> source(ProfilePoints);
    const std::size_t chunk = ProfilePoints * sizeof(PointRecord);
    std::size_t offset = 0;
    for (auto _ : state) {
        // Wraps before a chunk would cross the end of the region. Copies after a wrap land on
        // pages that are already backed.
        if (offset + chunk > bytes)
            offset = 0;
        std::memcpy(static_cast<char *>(region) + offset, source.data(), chunk);
        offset += chunk;
        benchmark::ClobberMemory();
    }
    munmap(region, bytes);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * chunk);
}

// The same bytes copied into memory that is already backed (steady state after the first pass).
void BM_Append_MemcpyWarm(benchmark::State &state)
{
    std::vector<PointRecord> source(ProfilePoints), target(ProfilePoints * 64);
    std::size_t slot = 0;
    for (auto _ : state) {
        // Cycles through 64 profile-sized slots: slot 63 is followed by slot 0. The vector's
        // construction has already written the whole target.
        std::memcpy(&target[(slot++ % 64) * ProfilePoints], source.data(), ProfilePoints * sizeof(PointRecord));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * ProfilePoints * sizeof(PointRecord));
}

void BM_Append_Warm(benchmark::State &state)
{
    // Room for 64 profiles, the same span that the warm memcpy cycles through.
    CData3D store(ProfilePoints * 64);
    TProgramSettings settings;
    settings.MaxAmountOfProfiles = ProfilePoints * 64;
    ProfileAppender appender(store, settings);
    appender.TypeOfDrawing = 1;
    ProfileData profile;
    for (auto _ : state)
        appender.Append(profile.xz.data(), profile.intensity.data(), 0);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * ProfilePoints * sizeof(PointRecord));
}

void BM_StlBinary_Read(benchmark::State &state)
{
    constexpr unsigned Facets = 1000000;
    static const std::string path = [] {
        std::string p = "/tmp/lumetra_bench.stl";
        std::FILE *f = std::fopen(p.c_str(), "wb");
        char header[80] = {};
        std::fwrite(header, 1, 80, f);
        // The lambda captures nothing, so it may use the value of Facets but not its address;
        // fwrite needs this copy.
        const unsigned facets = Facets;
        std::fwrite(&facets, 4, 1, f);
        std::vector<char> facet(50, 0);
        for (unsigned i = 0; i < Facets; ++i) {
            float v[12];
            for (int k = 0; k < 12; ++k)
                v[k] = float(i % 1000) + k;
            // A binary facet is 50 bytes: twelve floats for the normal and three corners fill 48,
            // and the last two, the attribute count, stay zero.
            std::memcpy(facet.data(), v, 48);
            std::fwrite(facet.data(), 1, 50, f);
        }
        std::fclose(f);
        return p;
    }();
    // Three entries per facet, matching the 3 * Facets passed to the reader. Allocated once,
    // outside the timed loop.
    std::vector<structPoint3D> points(3 * Facets);
    std::vector<structNormal3D> normals(3 * Facets);
    CStlLoader loader;
    for (auto _ : state) {
        unsigned count = 0;
        loader.read_binary_STL_file(path.c_str(), points.data(), normals.data(), count, 3 * Facets);
        benchmark::DoNotOptimize(count);
    }
    // 80 header bytes, 4 for the count and 50 per facet: 50,000,084 bytes per read.
    state.SetBytesProcessed(state.iterations() * (84 + 50ll * Facets));
}

} // namespace

BENCHMARK(BM_SaveText_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveText_Fprintf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadText_Ours)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadText_Fscanf)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(2);
// The argument is the number of workers. Process CPU time includes the pool's threads; by default
// only the main thread's would be counted and the workers' share would be missing.
BENCHMARK(BM_Nearest_Pool)
    ->Arg(1)
    ->Arg(2)
    ->Arg(30)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_Nearest_PlainLoop)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Nearest_ReadPass)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// The iteration count is fixed and equal to that of the fresh memcpy, so both write the same
// number of bytes.
BENCHMARK(BM_Append_Profile)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->Iterations(15000);
BENCHMARK(BM_Append_MemcpyFresh)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->Iterations(15000);
BENCHMARK(BM_Append_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_MemcpyWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StlBinary_Read)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();

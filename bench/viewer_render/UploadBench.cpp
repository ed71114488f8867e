// Per-frame cost of getting the store onto the GPU while profiles arrive.
//   Acquiring: colour and upload only the records written since the last frame (glBufferSubData
//              into a buffer allocated once), as the render thread does.
//   WholeStore: recolour every record on the workers and re-create the buffer with glBufferData,
//              as a renderer that re-uploads everything after each change would.
//   Memcpy:    the baseline, a plain copy of the new records' bytes.
// New records per frame: 4000 profiles/s of 4096 points at 25 frames/s = 160 profiles.
// Run: xvfb-run -a build/bin/bench_viewer_render
#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

#include "viewer/ColorJobs.h"
#include "viewer/Data3D.h"
#include "viewer/Gradient.h"
#include "viewer/PointColours.h"
#include "viewer/WorkerPool.h"
#include "viewer/render/PointBuffer.h"

namespace
{

constexpr int NewRecordsPerFrame = 160 * 4096;

const TProgramColors &Rainbow()
{
    static const TProgramColors table = TGradientSpace::CreateGradient();
    return table;
}

viewer::WorkerPool &Pool()
{
    static viewer::WorkerPool pool(viewer::DefaultWorkerCount);
    return pool;
}

// The renderer's colours beside the store (address space for the largest store).
viewer::PointColours &Colours()
{
    static viewer::PointColours colours(StoreCapacity);
    return colours;
}

// A store of n filled records, kept between benchmarks of the same size.
CData3D &FilledStore(int n)
{
    static std::unique_ptr<CData3D> store;
    static int filled = 0;
    if (!store || filled != n) {
        store.reset();
        store = std::make_unique<CData3D>(n);
        for (int i = 0; i < n; ++i) {
            PointRecord &r = store->points[i];
            r.x = static_cast<float>(i % 4096) * 0.01f;
            r.y = static_cast<float>((i * 7) % 1000) * 0.1f;
            r.z = static_cast<float>(i / 4096) * 0.2f;
            r.intensity = static_cast<unsigned char>(1 + i % 250);
        }
        store->set_amount_of_points(n);
        filled = n;
    }
    return *store;
}

void BM_Memcpy(benchmark::State &state)
{
    std::vector<PointRecord> from(NewRecordsPerFrame), to(NewRecordsPerFrame);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(PointRecord));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size() * sizeof(PointRecord)));
}

void BM_FrameAcquiring(benchmark::State &state)
{
    const int stored = static_cast<int>(state.range(0));
    CData3D &store = FilledStore(stored);
    PointBuffer buffer;
    buffer.Upload(store.points, Colours().Data(), 0, stored);
    glFinish();
    const viewer::ColorMode mode{};
    const viewer::ColorRange range = viewer::FixedColorRange(100);
    const int first = stored - NewRecordsPerFrame;
    for (auto _ : state) {
        // The newest records are the ones "written since the last frame".
        viewer::ColorJob(store.points, Colours().Data(), first, stored, mode, range, Rainbow(), Rainbow());
        buffer.Upload(store.points, Colours().Data(), first, stored);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(NewRecordsPerFrame) * 28);
}

void BM_FrameWholeStore(benchmark::State &state)
{
    const int stored = static_cast<int>(state.range(0));
    CData3D &store = FilledStore(stored);
    GLuint id = 0;
    glGenBuffers(1, &id);
    const viewer::ColorMode mode{};
    for (auto _ : state) {
        viewer::RecalculateColors(store.points, Colours().Data(), stored, mode, 100, Rainbow(), Rainbow(), Pool());
        glBindBuffer(GL_ARRAY_BUFFER, id);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stored) * 28, store.points, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
    }
    glDeleteBuffers(1, &id);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stored) * 28);
}

void BM_FrameIdle(benchmark::State &state)
{
    const int stored = static_cast<int>(state.range(0));
    CData3D &store = FilledStore(stored);
    PointBuffer buffer;
    buffer.Upload(store.points, Colours().Data(), 0, stored);
    for (auto _ : state) {
        // Nothing new: the frame only checks the count under the store lock.
        std::lock_guard guard(store.Lock());
        benchmark::DoNotOptimize(buffer.Upload(store.points, Colours().Data(), stored, store.get_amount_of_points()));
    }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAcquiring)
    ->Arg(1 << 20)
    ->Arg(10000000)
    ->Arg(StoreCapacity)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_FrameWholeStore)->Arg(1 << 20)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameWholeStore)->Arg(StoreCapacity)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FrameIdle)->Arg(1 << 20)->Arg(10000000)->Unit(benchmark::kMicrosecond);

} // namespace

bool InitGlew()
{
    glewExperimental = GL_TRUE;
    return glewInit() == GLEW_OK;
}

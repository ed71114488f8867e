// The 3D view with the render thread, its point budget and refinement, on clouds of 1M, 10M and
// 72M stored points (a wavy surface stored profile by profile, 4096 points per profile).
//   RotatingFrame/N:   one frame while automatic rotation turns the camera a degree per frame;
//                      the baseline is N = 1M, where the whole cloud fits the budget.
//   FullDetailAfterStop/72M: from the last camera change until the whole cloud is on screen; its
//                      baseline WholeCloudOneDraw/72M is one plain draw of every point in one call
//                      (same renderer and picture size), and the run ends with their ratio.
//   StillView/10M:     CPU used by the program while the view and data stay unchanged (% of a core).
// Also prints the resident memory (VmRSS) after start-up and with 10M and 72M points stored,
// against the store's own size.
// Run: xvfb-run -a -s "-screen 0 1024x768x24" build/bin/bench_point_budget [--shots=<folder>]
// Needs about 5 GB of memory: the store of 72M points of 28 bytes each, which the view draws in place
// with software GL, and the baseline's own GL copy of it.
#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/Gradient.h"
#include "viewer/render/OpenGLThread.h"

double MedianWholeDrawMs(const PointRecord *records, int count, int width, int height, int repeats);

namespace
{

constexpr int Width = 800, Height = 600;
double residentWithFullStore = 0; // MB

double ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        // Not a busy wait: the render thread and the GL driver's threads get both cores.
        QThread::msleep(2);
    }
    return true;
}

struct Scene {
    QWidget host;
    TProgramSettings settings;
    CData3D store{StoreCapacity};
    viewer::CloudSession cloud{store, settings};
    std::unique_ptr<TOpenGLThread> thread;
    int filled = 0, requested = 0;

    Scene()
    {
        settings.GridRotation = true;
        settings.PointSize = 1;
        host.resize(Width, Height);
        host.show();
        thread = std::make_unique<TOpenGLThread>(&host, settings, cloud);
        thread->FrameNewClouds = false; // the camera below stays for every cloud size
        thread->SetGradient(viewer::MakeWindowGradient(4095, 0));
        cloud.Appender.SetHeightRange(60);
        thread->View().SetTranslation(0, 10, -330);
        thread->View().SetRotation(20, -35);
        thread->Start();
        thread->SetPaused(false);
        WaitUntil([this] { return thread->FramesDrawn > 2 || thread->InitFailed; }, 10000);
    }

    // The surface of n points over the same area whatever n: more points are only denser.
    void Fill(int n)
    {
        {
            std::lock_guard guard(store.Lock());
            const int rows = n / 4096;
            int k = 0;
            for (int row = 0; row < rows; ++row)
                for (int i = 0; i < 4096; ++i) {
                    PointRecord &r = store.points[k++];
                    r = PointRecord{};
                    r.x = (i - 2048) * 0.05f;
                    r.z = (row - rows / 2) * 200.0f / rows;
                    r.y = 25 * std::sin(r.x / 15.0f) * std::cos(r.z / 20.0f) + 5 * std::sin(r.z / 3.0f);
                    r.intensity = 100;
                }
            store.set_amount_of_points(k);
            filled = k;
            requested = n;
        }
        thread->RedoColours();
        WaitForFullDetail(600000);
        const double resident = ResidentMegabytes();
        std::printf("VmRSS with %d points stored and drawn: %.0f MB\n", n, resident);
        if (n == StoreCapacity)
            residentWithFullStore = resident;
    }

    // Until the whole cloud is on screen and the thread found nothing more to draw (a still view
    // draws no further frames).
    bool WaitForFullDetail(int timeoutMs)
    {
        const long long checks = thread->StillChecks;
        return WaitUntil(
            [&] {
                thread->Wake();
                return thread->StillChecks >= checks + 2 && thread->FullDetailDrawn;
            },
            timeoutMs);
    }
};

Scene *scene = nullptr;
std::string shotFolder;
double fullDetailMs = 0, wholeDrawMs = 0;

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void SetRotating(bool on)
{
    scene->settings.AutoRotationSpeed = 10000; // a degree per frame
    scene->settings.AutoRotation = on;
    scene->thread->View().SettingsChanged();
}

// Waits for n frames; returns the average number of points they drew.
double WaitFrames(int n)
{
    const long long first = scene->thread->FramesDrawn;
    long long seen = first, points = 0, sampled = 0;
    WaitUntil(
        [&] {
            const long long now = scene->thread->FramesDrawn;
            if (now != seen) {
                seen = now;
                points += scene->thread->PointsInLastFrame;
                ++sampled;
            }
            return now >= first + n;
        },
        600000);
    return sampled > 0 ? static_cast<double>(points) / static_cast<double>(sampled) : 0;
}

// Automatic rotation turns the camera in every frame: each frame is one the operator sees while
// the view moves. Time per frame = wall time over 10 frames.
void BM_RotatingFrame(benchmark::State &state)
{
    if (scene->requested != state.range(0))
        scene->Fill(static_cast<int>(state.range(0)));
    scene->settings.PointBudget = DefaultPointBudget;
    SetRotating(true);
    WaitFrames(15); // the budget adapts to the frame time
    double points = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        points += WaitFrames(10);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9 / 10.0);
    }
    state.counters["points/frame"] = points / static_cast<double>(state.iterations());
    if (state.range(0) == StoreCapacity && !shotFolder.empty())
        scene->thread->GrabFrame(60000).save(QString::fromStdString(shotFolder + "/budget-moving.png"));
    SetRotating(false);
}

// From the moment the rotation stops until the whole cloud is on screen.
void BM_FullDetailAfterStop(benchmark::State &state)
{
    if (scene->requested != state.range(0))
        scene->Fill(static_cast<int>(state.range(0)));
    scene->settings.PointBudget = DefaultPointBudget;
    long long frames = 0;
    for (auto _ : state) {
        SetRotating(true);
        WaitFrames(5);
        QElapsedTimer timer;
        timer.start();
        SetRotating(false);
        const long long first = scene->thread->FramesDrawn;
        if (!scene->WaitForFullDetail(120000))
            state.SkipWithError("no full detail within 2 minutes");
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        frames += scene->thread->FramesDrawn - first;
        fullDetailMs += timer.nsecsElapsed() / 1e6 / static_cast<double>(state.max_iterations);
    }
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    if (!shotFolder.empty())
        scene->thread->GrabFrame(60000).save(QString::fromStdString(shotFolder + "/budget-full.png"));
}

// One plain draw of the whole cloud, the render thread paused meanwhile.
void BM_WholeCloudOneDraw(benchmark::State &state)
{
    if (scene->requested != state.range(0))
        scene->Fill(static_cast<int>(state.range(0)));
    scene->thread->SetPaused(true);
    QApplication::processEvents();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no GL context for the baseline");
        return;
    }
    for (auto _ : state) {
        const double ms = MedianWholeDrawMs(scene->store.points, scene->filled, Width, Height, 1);
        if (ms <= 0)
            state.SkipWithError("no GL context for the baseline");
        state.SetIterationTime(ms / 1000.0);
        wholeDrawMs += ms / static_cast<double>(state.max_iterations);
    }
    context.doneCurrent();
    scene->thread->SetPaused(false);
}

// Nothing changes for 3 s: the CPU the whole program uses meanwhile.
void BM_StillView(benchmark::State &state)
{
    if (scene->requested != state.range(0))
        scene->Fill(static_cast<int>(state.range(0)));
    double cpuPercent = 0;
    for (auto _ : state) {
        scene->WaitForFullDetail(600000);
        // The UI thread sleeps too: what is measured is the render thread over an unchanged view.
        const double cpuStart = ProcessCpuMs();
        QElapsedTimer timer;
        timer.start();
        QThread::msleep(3000);
        cpuPercent += (ProcessCpuMs() - cpuStart) / static_cast<double>(timer.elapsed()) * 100.0;
    }
    state.counters["cpu%"] = cpuPercent / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--shots=", 8) == 0)
            shotFolder = argv[i] + 8;
    const double beforeStart = ResidentMegabytes();
    Scene theScene;
    if (theScene.thread->InitFailed)
        return 1;
    scene = &theScene;
    std::printf("VmRSS before the view: %.0f MB; after start-up (empty store of %d records reserved, render "
                "thread drawing): %.0f MB\n",
                beforeStart, StoreCapacity, ResidentMegabytes());

    benchmark::RegisterBenchmark("RotatingFrame", BM_RotatingFrame)
        ->Arg(1 << 20)
        ->Arg(10000000)
        ->Arg(StoreCapacity)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FullDetailAfterStop", BM_FullDetailAfterStop)
        ->Arg(StoreCapacity)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WholeCloudOneDraw", BM_WholeCloudOneDraw)
        ->Arg(StoreCapacity)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StillView", BM_StillView)
        ->Arg(10000000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double storeMegabytes = StoreCapacity * sizeof(PointRecord) / 1048576.0;
    std::printf("store of %d records: %.0f MB\n", StoreCapacity, storeMegabytes);
    std::printf("VmRSS with the full store drawn / store: %.0f MB / %.0f MB = %.2fx (drawn %s)\n",
                residentWithFullStore, storeMegabytes, residentWithFullStore / storeMegabytes,
                theScene.thread->DrawingInPlace ? "from the store's own memory" : "from a GL copy");
    if (fullDetailMs > 0 && wholeDrawMs > 0)
        std::printf("full detail after stop / one whole draw: %.0f ms / %.0f ms = %.2fx\n", fullDetailMs, wholeDrawMs,
                    fullDetailMs / wholeDrawMs);
    theScene.thread->Stop();
    return 0;
}

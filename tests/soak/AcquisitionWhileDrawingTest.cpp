// The profile sensor at 4,000 profiles/s while the 3D view turns without pause over the growing cloud
// (up to 10 million points, then it restarts from empty): the acquisition keeps the sensor's rate.
// The same rate while the volume over the cloud is measured again and again and the view colours the
// whole cloud anew every second: no append waits for either.
// Scale knobs: LUMETRA_SOAK_SECONDS (measured seconds, 15 by default; 10 for the measuring run),
// LUMETRA_SOAK_CLOUD (records of the measured cloud, 12,000,000 by default; 72000000 for the full-scale
// run), LUMETRA_SOAK_FULL=1 (a quiet machine's bounds: no profile lost, no append over 5 ms).
#include "AcquisitionSoakFixture.h"
#include "viewer/Gradient.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/render/OpenGLThread.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace soak;

namespace
{

constexpr int CloudLimit = 10000000;

// Serves the UI thread's events (the sources' hand-overs, the window's exposure) until done() or the timeout.
bool ServeUntil(const std::function<bool()> &done, unsigned timeoutMs)
{
    return soak::WaitUntil(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        },
        timeoutMs, 2);
}

TEST_F(AcquisitionSoak, KeepsTheSensorRateWhileTheViewMovesOverAGrowingCloud)
{
    const long seconds = soak::Scale("LUMETRA_SOAK_SECONDS", 15);
    ASSERT_TRUE(sim.Start({"--rate", "4000", "--points", "1024"}));
    StartThread(sim.Port(), CloudLimit, CloudLimit);

    QWidget host;
    host.resize(800, 600);
    host.show();
    settings.AutoRotationSpeed = 10000; // a degree per frame: every frame is a moving one
    settings.AutoRotation = true;
    TOpenGLThread view(&host, settings, target->cloud);
    view.SetGradient(viewer::MakeWindowGradient(4095, 0));
    view.Start();
    view.SetPaused(false);

    // Past the driver's start-up, with the view drawing.
    ASSERT_TRUE(ServeUntil([&] { return target->appends >= 4000 && view.FramesDrawn > 5; }, 30000)) << view.InitFailed;
    const long startAppends = target->appends, lostAtStart = target->lost;
    const double startDistance = target->lastDistance;
    const long long startFrames = view.FramesDrawn;
    target->pastStart = true;
    const std::uint32_t started = platform::TickCountMs();
    long long pointsDrawn = 0, biggestCloud = 0;
    long long seenFrames = startFrames;
    ServeUntil(
        [&] {
            if (view.FramesDrawn != seenFrames) {
                seenFrames = view.FramesDrawn;
                pointsDrawn += view.PointsInLastFrame;
            }
            biggestCloud = std::max<long long>(biggestCloud, target->store.get_amount_of_points());
            return platform::TickCountMs() - started >= seconds * 1000;
        },
        static_cast<unsigned>(seconds * 1000 + 5000));
    const double elapsed = (platform::TickCountMs() - started) / 1000.0;
    const long received = target->appends - startAppends;
    // The encoder advances by one step per profile the sensor measured, received or not.
    const long sent = std::lround((target->lastDistance - startDistance) / EncoderStep);
    const long long frames = view.FramesDrawn - startFrames;
    view.Stop();
    StopThread();

    soak::Report("acquisition while drawing: " + std::to_string(received) + " of " + std::to_string(sent) +
                 " profiles sent in " + std::to_string(elapsed) + " s (" + std::to_string(received / elapsed) +
                 " profiles/s), lost " + std::to_string(target->lost - lostAtStart) + "; " + std::to_string(frames) +
                 " moving frames (" + std::to_string(frames / elapsed) + " per s, " +
                 std::to_string(frames > 0 ? pointsDrawn / frames : 0) + " points each), cloud up to " +
                 std::to_string(biggestCloud) + " points, restarted " + std::to_string(target->restarts.load()) +
                 " times");
    EXPECT_GT(frames, seconds * 5) << "the view kept moving";
    EXPECT_GT(biggestCloud, CloudLimit / 2);
    // A shared machine may hold the acquisition thread up now and then (see the report line for a
    // quiet machine's figure): no more than one profile in a hundred may be lost to it.
    EXPECT_GE(received, sent - sent / 100);
    EXPECT_LE(target->lostWithoutStall.load(), sent / 100);
}

TEST_F(AcquisitionSoak, NoAppendWaitsForAVolumeMeasurementOrTheColourPass)
{
    const long seconds = soak::Scale("LUMETRA_SOAK_SECONDS", 10);
    const long cloudRecords = std::min<long>(soak::Scale("LUMETRA_SOAK_CLOUD", 12000000), StoreCapacity);
    const bool fullScale = soak::Scale("LUMETRA_SOAK_FULL", 0) != 0;
    // Points per profile that fill most of the store in the run (with the start-up), so it never restarts:
    // a restart overwrites the records a measurement reads and rightly waits for it.
    const long points = std::clamp(cloudRecords * 8 / 10 / (4000 * (seconds + 10)), 1L, 4096L);
    ASSERT_TRUE(sim.Start({"--rate", "4000", "--points", std::to_string(points)}));
    settings.StopOnCollect = true;
    StartThread(sim.Port(), static_cast<int>(cloudRecords), static_cast<int>(cloudRecords));

    QWidget host;
    host.resize(400, 300);
    host.show();
    TOpenGLThread view(&host, settings, target->cloud);
    view.Priority = platform::ThreadPriority::Lowest; // as the window starts it: its colour workers inherit it
    view.SetGradient(viewer::MakeWindowGradient(4095, 0));
    view.Start();
    view.SetPaused(false);
    ASSERT_TRUE(ServeUntil([&] { return target->appends >= 4000 && view.FramesDrawn > 2; }, 30000)) << view.InitFailed;
    const long startAppends = target->appends, lostAtStart = target->lost;
    const double startDistance = target->lastDistance;
    target->pastStart = true;

    // One measurement after the other: the reference plane through the whole floor, then the volume.
    std::atomic<bool> measuring{false};
    std::atomic<long> volumes{0}, failedVolumes{0};
    std::atomic<long long> largestMeasured{0};
    std::atomic<double> longestMeasurementMs{0};
    const viewer::Selection everything = viewer::Selection::FloorBox(-1e7, -1e7, 1e7, 1e7);
    const auto measure = [&](const PointRecord *records, int count, viewer::WorkerPool &workers) {
        const auto began = std::chrono::steady_clock::now();
        const viewer::PlaneFit plane =
            viewer::FitPlane(viewer::PointPositions::OfRecords(records, count), everything, workers);
        const viewer::VolumeResult volume =
            plane.Valid ? viewer::MeasureVolume(viewer::PointPositions::OfRecords(records, count), everything,
                                                plane.Plane, 500.0, workers)
                        : viewer::VolumeResult{};
        ++(volume.Valid ? volumes : failedVolumes);
        largestMeasured = std::max<long long>(largestMeasured, count);
        longestMeasurementMs = std::max<double>(
            longestMeasurementMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        measuring = false;
    };
    long recolours = 0;
    const std::uint32_t started = platform::TickCountMs();
    std::uint32_t lastRecolour = started;
    ServeUntil(
        [&] {
            if (!measuring.exchange(true))
                target->cloud.RunOnCloud(measure);
            const std::uint32_t now = platform::TickCountMs();
            if (now - lastRecolour >= 1000) {
                // Deviation colours and height colours in turn: each change colours every point again.
                lastRecolour = now;
                view.SetDeviationColours(recolours % 2 == 0 ? std::optional(viewer::DeviationColours{{}, 1.0})
                                                            : std::nullopt);
                ++recolours;
            }
            return now - started >= seconds * 1000;
        },
        static_cast<unsigned>(seconds * 1000 + 5000));
    const double elapsed = (platform::TickCountMs() - started) / 1000.0;
    // The view takes the last change of colours before it stops: a posted change runs before the next frame.
    const long long framesBefore = view.FramesDrawn;
    EXPECT_TRUE(ServeUntil([&] { return view.FramesDrawn >= framesBefore + 2; }, 20000))
        << "the view coloured the cloud";
    const long received = target->appends - startAppends;
    const long sent = std::lround((target->lastDistance - startDistance) / EncoderStep);
    StopThread();
    ServeUntil([&] { return !measuring; }, 60000);
    view.Stop();
    const long lost = target->lost - lostAtStart;
    const double longestAppendMs = target->longestAppendMs;

    soak::Report("acquisition while measuring: " + std::to_string(received) + " of " + std::to_string(sent) +
                 " profiles of " + std::to_string(points) + " points in " + std::to_string(elapsed) + " s, lost " +
                 std::to_string(lost) + ", longest append " + std::to_string(longestAppendMs) + " ms; " +
                 std::to_string(volumes.load()) + " volumes of up to " + std::to_string(largestMeasured.load()) +
                 " points (longest " + std::to_string(longestMeasurementMs.load()) + " ms), " +
                 std::to_string(recolours) + " whole-cloud colour passes");
    EXPECT_GT(volumes.load(), 0);
    EXPECT_EQ(failedVolumes.load(), 0);
    EXPECT_GE(recolours, seconds - 2);
    EXPECT_LT(target->store.get_amount_of_points(), cloudRecords) << "the store filled up before the end";
    if (fullScale) {
        EXPECT_EQ(lost, 0);
        EXPECT_LE(longestAppendMs, 5.0);
    } else {
        // A shared machine may hold the acquisition thread up now and then (see the report line for a
        // quiet machine's figures); the store's lock held for a measurement would hold it for all of it.
        EXPECT_LE(target->lostWithoutStall.load(), sent / 100);
        EXPECT_LE(longestAppendMs, 50.0);
    }
}

} // namespace

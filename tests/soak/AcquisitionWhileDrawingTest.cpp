// The profile sensor at 4,000 profiles/s while the 3D view turns without pause over the growing cloud
// (up to 10 million points, then it restarts from empty): the acquisition keeps the sensor's rate.
// Scale knob: LUMETRA_SOAK_SECONDS (measured seconds, 15 by default).
#include "AcquisitionSoakFixture.h"
#include "viewer/Gradient.h"
#include "viewer/render/OpenGLThread.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace soak;

namespace
{

constexpr int CloudLimit = 10000000;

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
    const auto serve = [](const std::function<bool()> &done, unsigned timeoutMs) {
        return soak::WaitUntil(
            [&] {
                QApplication::processEvents(QEventLoop::AllEvents, 5);
                return done();
            },
            timeoutMs, 2);
    };
    ASSERT_TRUE(serve([&] { return target->appends >= 4000 && view.FramesDrawn > 5; }, 30000)) << view.InitFailed;
    const long startAppends = target->appends, lostAtStart = target->lost;
    const double startDistance = target->lastDistance;
    const long long startFrames = view.FramesDrawn;
    target->pastStart = true;
    const std::uint32_t started = platform::TickCountMs();
    long long pointsDrawn = 0, biggestCloud = 0;
    long long seenFrames = startFrames;
    serve(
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

} // namespace

#include <gtest/gtest.h>

#include "RenderTestScene.h"
#include "platform/ui/UserDialogs.h"
#include "soak/SoakSupport.h"
#include "viewer/Gradient.h"
#include "viewer/render/RenderWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <thread>
#include <vector>

namespace
{

bool Near(const Rgb &a, const Rgb &b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Whether a pixel of the colour lies within radius of (x, y).
bool ColourNear(const QImage &image, int x, int y, const Rgb &colour, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                Near(PixelAt(image, px, py), colour, 6))
                return true;
        }
    return false;
}

// Pixel of store point (x, y, 0) for the test camera (300 units away, 45 degree field of view).
QPoint ScreenOf(double x, double y, int width, int height)
{
    const double unitsToPixels = (height / 2.0) / (300.0 * std::tan(22.5 * 3.14159265358979 / 180.0));
    return QPoint(static_cast<int>(std::lround(width / 2.0 + x * unitsToPixels)),
                  static_cast<int>(std::lround(height / 2.0 - y * unitsToPixels)));
}

// Where the pixels of about this colour lie: how many, their mean and their extent.
struct ColourSpread {
    int count = 0;
    double meanX = 0, meanY = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
ColourSpread SpreadOf(const QImage &image, const Rgb &colour)
{
    ColourSpread s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!Near(PixelAt(image, x, y), colour, 6))
                continue;
            ++s.count;
            s.meanX += x;
            s.meanY += y;
            s.left = std::min(s.left, x), s.right = std::max(s.right, x);
            s.top = std::min(s.top, y), s.bottom = std::max(s.bottom, y);
        }
    if (s.count > 0)
        s.meanX /= s.count, s.meanY /= s.count;
    return s;
}

// The whole cloud in view, about in the middle of the panel.
void ExpectWholeAndCentred(const QImage &image, const Rgb &colour)
{
    const ColourSpread s = SpreadOf(image, colour);
    EXPECT_GT(s.count, 300);
    EXPECT_NEAR(s.meanX, image.width() / 2.0, image.width() / 8.0);
    EXPECT_NEAR(s.meanY, image.height() / 2.0, image.height() / 6.0);
    EXPECT_GT(s.left, 2);
    EXPECT_LT(s.right, image.width() - 3);
    EXPECT_GT(s.right - s.left, image.width() / 4) << "shown whole, and not as a speck";
}

TEST(RenderThread, StartsAndStopsCleanlyManyTimes)
{
    RenderTestScene::Pump(10);
    for (int round = 0; round < 20; ++round) {
        RenderTestScene scene;
        ASSERT_TRUE(scene.StartRendering()) << "round " << round;
        scene.thread->Stop();
        EXPECT_TRUE(scene.thread->Finished());
        scene.thread.reset();
    }
}

TEST(RenderThread, StopsWhilePausedBeforeAndAfterTheFirstFrame)
{
    {
        RenderTestScene scene; // never unpaused: no context was ever made
        scene.thread->Start();
        RenderTestScene::Pump(30);
        scene.thread->Stop();
        EXPECT_TRUE(scene.thread->Finished());
        EXPECT_EQ(scene.thread->FramesDrawn, 0);
    }
    {
        RenderTestScene scene;
        ASSERT_TRUE(scene.StartRendering());
        scene.thread->SetPaused(true);
        RenderTestScene::Pump(100);
        const long long frames = scene.thread->FramesDrawn;
        RenderTestScene::Pump(100);
        EXPECT_EQ(scene.thread->FramesDrawn, frames) << "paused thread kept drawing";
        QElapsedTimer timer;
        timer.start();
        scene.thread->Stop();
        EXPECT_TRUE(scene.thread->Finished());
        EXPECT_LT(timer.elapsed(), 2000);
    }
}

// A source appends as soon as the view is open, which may be before the thread first runs.
TEST(RenderThread, ProfilesAppendedBeforeTheThreadRunsStay)
{
    RenderTestScene scene;
    scene.settings.MaxAmountOfProfiles = 100000;
    scene.cloud.SetViewOpen(true);
    std::vector<std::complex<double>> profile(4096, {1.0, 10.0});
    std::vector<unsigned char> intensity(4096, 100);
    scene.cloud.Append(profile.data(), intensity.data(), 0.0);
    ASSERT_TRUE(scene.StartRendering());
    scene.cloud.Append(profile.data(), intensity.data(), 0.2);
    EXPECT_EQ(scene.store.get_amount_of_points(), 2 * 4096);
}

TEST(RenderThread, HeightColoursAndBackgroundAtKnownPixels)
{
    RenderTestScene scene;
    scene.thread->SetGradient(viewer::MakeWindowGradient(4095, 0)); // the rainbow itself
    scene.cloud.Appender.SetHeightRange(100);                       // index = y * 40.96
    scene.settings.PointSize = 6;
    scene.AddBlob(-60, 0, 0, 21, 0.3f, 200);    // index 0: magenta
    scene.AddBlob(0, 40.03f, 0, 21, 0.3f, 200); // index 1639, first entry of the third run: cyan
    scene.AddBlob(60, -60, 0, 21, 0.3f, 200);   // below the range: first entry, magenta
    scene.AddBlob(60, 110, 0, 21, 0.3f, 200);   // above the range: last entry, red
    ASSERT_TRUE(scene.StartRendering());
    const QImage image = scene.Frame();
    ASSERT_EQ(image.width(), 400);
    ASSERT_EQ(image.height(), 300);
    if (qEnvironmentVariableIsSet("LUMETRA_TEST_SHOTS"))
        image.save(qEnvironmentVariable("LUMETRA_TEST_SHOTS") + "/height_colours.png");
    const QPoint magenta = ScreenOf(-60, 0, 400, 300);
    const QPoint cyan = ScreenOf(0, 40.03, 400, 300);
    const QPoint below = ScreenOf(60, -60, 400, 300);
    const QPoint red = ScreenOf(60, 110, 400, 300);
    EXPECT_TRUE(ColourNear(image, magenta.x(), magenta.y(), {255, 0, 255}, 1));
    EXPECT_TRUE(ColourNear(image, cyan.x(), cyan.y(), {0, 255, 255}, 1));
    EXPECT_TRUE(ColourNear(image, below.x(), below.y(), {255, 0, 255}, 1));
    EXPECT_TRUE(ColourNear(image, red.x(), red.y(), {255, 0, 0}, 1));
    // Background: blue at the top, black at the bottom, away from the axis triad.
    EXPECT_TRUE(Near(PixelAt(image, 390, 1), {10, 101, 150}, 4));
    EXPECT_TRUE(Near(PixelAt(image, 390, 299), {0, 0, 0}, 4));
    // The axis triad sits around the panel pixel (120, 120): its red, green and blue arrows
    // (lit from behind, so dark) stand out from the blue background.
    bool sawRed = false, sawGreen = false, sawBlue = false;
    for (int y = 95; y < 150; ++y)
        for (int x = 95; x < 160; ++x) {
            const Rgb p = PixelAt(image, x, y);
            sawRed |= p.r > 20 && p.r > p.g + 10 && p.r > p.b + 10;
            sawGreen |= p.g > 20 && p.g > p.b + 10 && p.g > p.r + 10;
            sawBlue |= p.b > 15 && p.g * 10 < p.b * 3 && p.r * 10 < p.b * 3;
        }
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawGreen);
    EXPECT_TRUE(sawBlue);

    // Another measuring range recolours the points already there: 40 mm lies above a 20 mm range.
    scene.cloud.Appender.SetHeightRange(20);
    const QImage narrower = scene.Frame();
    EXPECT_TRUE(ColourNear(narrower, cyan.x(), cyan.y(), {255, 0, 0}, 1));
    EXPECT_TRUE(ColourNear(narrower, magenta.x(), magenta.y(), {255, 0, 255}, 1));
}

TEST(RenderThread, IntensityColouringAndRecolouringOnModeChange)
{
    RenderTestScene scene;
    scene.settings.PointSize = 6;
    scene.settings.UseIntensityAsColor = true;
    scene.AddBlob(0, 0, 0, 21, 0.3f, 37);
    ASSERT_TRUE(scene.StartRendering());
    const QPoint centre = ScreenOf(0, 0, 400, 300);
    EXPECT_TRUE(ColourNear(scene.Frame(), centre.x(), centre.y(), {37, 37, 37}, 1));

    // Appended points after the first upload are coloured and drawn too (range upload).
    scene.AddBlob(-60, 0, 0, 21, 0.3f, 150);
    const QPoint left = ScreenOf(-60, 0, 400, 300);
    EXPECT_TRUE(ColourNear(scene.Frame(), left.x(), left.y(), {150, 150, 150}, 1));

    // Autoscale over heights all equal: white.
    scene.settings.UseIntensityAsColor = false;
    scene.settings.AutoscaleColor = true;
    scene.thread->RedoColours();
    EXPECT_TRUE(ColourNear(scene.Frame(), centre.x(), centre.y(), {255, 255, 255}, 1));

    // The colours are the view's own: the records keep what was measured (r, g, b as stored, 0).
    {
        std::lock_guard guard(scene.store.Lock());
        int recoloured = 0;
        for (int i = 0; i < scene.store.get_amount_of_points(); ++i) {
            const PointRecord &r = scene.store.points[i];
            recoloured += r.r != 0 || r.g != 0 || r.b != 0;
        }
        EXPECT_EQ(recoloured, 0);
    }

    // Erasing empties the view.
    scene.cloud.Appender.Delete3DObject();
    const QImage empty = scene.Frame();
    EXPECT_FALSE(ColourNear(empty, centre.x(), centre.y(), {255, 255, 255}, 2));
}

TEST(RenderThread, GridSquaresSeenFromAbove)
{
    RenderTestScene scene;
    scene.settings.GridRotation = true;
    scene.thread->View().SetRotation(0, -90); // pitch down onto the grid plane y = 0
    ASSERT_TRUE(scene.StartRendering());
    const QImage image = scene.Frame();
    const Rgb grid{12, 122, 204};
    // Squares of half-size 10 and 110 cross the horizontal centre line.
    const QPoint inner = ScreenOf(10, 0, 400, 300);
    const QPoint outer = ScreenOf(110, 0, 400, 300);
    const QPoint outerLeft = ScreenOf(-110, 0, 400, 300);
    EXPECT_TRUE(ColourNear(image, inner.x(), inner.y() + 5, grid, 2));
    EXPECT_TRUE(ColourNear(image, outer.x(), outer.y() + 5, grid, 2));
    EXPECT_TRUE(ColourNear(image, outerLeft.x(), outerLeft.y() + 5, grid, 2));
    // Between two squares there is no line.
    const QPoint between = ScreenOf(60, 0, 400, 300);
    EXPECT_FALSE(ColourNear(image, between.x(), between.y() + 5, grid, 2));
}

// A double-click at a panel position (window coordinates): true once the labels number labelCount.
bool PickAt(RenderTestScene &scene, QPoint at, int labelCount)
{
    scene.thread->View().SetMouse(ToViewPixel(at));
    scene.thread->PickAtMouse();
    return RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == labelCount; });
}

TEST(RenderThread, DoubleClickPicksNearestPointAndSecondPickAddsDistance)
{
    RenderTestScene scene;
    scene.settings.PointPicking = true;
    scene.settings.PointSize = 4;
    scene.AddBlob(-60, 0, 0, 1, 0.3f, 90);
    scene.AddBlob(60, 20, 0, 1, 0.3f, 120);
    ASSERT_TRUE(scene.StartRendering());
    ASSERT_TRUE(PickAt(scene, ScreenOf(-58, 1, 400, 300), 1));
    EXPECT_FLOAT_EQ(scene.thread->LastPick().x, -60);
    EXPECT_EQ(scene.thread->LastPick().intensity, 90);

    ASSERT_TRUE(PickAt(scene, ScreenOf(10, 10, 400, 300), 3)); // empty space: nearest point anyway
    EXPECT_FLOAT_EQ(scene.thread->LastPick().x, 60);
    const QImage image = scene.Frame();
    // The red label of the first point sits right below the point.
    const QPoint first = ScreenOf(-60, 0, 400, 300);
    EXPECT_TRUE(ColourNear(image, first.x() + 25, first.y() + 22, {255, 0, 0}, 4));

    scene.settings.PointPicking = false;
    EXPECT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 0; }));
}

// The panel's mouse positions are in window coordinates; on a scaled display (QT_SCALE_FACTOR, the
// ctest entries run this at 1, 1.5 and 2) the pick still finds the point under the cursor, not one at
// the position the same numbers have in device pixels.
TEST(RenderThread, PicksThePointUnderTheCursorAtTheDisplayScale)
{
    RenderTestScene scene;
    scene.settings.PointPicking = true;
    scene.settings.PointSize = 4;
    scene.AddBlob(-120, 0, 0, 1, 0.3f, 70);
    scene.AddBlob(-60, 0, 0, 1, 0.3f, 90);
    scene.AddBlob(60, 20, 0, 1, 0.3f, 120);
    ASSERT_TRUE(scene.StartRendering());
    ASSERT_TRUE(PickAt(scene, ScreenOf(-58, 1, 400, 300), 1));
    EXPECT_FLOAT_EQ(scene.thread->LastPick().x, -60) << "display scale " << scene.thread->Window()->devicePixelRatio();
}

// New colours keep the labels; a file that replaced the store takes them away before the next frame.
TEST(RenderThread, LabelsGoOnlyWhenAFileReplacedTheStore)
{
    RenderTestScene scene;
    scene.settings.PointPicking = true;
    scene.AddBlob(-60, 0, 0, 1, 0.3f, 90);
    scene.AddBlob(60, 20, 0, 1, 0.3f, 120);
    ASSERT_TRUE(scene.StartRendering());
    scene.thread->View().SetMouse(ToViewPixel(ScreenOf(-58, 1, 400, 300)));
    scene.thread->PickAtMouse();
    ASSERT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 1; }));

    scene.thread->RedoColours();
    scene.Frame();
    EXPECT_EQ(scene.thread->PickedLabelCount(), 1) << "new colours";

    scene.thread->ForgetPicks();
    ASSERT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 0; }));
}

TEST(RenderThread, StartsWithoutAnErrorBox)
{
    platform::ScopedScriptedDialogs dialogs;
    RenderTestScene scene;
    ASSERT_TRUE(scene.StartRendering());
    scene.thread->Stop();
    EXPECT_TRUE(dialogs.dialogs.messages.empty());
}

} // namespace

namespace
{

// Profiles appended at full speed from another thread while the render thread colours, uploads
// and draws: nothing lost, nothing torn.
TEST(RenderThread, AppendsFromAnotherThreadWhileRendering)
{
    RenderTestScene scene(2000000);
    scene.settings.MaxAmountOfProfiles = 2000000;
    scene.settings.MmStepTime = 0.2;
    scene.settings.UseIntensityAsColor = true;
    scene.cloud.Appender.SetTypeOfDrawing(1); // time stepping: travel = profile number x 0.2
    ASSERT_TRUE(scene.StartRendering());
    constexpr int Profiles = 120;
    scene.cloud.SetViewOpen(true);
    std::thread writer([&] {
        std::vector<std::complex<double>> profile(4096);
        std::vector<unsigned char> intensity(4096, 100);
        for (int i = 0; i < 4096; ++i)
            profile[i] = {i * 0.01 - 20.0, 10.0};
        for (int p = 0; p < Profiles; ++p)
            scene.cloud.Append(profile.data(), intensity.data(), 0.0);
    });
    // The UI thread keeps serving events meanwhile.
    RenderTestScene::WaitUntil([&] { return scene.store.get_amount_of_points() >= Profiles * 4096; }, 30000);
    writer.join();
    ASSERT_EQ(scene.store.get_amount_of_points(), Profiles * 4096);
    for (int index : {0, 4095, 4096, 60 * 4096 + 17, Profiles * 4096 - 1}) {
        const PointRecord &r = scene.store.points[index];
        EXPECT_FLOAT_EQ(r.x, static_cast<float>((index % 4096) * 0.01 - 20.0)) << index;
        EXPECT_FLOAT_EQ(r.y, 10.0f) << index;
        EXPECT_FLOAT_EQ(r.z, static_cast<float>((index / 4096) * 0.2)) << index;
        EXPECT_EQ(r.intensity, 100) << index;
    }
    // The cloud (grey 100) shows at the centre of the view, in front of the camera.
    const QImage image = scene.Frame();
    const QPoint centre = ScreenOf(0, 10, 400, 300);
    EXPECT_TRUE(ColourNear(image, centre.x(), centre.y(), {100, 100, 100}, 2));
}

} // namespace

namespace
{

// A wavy surface of rows x 4096 points, stored profile by profile as acquisition does.
void FillSurface(RenderTestScene &scene, int rows)
{
    std::lock_guard guard(scene.store.Lock());
    int n = 0;
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < 4096; ++i) {
            PointRecord &r = scene.store.points[n++];
            r = PointRecord{};
            r.x = (i - 2048) * 0.05f;
            r.z = (row - rows / 2) * 100.0f / rows;
            r.y = 20 * std::sin(r.x / 15.0f) * std::cos(r.z / 20.0f);
            r.intensity = 100;
        }
    scene.store.set_amount_of_points(n);
    scene.thread->RedoColours();
}

// The wavy surface of 200 profiles seen from above and aside, coloured by height.
void ShowSurface(RenderTestScene &scene, int pointBudget, int pointSize)
{
    scene.settings.PointBudget = pointBudget;
    scene.settings.PointSize = pointSize;
    scene.thread->SetGradient(viewer::MakeWindowGradient(4095, 0));
    scene.cloud.Appender.SetHeightRange(40);
    scene.thread->View().SetRotation(20, -30);
    FillSurface(scene, 200);
}

QImage FullDetailPicture(int pointBudget, bool rotateFirst, std::vector<long long> *movingPoints = nullptr)
{
    RenderTestScene scene(200 * 4096);
    ShowSurface(scene, pointBudget, 2);
    EXPECT_TRUE(scene.StartRendering());
    // The first picture complete: no frame of its refinement counts as a moving one.
    EXPECT_TRUE(scene.WaitForStillPicture());
    if (rotateFirst) {
        // Automatic rotation turns the camera in every frame: the view keeps moving.
        scene.settings.AutoRotationSpeed = 10000;
        scene.settings.AutoRotation = true;
        scene.thread->View().SettingsChanged();
        long long seen = scene.thread->FramesDrawn;
        RenderTestScene::WaitUntil([&] {
            if (scene.thread->FramesDrawn != seen) {
                seen = scene.thread->FramesDrawn;
                if (movingPoints != nullptr)
                    movingPoints->push_back(scene.thread->PointsInLastFrame);
            }
            return movingPoints == nullptr || movingPoints->size() >= 8;
        });
        scene.settings.AutoRotation = false;
        const long long stopped = scene.thread->FramesDrawn;
        RenderTestScene::WaitUntil([&] { return scene.thread->FramesDrawn > stopped + 1; });
        scene.thread->View().SetAutoRotationAngle(0); // back to the camera of the unrotated picture
    }
    EXPECT_TRUE(scene.WaitForStillPicture());
    EXPECT_TRUE(scene.thread->FullDetailDrawn);
    return scene.Frame();
}

// Cloud pixels (not the background) in each cell of a cells x cells grid over the screen.
std::vector<int> CloudPixelsPerCell(const QImage &image, int cells)
{
    std::vector<int> pixels(static_cast<size_t>(cells * cells), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = PixelAt(image, x, y);
            if (c.r > 150 || c.g > 150)
                ++pixels[static_cast<size_t>(y * cells / image.height() * cells + x * cells / image.width())];
        }
    return pixels;
}

// A moving frame of a cloud nine times the budget is a sample spread over the whole cloud: every
// cell of the screen the full picture covers also gets points while the data changes.
TEST(RenderThread, AMovingFrameCoversTheWholeCloud)
{
    RenderTestScene scene(200 * 4096);
    ShowSurface(scene, MinimumPointBudget, 1);
    ASSERT_TRUE(scene.StartRendering());
    const QImage full = scene.Frame();
    ASSERT_TRUE(scene.thread->FullDetailDrawn);
    // New data starts the picture over; within the still time only the moving sample is drawn.
    scene.thread->RedoColours();
    const QImage moving = scene.thread->GrabFrame(60000);
    EXPECT_FALSE(scene.thread->FullDetailDrawn);
    EXPECT_LE(scene.thread->PointsInLastFrame, MinimumPointBudget);
    // Cells the full picture fills well (not the few pixels at the cloud's rim) must all get points.
    constexpr int Cells = 32;
    const std::vector<int> fullCells = CloudPixelsPerCell(full, Cells), movingCells = CloudPixelsPerCell(moving, Cells);
    const int wellFilled = full.width() / Cells * full.height() / Cells / 4;
    int covered = 0, missed = 0;
    for (size_t i = 0; i < fullCells.size(); ++i) {
        covered += fullCells[i] >= wellFilled ? 1 : 0;
        missed += fullCells[i] >= wellFilled && movingCells[i] == 0 ? 1 : 0;
    }
    EXPECT_GT(covered, Cells * Cells / 10);
    EXPECT_EQ(missed, 0) << "cells of the cloud left empty by the moving frame";
}

// An unchanged view draws no frames (it costs nothing); any change draws again.
TEST(RenderThread, AStillViewDrawsNothingUntilSomethingChanges)
{
    RenderTestScene scene(10 * 4096);
    FillSurface(scene, 10);
    ASSERT_TRUE(scene.StartRendering());
    ASSERT_TRUE(scene.WaitForStillPicture());
    // The wait wakes the thread at each of its looks: the last wake may still be on its way.
    RenderTestScene::Pump(100);
    const long long frames = scene.thread->FramesDrawn, checks = scene.thread->StillChecks;
    RenderTestScene::Pump(500);
    EXPECT_EQ(scene.thread->FramesDrawn, frames) << "frames drawn over an unchanged picture";
    // At most a look at the idle bound and one for that wake on a loaded machine; a poll would look dozens of times.
    EXPECT_LE(scene.thread->StillChecks, checks + 2) << "a still view that nobody woke looked for changes";
    EXPECT_GT(scene.thread->Fps, 0) << "the rate shown stays the last measured one";
    const auto drawsAgainAfter = [&](const char *change, const std::function<void()> &make) {
        const long long before = scene.thread->FramesDrawn;
        make();
        EXPECT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->FramesDrawn > before; })) << change;
        EXPECT_TRUE(scene.WaitForStillPicture()) << change;
    };
    drawsAgainAfter("camera", [&] { scene.thread->View().SetRotation(10, -20); });
    drawsAgainAfter("data", [&] { scene.thread->RedoColours(); });
    drawsAgainAfter("point size", [&] {
        scene.settings.PointSize += 2;
        scene.thread->View().SettingsChanged();
    });
    drawsAgainAfter("window exposed", [&] {
        scene.thread->Window()->NeedsRedraw = true;
        scene.thread->Wake();
    });
}

double ResidentMegabytes()
{
    return soak::ResidentKb() / 1024.0;
}

// The software renderer draws the store's own memory: the same picture as from a copy in GL memory,
// without the resident memory of a second cloud.
TEST(RenderThread, TheSoftwareRendererDrawsTheStoresOwnMemory)
{
    constexpr int Rows = 2000; // 8.2M points, 229 MB
    const double cloudMegabytes = Rows * 4096.0 * sizeof(PointRecord) / (1 << 20);
    // The picture, and the resident memory it added besides the store's records.
    const auto picture = [&](bool inPlace, double *addedMegabytes) {
        RenderTestScene scene(Rows * 4096);
        scene.thread->DrawInPlace = inPlace;
        EXPECT_TRUE(scene.StartRendering());
        EXPECT_TRUE(scene.WaitForStillPicture());
        const double before = ResidentMegabytes();
        ShowSurface(scene, 100000000, 1);
        FillSurface(scene, Rows);
        EXPECT_TRUE(scene.WaitForStillPicture(60000));
        EXPECT_EQ(scene.thread->DrawingInPlace.load(), inPlace);
        *addedMegabytes = ResidentMegabytes() - before - cloudMegabytes;
        return scene.Frame();
    };
    double addedInPlace = 0, addedByCopy = 0;
    const QImage inPlace = picture(true, &addedInPlace), copied = picture(false, &addedByCopy);
    // Points at equal depth may land in another order when the frames fell otherwise.
    ASSERT_EQ(inPlace.size(), copied.size());
    int differing = 0;
    for (int y = 0; y < inPlace.height(); ++y)
        for (int x = 0; x < inPlace.width(); ++x)
            differing += inPlace.pixel(x, y) != copied.pixel(x, y) ? 1 : 0;
    EXPECT_LT(differing, inPlace.width() * inPlace.height() / 200);
#ifndef LUMETRA_GUARDED_BUFFERS // sanitizer builds: the sanitizer's own memory hides the figure
    EXPECT_LT(addedInPlace, addedByCopy - cloudMegabytes / 2)
        << "in place " << addedInPlace << " MB, copy " << addedByCopy << " MB";
#endif
}

// A cloud eight times the budget: small frames while the view moves, and once it is still the
// refined picture is the one drawn in a single frame with an unlimited budget.
TEST(RenderThread, BudgetedFramesWhileMovingRefineToTheWholeCloud)
{
    const QImage whole = FullDetailPicture(MaximumPointBudget, false);
    std::vector<long long> moving;
    const QImage refined = FullDetailPicture(MinimumPointBudget, true, &moving);
    ASSERT_FALSE(moving.empty());
    for (long long points : moving)
        EXPECT_LE(points, MinimumPointBudget);
    ASSERT_EQ(whole.size(), refined.size());
    int differing = 0, cloud = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const Rgb a = PixelAt(whole, x, y), b = PixelAt(refined, x, y);
            differing += Near(a, b, 8) ? 0 : 1;
            cloud += (a.r > 150 || a.g > 150) ? 1 : 0;
        }
    if (qEnvironmentVariableIsSet("LUMETRA_TEST_SHOTS")) {
        whole.save(qEnvironmentVariable("LUMETRA_TEST_SHOTS") + "/budget_whole.png");
        refined.save(qEnvironmentVariable("LUMETRA_TEST_SHOTS") + "/budget_refined.png");
    }
    EXPECT_GT(cloud, whole.width() * whole.height() / 10) << "the surface should fill much of the view";
    // Points at equal depth may overlap in another order; nothing more may differ.
    EXPECT_LT(differing, whole.width() * whole.height() / 100);
}

// Picking searches every stored point, also those the budget leaves out of a moving frame.
TEST(RenderThread, PickingWhileMovingFindsPointsTheFrameDidNotDraw)
{
    RenderTestScene scene(200 * 4096);
    scene.settings.PointBudget = MinimumPointBudget;
    scene.settings.PointPicking = true;
    scene.settings.AutoRotation = true; // the view keeps moving
    scene.settings.AutoRotationSpeed = 1;
    FillSurface(scene, 200);
    {
        // The last record: a lone point far above the surface.
        std::lock_guard guard(scene.store.Lock());
        scene.store.points[200 * 4096 - 1].y = 200;
        scene.store.points[200 * 4096 - 1].x = 0;
        scene.store.points[200 * 4096 - 1].z = 0;
    }
    scene.thread->View().SetRotation(0, 0);
    ASSERT_TRUE(scene.StartRendering());
    scene.thread->View().SetMouse(ToViewPixel(ScreenOf(0, 190, 400, 300)));
    scene.thread->PickAtMouse();
    ASSERT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 1; }));
    EXPECT_FALSE(scene.thread->FullDetailDrawn);
    EXPECT_FLOAT_EQ(scene.thread->LastPick().y, 200);
}

} // namespace

TEST(RenderThread, FirstLookFramesEachNewCloudAndLeavesAMovedViewAlone)
{
    RenderTestScene scene;
    scene.thread->FrameNewClouds = true;
    scene.thread->View().SetRotation(10, 25);
    scene.settings.UseIntensityAsColor = true;
    ASSERT_TRUE(scene.StartRendering());
    const Rgb white{255, 255, 255};

    // A cloud far outside the camera's view comes into view whole, seen from the same direction.
    scene.AddBlob(3000, 500, -2000, 41, 5.0f, 255);
    const QImage first = scene.Frame();
    if (qEnvironmentVariableIsSet("LUMETRA_TEST_SHOTS"))
        first.save(qEnvironmentVariable("LUMETRA_TEST_SHOTS") + "/first_look.png");
    ExpectWholeAndCentred(first, white);
    EXPECT_EQ(scene.thread->View().Rotation().x, 10);
    EXPECT_EQ(scene.thread->View().Rotation().y, 25);

    // The operator turns the view; the cloud then grows far beyond it, and the camera stays put.
    scene.thread->View().SetRotation(40, 25);
    scene.Frame();
    const viewnav::Vec3d pivot = scene.thread->View().Pivot();
    const double additionalZ = scene.settings.AdditionalZ;
    scene.AddBlob(-6000, 0, 4000, 41, 5.0f, 255);
    scene.Frame();
    EXPECT_EQ(scene.thread->View().Pivot().x, pivot.x);
    EXPECT_EQ(scene.thread->View().Pivot().z, pivot.z);
    EXPECT_EQ(scene.settings.AdditionalZ, additionalZ);

    // After an erase the next cloud is framed again.
    scene.cloud.Appender.Delete3DObject();
    scene.Frame();
    scene.AddBlob(0, -300, 8000, 41, 5.0f, 255);
    ExpectWholeAndCentred(scene.Frame(), white);
    EXPECT_NEAR(scene.thread->View().Pivot().z, 8000, 1.0);
}

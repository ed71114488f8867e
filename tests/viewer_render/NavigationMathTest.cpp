/*
 * Checks the arithmetic behind wheel zoom, panning, rotation, pivot and view reset with plain
 * numbers, needing no GL context. The wheel-step and rotation tests make a series of calls and
 * depend on state carried between them; the pivot functions rewrite the settings and pivot they
 * are given, so call order matters.
 */
#include <gtest/gtest.h>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/render/NavigationMath.h"

#include <string>
#include <vector>

namespace
{

struct WheelCase {
    const char *name;
    double viewDistance;
    std::vector<long long> notchesMs;
    double lastStep;
};
class WheelZoomStepsTest : public ::testing::TestWithParam<WheelCase>
{
};
TEST_P(WheelZoomStepsTest, StepOfTheLastNotch)
{
    // One object takes all notches, because a step depends on how long ago the previous notch
    // came.
    viewnav::WheelZoomSteps steps;
    double step = 0;
    for (long long at : GetParam().notchesMs)
        step = steps.Next(at, GetParam().viewDistance);
    EXPECT_DOUBLE_EQ(step, GetParam().lastStep);
}
// The plain step is a twentieth of the distance, held between 5 and 1000: 300 gives 15, and 50000
// would give 2500 but is cut. Notches 40 ms apart stay at 15, 10 ms apart give 60, and equal or
// backward times stop at 150.
INSTANTIATE_TEST_SUITE_P(Wheel, WheelZoomStepsTest,
                         ::testing::Values(WheelCase{"FirstNotchIsThePlainStep", 300, {1000}, 15},
                                           WheelCase{"NotchAfterAPauseIsThePlainStep", 300, {1000, 1300, 4000}, 15},
                                           WheelCase{"SlowNotchesStayPlain", 300, {1000, 1040}, 15},
                                           WheelCase{"FastSpinAccelerates", 300, {1000, 1010}, 60},
                                           WheelCase{"AccelerationIsBounded", 300, {1000, 1000, 999}, 150},
                                           WheelCase{"StepScalesWithTheDistance", 4000, {1000}, 200},
                                           WheelCase{"CloseToTheSceneStillVisible", 0, {1000}, 5},
                                           WheelCase{"FarAwayBounded", 50000, {1000}, 1000}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Wheel, FarAwayOnlyTheDirectionBackToTheSceneApplies)
{
    // From 20000 on, a notch passes only if its delta and the last argument have the same sign; at
    // 19999 opposite signs still pass.
    EXPECT_TRUE(viewnav::WheelAllowed(120, 19999, -1));
    EXPECT_FALSE(viewnav::WheelAllowed(120, 25000, -0.5)); // looking away: no zoom further out
    EXPECT_TRUE(viewnav::WheelAllowed(-120, 25000, -0.5));
    EXPECT_TRUE(viewnav::WheelAllowed(120, 25000, 0.5));
    EXPECT_FALSE(viewnav::WheelAllowed(-120, 20000, 0.5));
}

TEST(Pan, SpeedFollowsTheClampedViewDistance)
{
    // Distance over 1600, after clamping it to 100..20000: 50 counts as 100 and gives 1/16.
    EXPECT_DOUBLE_EQ(viewnav::PanUnitsPerPixel(50), 1.0 / 16);
    EXPECT_DOUBLE_EQ(viewnav::PanUnitsPerPixel(100), 1.0 / 16);
    EXPECT_DOUBLE_EQ(viewnav::PanUnitsPerPixel(1600), 1.0);
    EXPECT_DOUBLE_EQ(viewnav::PanUnitsPerPixel(20000), 12.5);
    EXPECT_DOUBLE_EQ(viewnav::PanUnitsPerPixel(1000000), 12.5);
}

TEST(AutoRotation, SwingsBetweenMinusAndPlus45)
{
    double angle = 0;
    bool backwards = false;
    int frames = 0;
    // The angle moves about 0.01 degrees a step here, so 45 degrees take 4500 steps and the full
    // swing back 9000. The frame limit ends the loop if the angle stops moving.
    while (angle < 45 && frames < 100000) {
        viewnav::AutoRotationStep(angle, backwards, 100);
        ++frames;
    }
    EXPECT_NEAR(frames, 4500, 1);
    EXPECT_DOUBLE_EQ(angle, 45);
    EXPECT_TRUE(backwards);
    frames = 0;
    while (backwards && frames < 100000) {
        viewnav::AutoRotationStep(angle, backwards, 100);
        ++frames;
    }
    EXPECT_NEAR(frames, 9000, 1);
    EXPECT_DOUBLE_EQ(angle, -45);
    EXPECT_FALSE(backwards);
}

TEST(Pivot, EmptyStoreCentresOnOriginFiveHundredAway)
{
    TProgramSettings settings;
    // Starts non-zero, so that the zero below shows the pivot was overwritten.
    viewnav::Vec3d pivot{1, 2, 3};
    viewnav::ApplyPivotToCentre(settings, viewnav::CloudCentre(nullptr, 0, 1), pivot);
    EXPECT_EQ(settings.AdditionalX, 0);
    EXPECT_EQ(settings.AdditionalY, 0);
    EXPECT_EQ(settings.AdditionalZ, -500);
    EXPECT_EQ(settings.TranslateZ, 0);
    EXPECT_EQ(pivot.x, 0);
}

TEST(Pivot, CentreSkipsRecordsAtZeroOrMinusOneTravelAndHonoursTheStep)
{
    std::vector<PointRecord> points(6);
    const float xs[6] = {10, 999, 10, 999, 10, 999};
    const float zs[6] = {30, 30, 0, 30, 30, 30};
    for (int i = 0; i < 6; ++i) {
        points[i].x = xs[i];
        points[i].y = 20;
        points[i].z = zs[i];
    }
    // Of the records the step reaches, 2 has z 0 and 4 has z -1, so record 0 alone makes the mean.
    points[4].z = -1;
    points[4].x = 999;
    const viewnav::Vec3d centre = viewnav::CloudCentre(points.data(), 6, 2); // indices 0, 2, 4
    EXPECT_DOUBLE_EQ(centre.x, 10);
    EXPECT_DOUBLE_EQ(centre.y, 20);
    EXPECT_DOUBLE_EQ(centre.z, 30);
}

TEST(Pivot, ResetAfterPivotToMeanReturnsToTheStartOffset)
{
    TProgramSettings settings;
    viewnav::Vec3d pivot;
    viewnav::ApplyPivotToCentre(settings, {10, 20, 30}, pivot);
    // The reset also zeroes the pivot, which is why the second call returns false.
    ASSERT_TRUE(viewnav::ApplyResetPivot(settings, pivot));
    EXPECT_DOUBLE_EQ(settings.AdditionalX, 0);
    EXPECT_DOUBLE_EQ(settings.AdditionalY, 0);
    EXPECT_DOUBLE_EQ(settings.AdditionalZ, -1000);
    EXPECT_EQ(pivot.x, 0);
    EXPECT_FALSE(viewnav::ApplyResetPivot(settings, pivot)) << "a zero pivot changes nothing";
    EXPECT_DOUBLE_EQ(settings.AdditionalZ, -1000);
}

TEST(ResetView, DefaultAndSensorTrapezoidViews)
{
    TProgramSettings settings;
    viewnav::ApplyResetView(settings, false, 60, 30);
    EXPECT_EQ(settings.TranslateZ, 300);
    EXPECT_EQ(settings.RotateY, -4);
    // The same settings go through all three resets, so each must overwrite what the last one
    // left.
    viewnav::ApplyResetView(settings, true, 60, 30);
    EXPECT_EQ(settings.TranslateY, -30);
    EXPECT_EQ(settings.TranslateZ, 180);
    EXPECT_EQ(settings.RotateY, 0);
    viewnav::ApplyResetView(settings, true, 60, 1); // degenerate trapezoid: default view
    EXPECT_EQ(settings.TranslateZ, 300);
}

} // namespace

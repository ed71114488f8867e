#include <gtest/gtest.h>

#include "viewer/Data3D.h"
#include "viewer/render/FirstLook.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using viewnav::CameraPose;
using viewnav::FirstLook;

// A cloud built profile by profile: each profile a line of 101 points across x at travel z.
struct GrowingCloud {
    std::vector<PointRecord> points;
    unsigned generation = 0;

    void AddProfile(float z, float width = 100.0f, float height = 20.0f)
    {
        for (int i = 0; i <= 100; ++i) {
            PointRecord r{};
            r.x = -width / 2 + width * static_cast<float>(i) / 100.0f;
            r.y = height;
            r.z = z;
            r.intensity = 255;
            points.push_back(r);
        }
    }
    bool Step(FirstLook &look, const CameraPose &pose) const
    {
        return look.Step(points.data(), static_cast<int>(points.size()), generation, pose);
    }
};

const CameraPose StartPose{0, 0, -300, 0, -4, 0, 0, 0, 0, 0, 0, 0};

// The pose after a framing: what the render thread sets (pivot at the centre, the rest cleared).
CameraPose FramedPose(const FirstLook &look)
{
    const viewnav::Vec3d c = look.Target().Centre;
    return {0, 0, 0, 0, -4, 0, -c.x, -c.y, -c.z - 500, c.x, c.y, c.z};
}

// Steps the look and, when it frames, sets the framed pose; returns whether it framed.
bool StepAndFrame(FirstLook &look, const GrowingCloud &cloud, CameraPose &pose)
{
    if (!cloud.Step(look, pose))
        return false;
    pose = FramedPose(look);
    look.Framed(pose);
    return true;
}

TEST(FirstLook, FramesTheFirstDataOnceAndNotWhileTheCloudStaysInside)
{
    FirstLook look;
    GrowingCloud cloud;
    CameraPose pose = StartPose;
    EXPECT_FALSE(StepAndFrame(look, cloud, pose)) << "nothing to frame in an empty store";
    cloud.AddProfile(10);
    cloud.AddProfile(20);
    ASSERT_TRUE(StepAndFrame(look, cloud, pose));
    EXPECT_NEAR(look.Target().Centre.z, 15, 1e-9);
    EXPECT_NEAR(look.Target().Radius, std::sqrt(100.0 * 100.0 + 10.0 * 10.0) / 2, 1e-4);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_FALSE(StepAndFrame(look, cloud, pose)) << "frame " << frame;
    cloud.AddProfile(25, 80); // inside the framed ball
    EXPECT_FALSE(StepAndFrame(look, cloud, pose));
}

TEST(FirstLook, AGrowingLineIsReframedAFewTimesAndAlwaysStaysNearTheView)
{
    FirstLook look;
    GrowingCloud cloud;
    CameraPose pose = StartPose;
    int framings = 0;
    for (int profile = 1; profile <= 2000; ++profile) {
        cloud.AddProfile(static_cast<float>(profile));
        framings += StepAndFrame(look, cloud, pose);
        // The farthest end of the cloud never lies beyond the outgrow factor of the framed ball.
        const viewnav::CloudSphere &t = look.Target();
        const double far = std::hypot(50.0, std::max(std::abs(1.0 - t.Centre.z), std::abs(profile - t.Centre.z)));
        ASSERT_LE(far, FirstLook::OutgrowFactor * t.Radius + 1e-6) << "profile " << profile;
    }
    // From a 100-wide line to a 2000-long band, growing at one end: each framing follows a growth of
    // at least a quarter (20 = 1.25^13.4), not one per profile.
    EXPECT_GE(framings, 2);
    EXPECT_LE(framings, 15);
}

// What begins a new cloud: each case starts with a framed cloud the operator has since moved.
struct NewCloudCase {
    const char *name;
    void (*begin)(GrowingCloud &);
};
class FirstLookNewCloud : public ::testing::TestWithParam<NewCloudCase>
{
};
TEST_P(FirstLookNewCloud, AMovedViewIsLeftAloneUntilTheNextCloudBegins)
{
    FirstLook look;
    GrowingCloud cloud;
    CameraPose pose = StartPose;
    cloud.AddProfile(10);
    cloud.AddProfile(20);
    ASSERT_TRUE(StepAndFrame(look, cloud, pose));
    pose[3] += 15; // the operator turns the view
    for (int profile = 30; profile < 3000; profile += 10) {
        cloud.AddProfile(static_cast<float>(profile));
        ASSERT_FALSE(StepAndFrame(look, cloud, pose)) << "profile " << profile;
    }
    const CameraPose moved = pose;
    GetParam().begin(cloud);
    cloud.AddProfile(5000);
    cloud.AddProfile(5010);
    EXPECT_TRUE(StepAndFrame(look, cloud, pose));
    EXPECT_NE(pose, moved);
    EXPECT_NEAR(look.Target().Centre.z, 5005, 1e-9);
}
INSTANTIATE_TEST_SUITE_P(Begins, FirstLookNewCloud,
                         ::testing::Values(NewCloudCase{"Erase",
                                                        [](GrowingCloud &c) {
                                                            c.points.clear();
                                                            ++c.generation;
                                                        }},
                                           NewCloudCase{"RestartAtTheLimit", [](GrowingCloud &c) { c.points.clear(); }},
                                           NewCloudCase{"ReplacedInPlace",
                                                        [](GrowingCloud &c) {
                                                            // A scan or a load of as many points: only the generation
                                                            // tells.
                                                            const size_t n = c.points.size();
                                                            c.points.clear();
                                                            while (c.points.size() < n) {
                                                                c.AddProfile(5000);
                                                                c.AddProfile(5010);
                                                            }
                                                            ++c.generation;
                                                        }}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(FirstLook, PointsThatDoNotCountAreNotFramed)
{
    FirstLook look;
    GrowingCloud cloud;
    CameraPose pose = StartPose;
    cloud.AddProfile(0);  // z 0: no point
    cloud.AddProfile(-1); // z -1: no point
    cloud.AddProfile(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(StepAndFrame(look, cloud, pose));
    cloud.AddProfile(40);
    ASSERT_TRUE(StepAndFrame(look, cloud, pose));
    EXPECT_NEAR(look.Target().Centre.z, 40, 1e-9);
}

TEST(FirstLook, TheFramingDistanceFitsTheBallIntoTheNarrowerSide)
{
    const double half = 22.5 * 3.14159265358979323846 / 180.0;
    // Wide panel: the vertical field of view decides.
    EXPECT_NEAR(100.0 / viewnav::FramingDistance(100, 2.0), std::sin(half) / 1.05, 1e-9);
    // Tall panel: the horizontal one, narrower, puts the camera farther away.
    const double horizontal = std::atan(0.5 * std::tan(half));
    EXPECT_NEAR(100.0 / viewnav::FramingDistance(100, 0.5), std::sin(horizontal) / 1.05, 1e-9);
}

} // namespace

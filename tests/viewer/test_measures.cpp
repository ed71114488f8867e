// Measurements on synthetic clouds whose answers are known: reference planes, volumes, sections,
// the points of a dragged rectangle, deviation colours and the text of the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "MeasureTestSupport.h"
#include "TestPoints.h"
#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/VectorOperations.h"
#include "viewer/WorkerPool.h"

using namespace viewer;
using viewer_test::AngleDegrees;
using viewer_test::At;
using viewer_test::Count;
using viewer_test::Pi;
using viewer_test::Pool;
using viewer_test::Positions;
using viewer_test::Unit;

namespace
{

// Stands for a missing coordinate, a bad cell size and a value with no number. A comparison such
// as < or == with it is false, so range checks treat it differently from ordinary numbers.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Needs x0 <= x1 and z0 <= z1, unlike Selection::FloorBox, which takes corners in any order.
// Height plays no part, and both edges count as inside.
bool InFloorBox(const PointRecord &p, double x0, double z0, double x1, double z1)
{
    return p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1;
}

// ---- reference plane ----

struct TiltedPlane {
    // Becomes the suffix of the test's name through the lambda at the instantiation, so it must be
    // unique in its suite and made of letters and digits.
    const char *name;
    double slopeX, slopeZ; // height = slopeX * x + slopeZ * z + height0
    double height0;
    double centreX, centreZ; // of the 200 x 400 mm patch
    // Must be above 0: the normal distribution requires it, and the bounds in the test are
    // multiples of it.
    double sigma;            // noise along the normal, mm
};

class PlaneFitOnNoise : public ::testing::TestWithParam<TiltedPlane>
{
};

// Inside the floor box the plane with noise along its normal; around it clutter well above the
// plane, which a fit that looked past the box would follow.
TEST_P(PlaneFitOnNoise, FindsTheNormalAndTheNoise)
{
    const TiltedPlane &c = GetParam();
    // The plane is y - slopeX * x - slopeZ * z = height0, and its gradient gives the normal. For
    // Steep that is (-1, 1, -0.5), divided by its length of 1.5. It must have length 1 so that a
    // noise value d moves a point by d mm.
    const Vec3d normal = Unit({-c.slopeX, 1, -c.slopeZ});
    // The box is 140 x 200 mm and deliberately off the patch's centre. It covers 0.35 of the 200 x
    // 400 mm patch, so about 350,000 of the million points fall in it.
    const double x0 = c.centreX - 60, x1 = c.centreX + 80, z0 = c.centreZ - 150, z1 = c.centreZ + 50;
    // The fixed seed repeats the same cloud on each run. The distributions may still give other
    // numbers with another standard library, so the checks below are tolerances rather than
    // recorded values.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> alongX(c.centreX - 100, c.centreX + 100);
    std::uniform_real_distribution<double> alongZ(c.centreZ - 200, c.centreZ + 200);
    std::uniform_real_distribution<double> clutter(20, 30);
    std::normal_distribution<double> noise(0, c.sigma);
    std::vector<PointRecord> cloud(1000000);
    for (PointRecord &p : cloud) {
        const double x = alongX(rng), z = alongZ(rng), y = c.slopeX * x + c.slopeZ * z + c.height0;
        // Decided on x and z before the noise is added. On a tilted plane the noise also shifts x
        // and z, so a point near an edge can end up on the other side of it.
        if (x >= x0 && x <= x1 && z >= z0 && z <= z1) {
            const double d = noise(rng);
            // The scatter runs along the normal, not along y, so its deviation from the plane is
            // sigma at any tilt. On Steep, with normal.y = 0.667, a vertical noise of 0.5 mm would
            // show as only 0.33 mm.
            p = At(x + normal.x * d, y + normal.y * d, z + normal.z * d);
        } else {
            p = At(x, y + clutter(rng), z);
        }
    }
    // Counted from the finished records, because the noise has moved some points across the edges
    // since the branch above chose them.
    const long long inside =
        std::count_if(cloud.begin(), cloud.end(), [&](const PointRecord &p) { return InFloorBox(p, x0, z0, x1, z1); });

    // The corners are passed with x descending and z ascending, so the selection has to sort each
    // axis by itself.
    const PlaneFit fit = FitPlane(Positions(cloud), Selection::FloorBox(x1, z0, x0, z1), Pool());
    // An assertion that ends the test, since the numbers of a failed fit mean nothing to the
    // checks that follow.
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_EQ(fit.Points + fit.Outliers, inside);
    EXPECT_LE(fit.Outliers, 3) << "a clean normal scatter loses at most its few most extreme points as outliers";
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, normal), 0.01);
    EXPECT_NEAR(fit.Plane.TiltDegrees(), AngleDegrees(normal, {0, 1, 0}), 0.01);
    // With about 350,000 samples the relative standard error of an estimated sigma is 1 /
    // sqrt(700,000), or 0.12 %, so a tolerance of 1 % leaves ample room for chance.
    EXPECT_NEAR(fit.Rms, c.sigma, 0.01 * c.sigma);
    // The extremes of some 300,000 normal deviates lie near +-4.8 sigma.
    EXPECT_GT(fit.Flatness(), 8 * c.sigma);
    EXPECT_LT(fit.Flatness(), 12 * c.sigma);
    EXPECT_LT(fit.MinDeviation, -3.5 * c.sigma);
    EXPECT_GT(fit.MaxDeviation, 3.5 * c.sigma);
    // The fitted plane passes through the true one at the box's centre.
    const double cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
    // The fixed 1e-4 mm keeps the bound usable when sigma is tiny: for a sigma of 0.01 the noise
    // part is itself only 1e-4, which makes 2e-4 in all.
    EXPECT_NEAR(fit.Plane.SignedDistance(cx, c.slopeX * cx + c.slopeZ * cz + c.height0, cz), 0, 0.01 * c.sigma + 1e-4);
}

// The slope 0.0874886635 is tan(5 degrees). TiltedBothWaysFarOut puts the patch at x = 1500, z =
// -800, where the height is 300 + 280 + 40 = 620, so the coordinates are large beside the patch
// and the noise of 0.01.
INSTANTIATE_TEST_SUITE_P(Planes, PlaneFitOnNoise,
                         ::testing::Values(TiltedPlane{"Level", 0, 0, 5, 0, 200, 0.05},
                                           TiltedPlane{"FiveDegreesAlongX", 0.0874886635, 0, -12, 0, 200, 0.2},
                                           TiltedPlane{"TiltedBothWaysFarOut", 0.2, -0.35, 40, 1500, -800, 0.01},
                                           TiltedPlane{"Steep", 1.0, 0.5, 0, -300, 300, 0.5}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

struct UnfittableArea {
    const char *name;
    std::vector<PointRecord> cloud;
    // Only a part of the message is compared, so the rest of the wording can change without
    // breaking the test.
    const char *error;
    // The number of points found in the box, which a refused fit must still report.
    long long points;
};

class PlaneFitRefuses : public ::testing::TestWithParam<UnfittableArea>
{
};

TEST_P(PlaneFitRefuses, AnAreaThatFixesNoPlane)
{
    const UnfittableArea &c = GetParam();
    const PlaneFit fit = FitPlane(Positions(c.cloud), Selection::FloorBox(-10, -10, 10, 10), Pool());
    EXPECT_FALSE(fit.Valid);
    EXPECT_NE(fit.Error.find(c.error), std::string::npos) << fit.Error;
    EXPECT_EQ(fit.Points, c.points);
}

// The 1000 outer points have x from 20 to 49 and z from 20 to 53, all beyond the box's edge at 10.
// The two inner ones sit in the middle and at the very end of the cloud, so the whole cloud has to
// be searched to find both.
std::vector<PointRecord> TwoInsideManyOutside()
{
    std::vector<PointRecord> cloud;
    for (int i = 0; i < 1000; ++i)
        cloud.push_back(At(20 + i % 30, i % 7, 20 + i / 30));
    cloud.insert(cloud.begin() + 500, At(1, 0, 1));
    cloud.push_back(At(-3, 2, 4));
    return cloud;
}

// Gives 81 points with x within 4 and z within 8 of the origin, all inside the box. The count is
// ample, so only their lying on one line can be the reason for refusal.
std::vector<PointRecord> OnALine()
{
    std::vector<PointRecord> cloud;
    for (int i = -40; i <= 40; ++i)
        cloud.push_back(At(0.1 * i, 0.3 * i, 0.2 * i));
    return cloud;
}

// OneSpot passes the count of three with its 40 copies but spreads in no direction, and is refused
// with the same message as a line. The round brackets matter there: they select the vector
// constructor that takes a count and a value.
INSTANTIATE_TEST_SUITE_P(Areas, PlaneFitRefuses,
                         ::testing::Values(UnfittableArea{"Empty", {}, "no points", 0},
                                           UnfittableArea{"TwoPoints", TwoInsideManyOutside(), "fewer than 3", 2},
                                           UnfittableArea{"OnALine", OnALine(), "on a line", 81},
                                           UnfittableArea{"OneSpot", std::vector(40, At(1, 2, 3)), "on a line", 40}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A record without coordinates, even the first of the cloud, is no point of any area.
TEST(PlaneFit, RecordsWithoutCoordinatesAreLeftOut)
{
    // The second record lacks only its height. Its x and z of 0 lie in the box, so a test of the
    // floor box alone would let it through and the NaN would spoil the sums.
    std::vector<PointRecord> cloud = {At(NaN, NaN, NaN), At(0, NaN, 0)};
    // A 20 x 20 grid from -9.5 to 9.5 each way, where i / 20 is meant as integer division and
    // gives the row. The height rises by 0.1 per mm of x, hence the expected normal (-0.1, 1, 0).
    for (int i = 0; i < 400; ++i)
        cloud.push_back(At(i % 20 - 9.5, 0.1 * (i % 20) + 3, i / 20 - 9.5));
    const PlaneFit fit = FitPlane(Positions(cloud), Selection::FloorBox(-10, -10, 10, 10), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_EQ(fit.Points, 400);
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, Unit({-0.1, 1, 0})), 1e-6);
    // Not exactly 0, since steps of 0.1 have no exact binary value.
    EXPECT_NEAR(fit.Rms, 0, 1e-5);
}

struct FloorBoxCase {
    const char *name;
    float x0, z0, x1, z1; // edges that points can lie on
};

class FloorBoxEdges : public ::testing::TestWithParam<FloorBoxCase>
{
};

// Points on an edge are inside (x0 <= x <= x1), a float step beyond it are not, in any corner order.
TEST_P(FloorBoxEdges, HoldThePointsOnThemAndNoneBeyond)
{
    const FloorBoxCase &c = GetParam();
    // The gap from |v| to the next larger float. The absolute value makes a negative edge give the
    // same gap as its positive twin.
    const auto ulp = [](float v) { return std::nextafter(std::fabs(v), 1e30f) - std::fabs(v); };
    const auto around = [&](float low, float high) {
        // The coarsest of the three gaps is used, so that adding it to either edge really gives
        // another float. From 0 to 60 it is the gap at 60, about 3.8e-6, not the vanishing one at
        // 0. From -7.5 to 7.5 the width of 15 has the largest gap.
        const float step = std::max({ulp(low), ulp(high), ulp(high - low)});
        // Just outside, on and just inside each edge, and the middle. For a box without width, low
        // + step is already outside, which is why the expected answer is worked out for each value
        // and not tied to its place in this list.
        return std::vector<float>{low - step, low, low + step, (low + high) / 2, high - step, high, high + step};
    };
    // Covers the corners in ascending order, both axes swapped, and x alone swapped. All three
    // must describe the same box.
    const std::vector<Selection> orders = {Selection::FloorBox(c.x0, c.z0, c.x1, c.z1),
                                           Selection::FloorBox(c.x1, c.z1, c.x0, c.z0),
                                           Selection::FloorBox(c.x1, c.z0, c.x0, c.z1)};
    for (const float x : around(c.x0, c.x1))
        for (const float z : around(c.z0, c.z1)) {
            const bool inside = x >= c.x0 && x <= c.x1 && z >= c.z0 && z <= c.z1;
            // The heights range from far below to above the floor and must not change the answer,
            // as a floor box has no limit in y.
            for (const Selection &box : orders)
                for (const float y : {-1e4f, 0.0f, 37.5f})
                    EXPECT_EQ(box.Contains(x, y, z), inside) << x << ", " << z;
        }
}

// FarOutAtFloatSteps is only two float steps wide in each direction: floats near 16384 are 1/512
// apart, so 16384.004f is stored as 16384 + 2/512. One step in from either edge is then the same
// value, the middle.
INSTANTIATE_TEST_SUITE_P(Boxes, FloorBoxEdges,
                         ::testing::Values(FloorBoxCase{"FromTheOrigin", 0, 0, 60, 200},
                                           FloorBoxCase{"Thirds", 20, 30, 50, 60},
                                           FloorBoxCase{"DecimalEdges", 12.3f, -45.6f, 78.9f, 0.1f},
                                           FloorBoxCase{"NarrowAndFarOut", 1000, -2000.25f, 1000.5f, -1999.75f},
                                           FloorBoxCase{"FarOutAtFloatSteps", 16384, 8192, 16384.004f, 8192.002f},
                                           FloorBoxCase{"NoWidth", 5, 0, 5, 10},
                                           FloorBoxCase{"NoDepth", -7.5f, 3, 7.5f, 3}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

struct ThreePoints {
    const char *name;
    Vec3d a, b, c;
    // When false, the points lie on one line or on one spot and the normal is not looked at. When
    // true, the normal may have any length, since the test scales it.
    bool valid;
    Vec3d normal; // expected, upward
};

class PlaneThroughThree : public ::testing::TestWithParam<ThreePoints>
{
};

TEST_P(PlaneThroughThree, PassesThroughThePickedPointsWithTheNormalUp)
{
    const ThreePoints &t = GetParam();
    const PlaneFit fit = PlaneThroughPoints(t.a, t.b, t.c);
    ASSERT_EQ(fit.Valid, t.valid) << fit.Error;
    // A refusal has to name its cause, and the early return keeps the checks below from reading a
    // plane that was not found.
    if (!t.valid) {
        EXPECT_NE(fit.Error.find("on a line"), std::string::npos) << fit.Error;
        return;
    }
    // The order of the picks must not turn the normal over. In FloorCounterClockwise the cross
    // product (b - a) x (c - a) is (0, -1, 0) and in FloorClockwise (0, 1, 0), yet both expect (0,
    // 1, 0).
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, Unit(t.normal)), 1e-9);
    EXPECT_NEAR(fit.Plane.Normal.Length(), 1, 1e-12);
    for (const Vec3d &p : {t.a, t.b, t.c})
        EXPECT_NEAR(fit.Plane.SignedDistance(p.x, p.y, p.z), 0, 1e-9);
    // Three points fix a plane exactly, so there is no scatter to report.
    EXPECT_DOUBLE_EQ(fit.Rms, 0);
    EXPECT_DOUBLE_EQ(fit.Flatness(), 0);
}

// For Tilted, (10, 1, 0) x (0, 2, 10) is (10, -100, 20), which points down, so its opposite is
// expected. Wall has a normal without any y part, so up cannot decide its sign; the case pins it
// to +x.
INSTANTIATE_TEST_SUITE_P(
    Picks, PlaneThroughThree,
    ::testing::Values(ThreePoints{"FloorCounterClockwise", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true, {0, 1, 0}},
                      ThreePoints{"FloorClockwise", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, true, {0, 1, 0}},
                      ThreePoints{"Tilted", {5, 7, -3}, {15, 8, -3}, {5, 9, 7}, true, {-10, 100, -20}},
                      ThreePoints{"Wall", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, {1, 0, 0}},
                      ThreePoints{"Collinear", {0, 0, 0}, {1, 1, 1}, {2.5, 2.5, 2.5}, false, {}},
                      ThreePoints{"OneSpot", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, false, {}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- a box on a plane: volume and step height ----

constexpr double BoxX0 = 80, BoxX1 = 120, BoxZ0 = 70, BoxZ1 = 130, BoxHeight = 12;
// 40 x 60 x 12 = 28,800 mm3, which the volume tests take as the true answer.
constexpr double BoxVolume = (BoxX1 - BoxX0) * (BoxZ1 - BoxZ0) * BoxHeight;

// A floor of 200 x 200 mm at 0.5 mm spacing with the box's top on it, in the floor's own frame
// (s along x, t along z, height h), then turned by tiltX about z and tiltZ about x. Points (s, t)
// in `hole` are missing.
struct BoxOnPlane {
    // The scenes below fill these fields by position, as in {6, -4, 0.01} for tiltX, tiltZ and
    // sigma, so their order must stay.
    double tiltX = 0, tiltZ = 0; // degrees
    // 0 means exact heights, with no noise drawn at all.
    double sigma = 0;
    // With all four at 0 no point can satisfy s > 0 and s < 0 at once, so the default scene has no
    // hole.
    double holeS0 = 0, holeT0 = 0, holeS1 = 0, holeT1 = 0;

    // The first turn mixes s and h into x and y1, the second mixes y1 and t into y and z. The
    // order matters once both angles are set. World(0, 1, 0) - World(0, 0, 0) is the floor's true
    // normal, about (-0.105, 0.992, -0.069) for tilts of 6 and -4 degrees.
    Vec3d World(double s, double h, double t) const
    {
        const double a = tiltX * Pi / 180, b = tiltZ * Pi / 180;
        const double x = s * std::cos(a) - h * std::sin(a), y1 = s * std::sin(a) + h * std::cos(a);
        return {x, y1 * std::cos(b) - t * std::sin(b), y1 * std::sin(b) + t * std::cos(b)};
    }
    // Without a hole it makes 401 x 401 = 160,801 points. The box has only a top and no side
    // walls, so each (s, t) position holds one point.
    std::vector<PointRecord> Cloud() const
    {
        std::mt19937 rng(5);
        // The distribution requires a deviation above 0, so an exact scene passes 1 as a filler
        // and never draws from it.
        std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
        std::vector<PointRecord> cloud;
        for (int i = 0; i <= 400; ++i)
            for (int j = 0; j <= 400; ++j) {
                const double s = 0.5 * i, t = 0.5 * j;
                // The comparisons are strict, so a point exactly on the hole's edge is kept.
                if (s > holeS0 && s < holeS1 && t > holeT0 && t < holeT1)
                    continue;
                // The far edges are left out so that the top has 80 x 120 points. At 0.25 mm2 each
                // they stand for 2400 mm2, the box's true area; including both edges would give 81
                // x 121 and too large a volume.
                const bool onBox = s >= BoxX0 && s < BoxX1 && t >= BoxZ0 && t < BoxZ1;
                const double h = (onBox ? BoxHeight : 0) + (sigma > 0 ? noise(rng) : 0);
                const Vec3d p = World(s, h, t);
                cloud.push_back(At(p.x, p.y, p.z));
            }
        return cloud;
    }
};

struct VolumeCase {
    const char *name;
    BoxOnPlane scene;
    double cell;
};

class VolumeOfABox : public ::testing::TestWithParam<VolumeCase>
{
};

TEST_P(VolumeOfABox, AboveIsTheBoxAndBelowNearlyNothing)
{
    const VolumeCase &c = GetParam();
    const std::vector<PointRecord> cloud = c.scene.Cloud();
    // The floor left of the box (in the world's x and z, a little inside the floor's edges).
    const PlaneFit floor = FitPlane(Positions(cloud), Selection::FloorBox(2, 3, 55, 190), Pool());
    ASSERT_TRUE(floor.Valid) << floor.Error;
    // The volume is measured from this fitted plane, not the true one, so a poor fit is caught
    // here before it shows up as a wrong volume.
    EXPECT_LT(AngleDegrees(floor.Plane.Normal, c.scene.World(0, 1, 0) - c.scene.World(0, 0, 0)), 0.01);

    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(62, 52, 138, 148), floor.Plane, c.cell, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    // Half a percent is 144 mm3, which leaves room for noise and for cells that the box's edges
    // cut through.
    EXPECT_NEAR(volume.Above, BoxVolume, 0.005 * BoxVolume);
    // The noise puts some floor points under the plane, so a little volume below is right. The
    // bound is 72 mm3, a mean depth of about 0.015 mm over the 4,896 mm2 of floor around the box.
    EXPECT_LT(volume.Below, 0.0025 * BoxVolume);
    EXPECT_GE(volume.Below, 0);
    // Every cell that the box holds a part of has points: the corners of the grid's rectangle that a
    // tilted plane leaves outside the box (seen on it, a parallelogram) count nothing and are no holes.
    EXPECT_TRUE(volume.EmptyCells.empty()) << volume.EmptyCells.size() << " cells";
    // The cell size asked for must be used as it is, not adjusted to divide the area evenly.
    EXPECT_EQ(volume.CellSize, c.cell);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, VolumeOfABox,
    ::testing::Values(VolumeCase{"LevelExact", {}, 1.0}, VolumeCase{"LevelNoisy", {0, 0, 0.01}, 1.0},
                      VolumeCase{"LevelCoarseCells", {}, 3.0}, VolumeCase{"LevelOnePointACell", {0, 0, 0.01}, 0.5},
                      VolumeCase{"TiltedNoisy", {6, -4, 0.01}, 1.0}, VolumeCase{"TiltedCoarse", {-3, 5, 0.0}, 2.0}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Section, StepHeightBetweenTwoCursors)
{
    const BoxOnPlane scene{0, 0, 0.01};
    const std::vector<PointRecord> cloud = scene.Cloud();
    // Across the box along x, in the middle of its length.
    const Section section = CutSection(Positions(cloud), 20, 100.25, 180, 100.25, 1.0, Pool());
    ASSERT_TRUE(section.Valid) << section.Error;
    EXPECT_DOUBLE_EQ(section.Length, 160);
    // The line lies midway between two rows of points. A band 1.0 wide reaches 0.5 to each side
    // and takes the rows 0.25 away, but not those at 99.5 and 101, which are 0.75 away. Each row
    // has 160 / 0.5 + 1 = 321 points, ends included.
    EXPECT_EQ(section.Points.size(), 2u * 321u); // rows z = 100 and 100.5, x = 20 .. 180
    EXPECT_TRUE(std::is_sorted(section.Points.begin(), section.Points.end(),
                               [](const SectionPoint &a, const SectionPoint &b) { return a.Along < b.Along; }));
    double floor = 0, top = 0;
    // Positions count from the start of the line at x = 20, so 30 is x = 50 on the floor and 80 is
    // x = 100 on the box.
    ASSERT_TRUE(SectionHeightAt(section, 30, 2, floor));
    ASSERT_TRUE(SectionHeightAt(section, 80, 2, top));
    EXPECT_NEAR(top - floor, BoxHeight, 0.02);
    EXPECT_NEAR(floor, 0, 0.01);
    double none = 0;
    // The nearest points are 0.25 away on both sides, beyond the reach of a window of 0.2, so
    // there is no height to give.
    EXPECT_FALSE(SectionHeightAt(section, 100.25, 0.2, none)) << "points lie at 100.0 and 100.5 only";
    // Lies before the start of the line, and even the first point at 0 is too far off.
    EXPECT_FALSE(SectionHeightAt(section, -5, 2, none));
}

// A hole in the floor leaves its cells without points: they add nothing and are listed.
TEST(Volume, CellsOfAHoleAreReportedEmpty)
{
    // The edges fall between the points, so it is plain which ones are missing: 31.0 to 34.0 along
    // s, seven values, and seven along t.
    const double hs0 = 30.75, ht0 = 39.75, hs1 = 34.25, ht1 = 43.25;
    BoxOnPlane scene;
    scene.holeS0 = hs0, scene.holeT0 = ht0, scene.holeS1 = hs1, scene.holeT1 = ht1;
    const std::vector<PointRecord> cloud = scene.Cloud();
    const Plane floor; // y = 0
    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(20, 30, 50, 60), floor, 1.0, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    // The grid covers the 30 x 30 mm of points and one cell beyond them each way (where the box's edge
    // may run between the points), and not a cell more.
    for (const int cells : {volume.Columns, volume.Rows}) {
        EXPECT_GE(cells * volume.CellSize, 32);
        EXPECT_LT(cells * volume.CellSize, 34);
    }
    // The area from 20 to 50 has 61 points each way with both edges counted, less the 49 in the
    // hole: 3,672.
    EXPECT_EQ(volume.Points, 61 * 61 - 7 * 7);
    // Exact equality holds because this scene has neither tilt nor noise, so each point's height
    // is exactly 0.
    EXPECT_EQ(volume.Above, 0);
    EXPECT_EQ(volume.Below, 0);
    // Points 31 .. 34 are missing both ways: three whole cells each way, whichever way the grid runs.
    ASSERT_EQ(volume.EmptyCells.size(), 9u);
    const Vec3d u = floor.U(), v = floor.V();
    // The count alone would not show that the right cells are listed, so each one is traced back
    // to its place in the world.
    for (const int cell : volume.EmptyCells) {
        // Cells are numbered row by row, columns along U and rows along V. With 32 columns, cell
        // 70 is column 6 of row 2. The added 0.5 moves from the cell's corner to its centre.
        const double cu = volume.OriginU + (cell % volume.Columns + 0.5) * volume.CellSize;
        const double cv = volume.OriginV + (cell / volume.Columns + 0.5) * volume.CellSize;
        const Vec3d centre = floor.Point + u * cu + v * cv;
        EXPECT_TRUE(centre.x > hs0 && centre.x < hs1 && centre.z > ht0 && centre.z < ht1)
            << "cell " << cell << " at " << centre.x << ", " << centre.z;
    }
}

struct VolumeRefusal {
    const char *name;
    double cell;
    double x0, z0, x1, z1;
    // Part of the message, enough to tell which check turned the request down.
    const char *error;
};

class VolumeRefuses : public ::testing::TestWithParam<VolumeRefusal>
{
};

TEST_P(VolumeRefuses, WithAReason)
{
    // Static, so the 160,801 points are made once and shared by all the cases, none of which
    // changes them.
    static const std::vector<PointRecord> cloud = BoxOnPlane{}.Cloud();
    const VolumeRefusal &c = GetParam();
    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(c.x0, c.z0, c.x1, c.z1), Plane{}, c.cell, Pool());
    EXPECT_FALSE(volume.Valid);
    EXPECT_NE(volume.Error.find(c.error), std::string::npos) << volume.Error;
}

// A cell of 0.099 mm needs about 2,020 cells each way, some 4.08 million, and must already be
// refused. NotANumberCell catches a check written as cell <= 0, which is false for NaN. EmptyArea
// starts at 300, past the cloud's end at 200.
INSTANTIATE_TEST_SUITE_P(Refusals, VolumeRefuses,
                         ::testing::Values(VolumeRefusal{"TooManyCells", 0.05, 0, 0, 200, 200, "too small"},
                                           VolumeRefusal{"JustTooManyCells", 0.099, 0, 0, 200, 200, "too small"},
                                           VolumeRefusal{"ZeroCell", 0, 0, 0, 200, 200, "above 0"},
                                           VolumeRefusal{"NegativeCell", -1, 0, 0, 200, 200, "above 0"},
                                           VolumeRefusal{"NotANumberCell", NaN, 0, 0, 200, 200, "above 0"},
                                           VolumeRefusal{"EmptyArea", 1, 300, 300, 400, 400, "no points"}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- a cylinder seen across ----

struct CylinderCase {
    const char *name;
    bool reversed; // the section line drawn right to left
    double sigma;
    // Counted from the line's start, and may come in either order.
    double from, to; // cursors along the line
};

class CylinderSection : public ::testing::TestWithParam<CylinderCase>
{
};

TEST_P(CylinderSection, CircleBetweenTheCursorsHasTheRadius)
{
    const CylinderCase &c = GetParam();
    const double cx = 130, cy = 40, radius = 25;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, c.sigma > 0 ? c.sigma : 1);
    std::vector<PointRecord> cloud;
    // The half circle is 78.5 mm long and has 314 gaps between its 315 points.
    const int ring = 315; // about 0.25 mm apart on the upper half
    for (int k = 0; k <= 200; ++k)
        for (int i = 0; i < ring; ++i) {
            // Dividing by ring - 1 puts the last point exactly at 180 degrees. The noise changes
            // the radius and so runs along the surface normal.
            const double a = Pi * i / (ring - 1), r = radius + (c.sigma > 0 ? noise(rng) : 0);
            cloud.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a), 0.5 * k));
        }
    // The line reaches 40 mm past the axis on each side, so the axis is at 40 along it whichever
    // way it is drawn, and the arc spans 15 to 65.
    const double sx = c.reversed ? cx + 40 : cx - 40, ex = c.reversed ? cx - 40 : cx + 40;
    const Section section = CutSection(Positions(cloud), sx, 50.25, ex, 50.25, 1.0, Pool());
    ASSERT_TRUE(section.Valid) << section.Error;
    // Both rings are taken whole, since the line of 80 mm is longer than the cylinder's 50 mm
    // width.
    EXPECT_EQ(section.Points.size(), 2u * ring); // rings z = 50 and 50.5
    const CircleFit circle = FitSectionCircle(section, c.from, c.to);
    ASSERT_TRUE(circle.Valid());
    EXPECT_NEAR(circle.Radius, radius, 0.005 * radius);
    EXPECT_NEAR(circle.Along, 40, 0.05);
    EXPECT_NEAR(circle.Height, cy, 0.05);
}

// Cursors at 20 and 60 leave out the steep flanks and keep an arc of about 106 degrees. Those at
// 15 and 40 run from the rim to the crown, so the centre must be found from one side of the circle
// only.
INSTANTIATE_TEST_SUITE_P(Cuts, CylinderSection,
                         ::testing::Values(CylinderCase{"Exact", false, 0, 20, 60},
                                           CylinderCase{"Noisy", false, 0.02, 20, 60},
                                           CylinderCase{"RightToLeftCursorsSwapped", true, 0.02, 65, 15},
                                           CylinderCase{"QuarterArc", false, 0.02, 15, 40}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(Section, RefusesALineWithoutLengthOrABandWithoutWidth)
{
    const std::vector<PointRecord> cloud = {At(0, 0, 0), At(1, 0, 1), At(2, 0, 2)};
    Section s = CutSection(Positions(cloud), 5, 5, 5, 5, 1, Pool());
    EXPECT_FALSE(s.Valid);
    EXPECT_NE(s.Error.find("no length"), std::string::npos) << s.Error;
    s = CutSection(Positions(cloud), 0, 0, 5, 5, 0, Pool());
    EXPECT_FALSE(s.Valid);
    EXPECT_NE(s.Error.find("band"), std::string::npos) << s.Error;
    // The section itself is good here. Its three points all have height 0, so it is the circle fit
    // that has to refuse.
    EXPECT_FALSE(FitSectionCircle(CutSection(Positions(cloud), 0, 0, 5, 5, 4, Pool()), 0, 10).Valid())
        << "three points on a line fix no circle";
}

// ---- the rectangle dragged on the view ----

// Column-major 4x4 product a * b.
void Multiply(const double *a, const double *b, double *out)
{
    // The element in row r and column c is at c * 4 + r. The result is written while a and b are
    // still being read, so out must be neither of them.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
}

struct ViewCase {
    const char *name;
    bool perspective;
    double turnX, turnY; // degrees, the model turned about x, then about y
    // Left, bottom, width and height in pixels, in OpenGL's order.
    int viewport[4];
};

ViewMatrices MakeView(const ViewCase &c)
{
    ViewMatrices m;
    std::copy(c.viewport, c.viewport + 4, m.Viewport);
    // The cast avoids integer division, which would turn 800 / 600 into 1.
    const double aspect = double(c.viewport[2]) / c.viewport[3];
    std::fill(m.Projection, m.Projection + 16, 0.0);
    if (c.perspective) { // gluPerspective(45, aspect, 1, 30000)
        // Half of the 45 degree opening is 22.5, so f is about 2.414.
        const double f = 1 / std::tan(22.5 * Pi / 180), n = 1, far = 30000;
        m.Projection[0] = f / aspect;
        m.Projection[5] = f;
        m.Projection[10] = (far + n) / (n - far);
        // Sets w to minus the eye-space z, so that the later division by w makes distant things
        // smaller. The orthographic branch keeps w at 1 instead.
        m.Projection[11] = -1;
        m.Projection[14] = 2 * far * n / (n - far);
    } else { // glOrtho(-300 aspect, 300 aspect, -300, 300, -2000, 2000)
        m.Projection[0] = 1 / (300 * aspect);
        m.Projection[5] = 1.0 / 300;
        m.Projection[10] = -1.0 / 2000;
        m.Projection[15] = 1;
    }
    const double a = c.turnX * Pi / 180, b = c.turnY * Pi / 180;
    // Written column by column, four numbers each, so the text looks like the transpose of the
    // usual matrix.
    const double turnX[16] = {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1};
    const double turnY[16] = {std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1};
    // Moves the model 700 mm in front of the eye. The corners of a cloud reaching 200 mm each way
    // are 346 mm from its centre, so at any turn all points stay in front of a perspective eye and
    // within both depth ranges.
    const double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 15, -20, -700, 1};
    double turned[16];
    // The right-hand factor acts first: the turn about x, then about y, and the move last. The
    // product goes through its own array because Multiply cannot write into an input.
    Multiply(turnY, turnX, turned);
    Multiply(move, turned, m.Modelview);
    return m;
}

class ScreenRectangleSelection : public ::testing::TestWithParam<ViewCase>
{
};

TEST_P(ScreenRectangleSelection, HoldsExactlyThePointsDrawnInside)
{
    const ViewCase &c = GetParam();
    const ViewMatrices view = MakeView(c);
    const int *vp = view.Viewport;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> coordinate(-200, 200);
    std::vector<PointRecord> cloud(20000);
    for (PointRecord &p : cloud)
        p = At(coordinate(rng), coordinate(rng), coordinate(rng));
    // Reaches 50 pixels past the viewport on all sides, so some rectangles stick out of it or lie
    // partly where nothing is shown.
    std::uniform_real_distribution<double> wx(vp[0] - 50, vp[0] + vp[2] + 50), wy(-50, vp[3] + 50);
    long long inside = 0, outside = 0;
    for (int r = 0; r < 25; ++r) {
        // Corners in any order, some beyond the viewport.
        const double left = wx(rng), top = wy(rng), right = wx(rng), bottom = wy(rng);
        const Selection selection = Selection::ScreenRectangle(view, left, top, right, bottom);
        int mismatches = 0;
        for (const PointRecord &p : cloud) {
            double winX = 0, winY = 0, winZ = 0;
            ASSERT_TRUE(TVectorOperations::Project(p.x, p.y, p.z, view, winX, winY, winZ));
            // Projected heights count from the bottom of the window and the rectangle's from the
            // top. In a view 600 high, winY = 450 is 150 from the top.
            const double fromTop = vp[3] - winY;
            const bool drawnInside = winX >= std::min(left, right) && winX <= std::max(left, right) &&
                                     fromTop >= std::min(top, bottom) && fromTop <= std::max(top, bottom);
            // Adds 1 for each disagreement. Counting them gives one message per rectangle instead
            // of one for each of 20,000 points.
            mismatches += drawnInside != selection.Contains(p.x, p.y, p.z);
            (drawnInside ? inside : outside) += 1;
        }
        EXPECT_EQ(mismatches, 0) << "rectangle " << left << ", " << top << " to " << right << ", " << bottom;
    }
    // Of the 500,000 comparisons each answer must occur often, or a selection that always said yes
    // or always no could pass.
    EXPECT_GT(inside, 20000);
    EXPECT_GT(outside, 20000);
    // A rectangle without width or height holds nothing, not even the point under it.
    const PointRecord &p = cloud.front();
    // The first point's own position on the screen is used for the edges below, so the empty
    // rectangles run right through it.
    double winX = 0, winY = 0, winZ = 0;
    ASSERT_TRUE(TVectorOperations::Project(p.x, p.y, p.z, view, winX, winY, winZ));
    EXPECT_FALSE(Selection::ScreenRectangle(view, winX, vp[3] - winY, winX, vp[3] - winY + 5).Contains(p.x, p.y, p.z));
    EXPECT_FALSE(
        Selection::ScreenRectangle(view, winX - 5, vp[3] - winY, winX + 5, vp[3] - winY).Contains(p.x, p.y, p.z));
}

// A turn of 90 degrees about x points the model's y axis at the viewer. The viewport starting at
// 40 checks that its left offset counts in the rectangle's coordinates too.
INSTANTIATE_TEST_SUITE_P(Views, ScreenRectangleSelection,
                         ::testing::Values(ViewCase{"Orthographic", false, 30, -20, {0, 0, 800, 600}},
                                           ViewCase{"OrthographicFromAbove", false, 90, 0, {0, 0, 1001, 333}},
                                           ViewCase{"Perspective", true, -25, 40, {0, 0, 800, 600}},
                                           ViewCase{"PerspectiveOffsetViewport", true, 60, 150, {40, 0, 640, 480}}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A fit over a rectangle drawn on a turned view takes the points the rectangle holds, as a fit over
// exactly those points does.
TEST(PlaneFit, OverARectangleOnTheViewFitsThePointsDrawnInside)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> coordinate(-150, 150);
    std::normal_distribution<double> noise(0, 0.1);
    std::vector<PointRecord> cloud(200000);
    for (PointRecord &p : cloud) {
        const double x = coordinate(rng), z = coordinate(rng);
        // The height 0.1 * x - 0.05 * z + 30 gives the normal (-0.1, 1, 0.05) that the last check
        // expects.
        p = At(x, 0.1 * x - 0.05 * z + 30 + noise(rng), z);
    }
    const ViewMatrices view = MakeView({"", true, 35, 20, {0, 0, 800, 600}});
    // Drawn from the lower right to the upper left corner, 140 x 100 pixels near the middle of the
    // view.
    const Selection rectangle = Selection::ScreenRectangle(view, 480, 350, 340, 250);
    std::vector<PointRecord> drawnInside;
    // Uses the selection's own answer, so this test shows only that the fit agrees with it.
    // Whether that answer matches the screen is tested by ScreenRectangleSelection.
    std::copy_if(cloud.begin(), cloud.end(), std::back_inserter(drawnInside),
                 [&](const PointRecord &p) { return rectangle.Contains(p.x, p.y, p.z); });
    // Between 20,000 and 100,000 points must be chosen, so that the rectangle really leaves points
    // out and still holds enough for a fit.
    ASSERT_GT(drawnInside.size(), cloud.size() / 10);
    ASSERT_LT(drawnInside.size(), cloud.size() / 2);

    const PlaneFit fit = FitPlane(Positions(cloud), rectangle, Pool());
    // This box is wide enough to take all the points of the reduced cloud, so it selects nothing
    // further.
    const PlaneFit alone = FitPlane(Positions(drawnInside), Selection::FloorBox(-1e4, -1e4, 1e4, 1e4), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    ASSERT_TRUE(alone.Valid) << alone.Error;
    EXPECT_EQ(fit.Points + fit.Outliers, Count(drawnInside));
    EXPECT_EQ(fit.Points, alone.Points);
    // Near rather than equal, since the same points sit at other places in the two clouds and
    // their sums may round differently.
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, alone.Plane.Normal), 1e-9);
    EXPECT_NEAR(fit.Rms, alone.Rms, 1e-9);
    EXPECT_NEAR(fit.MinDeviation, alone.MinDeviation, 1e-9);
    EXPECT_NEAR(fit.MaxDeviation, alone.MaxDeviation, 1e-9);
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, Unit({-0.1, 1, 0.05})), 0.05);
}

// ---- deviation colours and the report ----

TEST(DeviationColours, GreenOnThePlaneRedAboveBlueBelow)
{
    // A tilted plane; each point lies `deviation` along the normal from it.
    DeviationColours colours;
    colours.Plane.Point = {10, 20, 30};
    colours.Plane.Normal = Unit({0.3, 1, -0.2});
    // The deviation at which the colour is fully red or blue; beyond it the colour stays the same.
    colours.Range = 0.5;
    struct Expected {
        double deviation;
        int r, g, b;
    };
    // Red rises over the first half of the range and green falls over the second. So 0.125 is a
    // quarter of the range and gives red 128 with full green, while -0.375 is three quarters and
    // leaves green at 128 with full blue.
    const std::vector<Expected> table = {{0, 0, 255, 0},    {0.25, 255, 255, 0},  {0.5, 255, 0, 0},
                                         {7, 255, 0, 0},    {-0.25, 0, 255, 255}, {-0.5, 0, 0, 255},
                                         {-1e6, 0, 0, 255}, {0.125, 128, 255, 0}, {-0.375, 0, 128, 255}};
    const Vec3d u = colours.Plane.U(), v = colours.Plane.V();
    std::vector<PointRecord> cloud;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Each point is also shifted within the plane by its own amount, so a colour that depended
        // on anything but the distance along the normal would come out wrong.
        const Vec3d p =
            colours.Plane.Point + u * (3.0 * i) + v * (-2.0 * i) + colours.Plane.Normal * table[i].deviation;
        cloud.push_back(At(p.x, p.y, p.z));
    }
    std::vector<PointColour> shown(cloud.size());
    RecolourByDeviation(cloud.data(), shown.data(), Count(cloud), colours, Pool());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("deviation " + std::to_string(table[i].deviation));
        // A tolerance of 2 allows for rounding in the coordinates and in the colour channel.
        EXPECT_NEAR(shown[i].r, table[i].r, 2);
        EXPECT_NEAR(shown[i].g, table[i].g, 2);
        EXPECT_NEAR(shown[i].b, table[i].b, 2);
    }
    // A record without coordinates gets some colour and harms nothing around it.
    const std::vector<PointRecord> withNaN = {At(10, 20, 30), At(NaN, 0, 0), At(0, NaN, 0), At(10, 20, 30)};
    std::vector<PointColour> shownWithNaN(withNaN.size());
    DeviationColourJob(withNaN.data(), shownWithNaN.data(), 0, Count(withNaN), colours);
    // The first and last records lie at the plane's own point, so both must be pure green on
    // either side of the two without coordinates.
    for (const int i : {0, 3})
        EXPECT_TRUE(shownWithNaN[i].r == 0 && shownWithNaN[i].g == 255 && shownWithNaN[i].b == 0);
}

TEST(MeasurementReport, NumbersWithAPointUnderACommaLocaleAndADashForNoNumber)
{
    testsupport::CommaLocale comma;
    // Without a comma locale the test would pass and prove nothing, so it is reported as skipped.
    if (!comma.Active())
        GTEST_SKIP() << "no decimal-comma locale could be made (localedef and the locale sources)";
    // -0.00004 rounds to zero and must lose its minus sign. 28800 must have no thousands
    // separator, and 1.23456 shows that the last digit is rounded, not cut off.
    const std::vector<std::pair<double, std::string>> table = {{0.5, "0.5000"},
                                                               {-2.25, "-2.2500"},
                                                               {28800, "28800.0000"},
                                                               {1.23456, "1.2346"},
                                                               {-0.00004, "0.0000"},
                                                               {1e-9, "0.0000"},
                                                               {NaN, "-"},
                                                               {std::numeric_limits<double>::infinity(), "-"},
                                                               {-std::numeric_limits<double>::infinity(), "-"}};
    for (const auto &[value, text] : table)
        EXPECT_EQ(FormatMeasurement(value), text) << value;
    // A decimal comma here would split 0,2500 into two fields and shift the columns after it.
    EXPECT_EQ(MeasurementsCsv({{"Plane tilt", FormatMeasurement(0.25), "deg"}}, 5, "t"),
              "Measurement,Value,Unit,Cloud points,Time\nPlane tilt,0.2500,deg,5,t\n");
}

TEST(MeasurementReport, CsvHasAHeaderAndOneLinePerRow)
{
    const std::vector<MeasurementRow> rows = {
        {"Volume above plane", "28800.0000", "mm3"}, {"Volume cells", "8000", "cells"}, {"Plane normal x", "-", ""}};
    // The point count and the time are repeated on each line, so a row still makes sense by
    // itself. An empty unit keeps its place as an empty field between two commas.
    EXPECT_EQ(MeasurementsCsv(rows, 160801, "2026-12-16T08:30:00"),
              "Measurement,Value,Unit,Cloud points,Time\n"
              "Volume above plane,28800.0000,mm3,160801,2026-12-16T08:30:00\n"
              "Volume cells,8000,cells,160801,2026-12-16T08:30:00\n"
              "Plane normal x,-,,160801,2026-12-16T08:30:00\n");
    // Without rows the header is still written, so the result is a valid table and not an empty
    // text.
    EXPECT_EQ(MeasurementsCsv({}, 0, "2026-12-16T08:30:00"), "Measurement,Value,Unit,Cloud points,Time\n");
}

} // namespace

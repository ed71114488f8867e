// Cross-sections of synthetic parts whose answers are known: heights above a tilted reference plane
// and true widths along it, raw heights without one, circles judged by their residual, and a part far
// from the origin measured as exactly as its float coordinates allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MeasureTestSupport.h"
#include "TestPoints.h"
#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/WorkerPool.h"

namespace section_tests
{

using viewer_test::Pi;
using viewer_test::Pool;
using viewer_test::Positions;
using viewer_test::Unit;

using namespace viewer;

// What stands on the floor of a part, in the part's own frame (s, t on its floor, h above it).
enum class Feature { Step, Box, Pipe };
constexpr double StepHeight = 0.5, StepFrom = 60;
constexpr double BoxHeight = 10, BoxS0 = 50, BoxS1 = 90, BoxT0 = 40, BoxT1 = 80;
constexpr double PipeRadius = 25, PipeS = 60; // half a pipe lying along t, its axis on the floor
constexpr double Pitch = 0.5, PartSize = 120;
constexpr int PipeRing = 315; // points on each half ring, about 0.25 mm apart

// A part of 120 x 120 mm on a 0.5 mm grid: turned by aboutTravel degrees about the travel axis (the
// store's z), then by aboutX degrees about x, then moved by offsetX along x. sigma: noise on the
// pipe's radius.
struct TiltedPart {
    double aboutTravel = 0, aboutX = 0;
    Feature feature = Feature::Step;
    double offsetX = 0;
    double sigma = 0;

    Vec3d World(double s, double h, double t) const
    {
        const double a = aboutTravel * Pi / 180, b = aboutX * Pi / 180;
        const double x = s * std::cos(a) - h * std::sin(a), y1 = s * std::sin(a) + h * std::cos(a);
        return {x + offsetX, y1 * std::cos(b) - t * std::sin(b), y1 * std::sin(b) + t * std::cos(b)};
    }
    Vec3d Direction(double s, double h, double t) const { return World(s, h, t) - World(0, 0, 0); }
    Plane Floor() const { return {World(0, 0, 0), Unit(Direction(0, 1, 0))}; }

    // Height of the part's surface over a grid point of its floor (not for the pipe).
    double HeightAt(double s, double t) const
    {
        if (feature == Feature::Step)
            return s >= StepFrom ? StepHeight : 0;
        if (feature == Feature::Box)
            return s >= BoxS0 && s < BoxS1 && t >= BoxT0 && t < BoxT1 ? BoxHeight : 0;
        return 0;
    }
    double FeatureHeight() const { return feature == Feature::Step ? StepHeight : BoxHeight; }

    // Each point with where it lies on the part (s, h, t).
    struct PartPoint {
        PointRecord record;
        double s, h, t;
    };
    std::vector<PartPoint> Points() const
    {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
        std::vector<PartPoint> points;
        const auto add = [&](double s, double h, double t) {
            const Vec3d p = World(s, h, t);
            points.push_back({viewer_test::At(p.x, p.y, p.z), s, h, t});
        };
        const int steps = static_cast<int>(PartSize / Pitch);
        for (int j = 0; j <= steps; ++j) {
            const double t = j * Pitch;
            for (int i = 0; i <= steps; ++i) {
                const double s = i * Pitch;
                if (feature != Feature::Pipe || std::fabs(s - PipeS) >= PipeRadius)
                    add(s, HeightAt(s, t), t);
            }
            if (feature == Feature::Pipe)
                for (int i = 1; i < PipeRing - 1; ++i) {
                    const double angle = Pi * i / (PipeRing - 1), r = PipeRadius + (sigma > 0 ? noise(rng) : 0);
                    add(PipeS + r * std::cos(angle), r * std::sin(angle), t);
                }
        }
        return points;
    }
    std::vector<PointRecord> Cloud() const
    {
        std::vector<PointRecord> cloud;
        for (const PartPoint &p : Points())
            cloud.push_back(p.record);
        return cloud;
    }
};

// The section of a line drawn on the store's floor (x, z) under the part's floor line from (s0, t0)
// to (s1, t1); against the part's floor plane or with raw heights.
Section CutUnder(const std::vector<PointRecord> &cloud, const TiltedPart &part, double s0, double t0, double s1,
                 double t1, bool againstPlane, double band = 1.0)
{
    const Vec3d a = part.World(s0, 0, t0), b = part.World(s1, 0, t1);
    const Plane floor = part.Floor();
    return CutSection(Positions(cloud), a.x, a.z, b.x, b.z, band, Pool(), againstPlane ? &floor : nullptr);
}

std::string RowValue(const std::vector<MeasurementRow> &rows, const std::string &name)
{
    for (const MeasurementRow &row : rows)
        if (row.Name == name)
            return row.Value;
    return "(missing)";
}

double RowNumber(const std::vector<MeasurementRow> &rows, const std::string &name)
{
    const std::string value = RowValue(rows, name);
    return value == "(missing)" ? std::nan("") : std::stod(value);
}

// ---- steps and boxes on tilted floors ----

// The section line crosses the feature along s at t0, its ends between grid columns; the band of
// 1 mm holds the rows t = 60 and 60.5.
constexpr double LineS0 = 10.25, LineS1 = 110.25, LineT = 60.25;
constexpr double CursorA = 20, CursorB = 60; // along: on the floor, on the step or the box's top
constexpr double HeightTolerance = 0.005;    // mm
// The section keeps what the store holds: a point's along and height, computed from its float
// coordinates in double, lose no more than the section's own floats.
constexpr double StoreTolerance = 1e-4; // mm

struct TiltCase {
    const char *name;
    TiltedPart part;
    bool againstPlane;
};

class SectionOnATiltedPart : public ::testing::TestWithParam<TiltCase>
{
};

// A point the section should hold: where the frame puts it, computed from its stored coordinates,
// and where it lies on the part.
struct ExpectedPoint {
    double along, height;
    double trueAlong, trueHeight;
};

TEST_P(SectionOnATiltedPart, HeightsAreAboveThePlaneAndWidthsTrue)
{
    const TiltCase &c = GetParam();
    const TiltedPart &part = c.part;
    const std::vector<TiltedPart::PartPoint> scene = part.Points();
    std::vector<PointRecord> cloud;
    for (const auto &p : scene)
        cloud.push_back(p.record);
    const Section section = CutUnder(cloud, part, LineS0, LineT, LineS1, LineT, c.againstPlane);
    ASSERT_TRUE(section.Valid) << section.Error;
    EXPECT_EQ(section.AgainstPlane, c.againstPlane);

    // The frame the section should have: the part's own, or the floor under the line at height 0.
    const Vec3d start = part.World(LineS0, 0, LineT), end = part.World(LineS1, 0, LineT);
    const Vec3d origin = c.againstPlane ? start : Vec3d{start.x, 0, start.z};
    const Vec3d along = c.againstPlane ? Unit(part.Direction(1, 0, 0)) : Unit({end.x - start.x, 0, end.z - start.z});
    const Vec3d up = c.againstPlane ? part.Floor().Normal : Vec3d{0, 1, 0};
    const double length = c.againstPlane ? LineS1 - LineS0 : std::hypot(end.x - start.x, end.z - start.z);
    EXPECT_NEAR(section.Length, length, 1e-6);

    std::vector<ExpectedPoint> expected;
    for (const auto &p : scene) {
        if (std::fabs(p.t - LineT) > 0.5)
            continue; // the rows of the band
        const Vec3d r{p.record.x - origin.x, p.record.y - origin.y, p.record.z - origin.z};
        const double a = r.Dot(along);
        if (a >= 0 && a <= length)
            expected.push_back({a, r.Dot(up), p.s - LineS0, p.h});
    }
    std::sort(expected.begin(), expected.end(),
              [](const ExpectedPoint &x, const ExpectedPoint &y) { return x.along < y.along; });
    if (c.againstPlane) {
        EXPECT_EQ(expected.size(), 2u * 200u) << "columns s = 10.5 .. 110 of both rows";
    }
    ASSERT_EQ(section.Points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SectionPoint &got = section.Points[i];
        const ExpectedPoint &want = expected[i];
        ASSERT_NEAR(got.Along, want.along, StoreTolerance) << "point " << i;
        ASSERT_NEAR(got.Height, want.height, StoreTolerance) << "point " << i;
        if (c.againstPlane) {
            ASSERT_NEAR(got.Along, want.trueAlong, HeightTolerance) << "point " << i;
            ASSERT_NEAR(got.Height, want.trueHeight, HeightTolerance) << "point " << i;
        }
    }

    const std::vector<MeasurementRow> rows = SectionRows(section, CursorA, CursorB, 1.0, DefaultCircleResidualLimit);
    EXPECT_EQ(RowValue(rows, "Section heights"),
              c.againstPlane ? "above the reference plane" : "raw (no reference plane)");
    EXPECT_EQ(RowNumber(rows, "Cursor width"), CursorB - CursorA);
    if (!c.againstPlane && (part.aboutTravel != 0 || part.aboutX != 0))
        return; // raw heights on a sloping floor: the points above say what they are
    EXPECT_NEAR(RowNumber(rows, "Cursor height difference"), part.FeatureHeight(), HeightTolerance);
    double floorHeight = 1;
    ASSERT_TRUE(SectionHeightAt(section, CursorA, 1.0, floorHeight));
    EXPECT_NEAR(floorHeight, 0, HeightTolerance);

    // The feature's width along the section is its width on the part.
    float first = std::numeric_limits<float>::infinity(), last = -first;
    for (const SectionPoint &p : section.Points)
        if (p.Height > part.FeatureHeight() / 2) {
            first = std::min(first, p.Along);
            last = std::max(last, p.Along);
        }
    if (part.feature == Feature::Box) {
        EXPECT_NEAR(last - first, BoxS1 - Pitch - BoxS0, HeightTolerance) << "the top's columns s = 50 .. 89.5";
    } else {
        EXPECT_NEAR(first, StepFrom - LineS0, HeightTolerance) << "the step's first column";
    }
}

constexpr double Far = 100000;

INSTANTIATE_TEST_SUITE_P(Parts, SectionOnATiltedPart,
                         ::testing::Values(TiltCase{"LevelStep", {0, 0, Feature::Step}, true},
                                           TiltCase{"LevelBox", {0, 0, Feature::Box}, true},
                                           TiltCase{"LevelBoxWithoutPlane", {0, 0, Feature::Box}, false},
                                           TiltCase{"StepOn1DegreeAboutTravel", {1, 0, Feature::Step}, true},
                                           TiltCase{"StepOn5DegreesAboutTravel", {5, 0, Feature::Step}, true},
                                           TiltCase{"BoxOn20DegreesAboutTravel", {20, 0, Feature::Box}, true},
                                           TiltCase{"BoxOn1DegreeAboutX", {0, 1, Feature::Box}, true},
                                           TiltCase{"StepOn5DegreesAboutX", {0, 5, Feature::Step}, true},
                                           TiltCase{"BoxOn20DegreesAboutX", {0, 20, Feature::Box}, true},
                                           TiltCase{"StepOn20DegreesAboutX", {0, 20, Feature::Step}, true},
                                           TiltCase{"BoxOn1DegreeBothWays", {1, 1, Feature::Box}, true},
                                           TiltCase{"StepOn5DegreesBothWays", {5, -5, Feature::Step}, true},
                                           TiltCase{"BoxOn20DegreesBothWays", {-20, 20, Feature::Box}, true},
                                           TiltCase{"RawStepOn5DegreesAboutTravel", {5, 0, Feature::Step}, false},
                                           TiltCase{"RawBoxOn20DegreesAboutTravel", {20, 0, Feature::Box}, false},
                                           TiltCase{"FarStepOn5DegreesBothWays", {5, 5, Feature::Step, Far}, true},
                                           TiltCase{"FarBoxOn20DegreesBothWays", {20, -20, Feature::Box, Far}, true},
                                           TiltCase{"FarLevelStepWithoutPlane", {0, 0, Feature::Step, Far}, false}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Heights without a plane are the records' own, as the chart showed them before there was a plane:
// the step on a 5 degree floor reads its raw rise, the plane's reading is the step.
TEST(Section, TheSameStepReadsRawWithoutAPlaneAndTrueAgainstIt)
{
    const double tilt = 5 * Pi / 180;
    const TiltedPart part{5, 0, Feature::Step};
    const std::vector<PointRecord> cloud = part.Cloud();
    const Section raw = CutUnder(cloud, part, LineS0, LineT, LineS1, LineT, false);
    const Section measured = CutUnder(cloud, part, LineS0, LineT, LineS1, LineT, true);
    // Without a plane: the columns s = 30.5 on the floor and s = 70.5 on the step, each alone within
    // 0.15 mm of its floor distance from the line's start.
    const double floorAlong = (30.5 - LineS0) * std::cos(tilt);
    const double stepAlong = (70.5 - LineS0) * std::cos(tilt) - StepHeight * std::sin(tilt);
    double low = 0, high = 0;
    ASSERT_TRUE(SectionHeightAt(raw, floorAlong, 0.3, low));
    ASSERT_TRUE(SectionHeightAt(raw, stepAlong, 0.3, high));
    EXPECT_NEAR(low, 30.5 * std::sin(tilt), 1e-4);
    EXPECT_NEAR(high - low, 40 * std::sin(tilt) + StepHeight * std::cos(tilt), 1e-4);
    ASSERT_TRUE(SectionHeightAt(measured, CursorA, 1.0, low));
    ASSERT_TRUE(SectionHeightAt(measured, CursorB, 1.0, high));
    EXPECT_NEAR(high - low, StepHeight, HeightTolerance);
}

// ---- circles ----

struct CircleCase {
    const char *name;
    TiltedPart part;
    bool againstPlane;
    double lineAngle; // degrees from s towards t, the line through the pipe's axis at t = 60
    double from, to;  // cursors, mm along the line from the pipe's centre
    double limit;     // residual limit, mm
    CircleFit::Shape shape;
    double residualAtMost; // mm, when a circle was fitted
};

class SectionCircle : public ::testing::TestWithParam<CircleCase>
{
};

TEST_P(SectionCircle, GivesARadiusOnlyForACircleWithinTheLimit)
{
    const CircleCase &c = GetParam();
    const std::vector<PointRecord> cloud = c.part.Cloud();
    const double angle = c.lineAngle * Pi / 180, reach = 50;
    const double ds = std::cos(angle) * reach, dt = std::sin(angle) * reach;
    const Section section =
        CutUnder(cloud, c.part, PipeS - ds, LineT - dt, PipeS + ds, LineT + dt, c.againstPlane, 1.0);
    ASSERT_TRUE(section.Valid) << section.Error;
    const double centre = section.Length / 2;
    const CircleFit circle = FitSectionCircle(section, centre + c.from, centre + c.to, c.limit);
    EXPECT_EQ(circle.Found, c.shape) << "residual " << circle.Residual << ", radius " << circle.Radius;
    EXPECT_EQ(circle.Valid(), c.shape == CircleFit::Shape::Circle);
    EXPECT_EQ(circle.Limit, c.limit);
    if (c.shape == CircleFit::Shape::Circle || c.shape == CircleFit::Shape::NotACircle) {
        EXPECT_TRUE(circle.Fitted);
        EXPECT_LE(circle.Residual, c.residualAtMost);
    }

    const std::vector<MeasurementRow> rows = SectionRows(section, centre + c.from, centre + c.to, 1.0, c.limit);
    const std::string radius = RowValue(rows, "Radius between cursors");
    EXPECT_EQ(RowNumber(rows, "Circle residual limit"), c.limit);
    switch (c.shape) {
    case CircleFit::Shape::Circle:
        EXPECT_NEAR(circle.Radius, PipeRadius, c.part.sigma > 0 ? 0.005 * PipeRadius : 0.002);
        EXPECT_NEAR(circle.Along, centre, c.part.sigma > 0 ? 0.05 : 0.002);
        EXPECT_NEAR(circle.Height, 0, c.part.sigma > 0 ? 0.05 : 0.002);
        EXPECT_EQ(radius, FormatMeasurement(circle.Radius));
        EXPECT_EQ(RowValue(rows, "Circle residual between cursors"), FormatMeasurement(circle.Residual));
        break;
    case CircleFit::Shape::NotACircle:
        EXPECT_GT(circle.Residual, c.limit);
        EXPECT_EQ(radius, "not a circle: residual " + FormatMeasurement(circle.Residual) + " mm");
        break;
    case CircleFit::Shape::Straight:
        EXPECT_EQ(radius, "none: a straight stretch has no radius");
        break;
    case CircleFit::Shape::TooFewPoints:
        EXPECT_EQ(radius, "none: fewer than 3 points between the cursors");
        EXPECT_EQ(RowValue(rows, "Circle residual between cursors"), "(missing)");
        break;
    }
}

using Shape = CircleFit::Shape;
constexpr double Limit = DefaultCircleResidualLimit;

INSTANTIATE_TEST_SUITE_P(
    Cuts, SectionCircle,
    ::testing::Values(
        CircleCase{"AcrossThePipe", {0, 0, Feature::Pipe}, true, 0, -20, 20, Limit, Shape::Circle, 1e-3},
        CircleCase{"AcrossANoisyPipe", {0, 0, Feature::Pipe, 0, 0.02}, true, 0, -22, 22, Limit, Shape::Circle, 0.025},
        CircleCase{"QuarterOfThePipe", {0, 0, Feature::Pipe}, true, 0, -24, 0, Limit, Shape::Circle, 1e-3},
        CircleCase{"NoisyPipeOverATighterLimit",
                   {0, 0, Feature::Pipe, 0, 0.02},
                   true,
                   0,
                   -22,
                   22,
                   0.01,
                   Shape::NotACircle,
                   0.025},
        CircleCase{"FloorAndArc", {0, 0, Feature::Pipe}, true, 0, -40, 10, Limit, Shape::NotACircle, 5},
        CircleCase{"ObliqueCutOfThePipe", {0, 0, Feature::Pipe}, true, 40, -25, 25, Limit, Shape::NotACircle, 5},
        CircleCase{"FlatFloor", {0, 0, Feature::Pipe}, true, 0, -48, -30, Limit, Shape::Straight, 1e-3},
        CircleCase{"BetweenTwoColumns", {0, 0, Feature::Pipe}, true, 0, -49.9, -49.8, Limit, Shape::TooFewPoints, 0},
        // The pipe on a floor tilted along its axis: the plane's frame cuts it square, a raw cut slants.
        CircleCase{"PipeOn20DegreesAlongItsAxis", {0, 20, Feature::Pipe}, true, 0, -20, 20, Limit, Shape::Circle, 1e-3},
        CircleCase{
            "PipeOn20DegreesAlongItsAxisRaw", {0, 20, Feature::Pipe}, false, 0, -20, 20, Limit, Shape::NotACircle, 5},
        CircleCase{
            "PipeOn20DegreesAcrossItsAxis", {20, 0, Feature::Pipe}, true, 0, -20, 20, Limit, Shape::Circle, 1e-3},
        // Float coordinates 100 km out hold about 0.004 mm: the residual shows it, no more.
        CircleCase{
            "FarPipeOn5DegreesBothWays", {5, 5, Feature::Pipe, Far}, true, 0, -20, 20, Limit, Shape::Circle, 0.004}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- what a section refuses or leaves out ----

struct RefusedCut {
    const char *name;
    Plane plane;
    double x1;
    double band;
    const char *error;
};

class SectionRefuses : public ::testing::TestWithParam<RefusedCut>
{
};

TEST_P(SectionRefuses, WithAReason)
{
    const RefusedCut &c = GetParam();
    const std::vector<PointRecord> cloud = {viewer_test::At(0, 0, 0), viewer_test::At(1, 0, 0),
                                            viewer_test::At(2, 0, 0)};
    const Section section =
        CutSection(viewer::PointPositions::OfRecords(cloud.data(), 3), 0, 0, c.x1, 0, c.band, Pool(), &c.plane);
    EXPECT_FALSE(section.Valid);
    EXPECT_NE(section.Error.find(c.error), std::string::npos) << section.Error;
    EXPECT_TRUE(SectionRows(section, 0, 1, 1, Limit).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, SectionRefuses,
                         ::testing::Values(RefusedCut{"UprightPlane", {{0, 0, 0}, {1, 0, 0}}, 2, 1, "upright"},
                                           RefusedCut{"PlaneWithoutNormal", {{0, 0, 0}, {0, 0, 0}}, 2, 1, "no normal"},
                                           RefusedCut{"LineWithoutLength", {}, 0, 1, "no length"},
                                           RefusedCut{"BandWithoutWidth", {}, 2, 0, "band"}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A record without a height in the band is no point of the section (its mean heights stay numbers).
TEST(Section, RecordsWithoutAHeightAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<PointRecord> cloud;
    for (int i = 0; i <= 10; ++i)
        cloud.push_back(viewer_test::At(i, 2, 0));
    cloud.push_back(viewer_test::Record(5, nan, 0, 255));
    for (const bool againstPlane : {false, true}) {
        const Plane level;
        const Section section = CutSection(Positions(cloud), 0, 0, 10, 0, 1, Pool(), againstPlane ? &level : nullptr);
        ASSERT_TRUE(section.Valid) << section.Error;
        EXPECT_EQ(section.Points.size(), 11u);
        double height = 0;
        ASSERT_TRUE(SectionHeightAt(section, 5, 1, height));
        EXPECT_EQ(height, 2);
    }
}

} // namespace section_tests

// The volume against exact answers on generated scans: material that the volume box cuts, cells of
// every size against the point spacing, scans with holes, a view that looks at the part obliquely,
// selections that say nothing along one direction, and a part far from the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MeasureTestSupport.h"
#include "TestPoints.h"
#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/VectorOperations.h"
#include "viewer/WorkerPool.h"

namespace volume_tests
{

using viewer_test::Count;
using viewer_test::Pi;
using viewer_test::Pool;
using viewer_test::Positions;

using viewer::MeasureVolume;
using viewer::Plane;
using viewer::Selection;
using viewer::Vec3d;
using viewer::VolumeResult;

// A height field over the floor's own s (along x) and t (along z), sampled at the centres of a
// pitchS x pitchT lattice over [s0, s1] x [t0, t1]: each point stands for the patch around it, so a
// height that steps only on patch edges has an exact volume. The floor may be turned about the z axis
// and moved along x.
struct HeightScan {
    std::function<double(double s, double t)> height;
    double s0 = 0, t0 = 0, s1 = 200, t1 = 200;
    double pitchS = 0.5, pitchT = 0.5;
    std::function<bool(double s, double t)> missing; // points the scan lost
    double tiltX = 0;                                // degrees
    double shiftX = 0;                               // mm

    Vec3d World(double s, double h, double t) const
    {
        const double a = tiltX * Pi / 180;
        return {s * std::cos(a) - h * std::sin(a) + shiftX, s * std::sin(a) + h * std::cos(a), t};
    }
    Plane Floor() const
    {
        Plane floor;
        floor.Point = {shiftX, 0, 0};
        floor.Normal = {-std::sin(tiltX * Pi / 180), std::cos(tiltX * Pi / 180), 0};
        return floor;
    }
    std::vector<PointRecord> Cloud() const
    {
        std::vector<PointRecord> cloud;
        const int columns = static_cast<int>(std::lround((s1 - s0) / pitchS));
        const int rows = static_cast<int>(std::lround((t1 - t0) / pitchT));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const double s = s0 + pitchS * (i + 0.5), t = t0 + pitchT * (j + 0.5);
                if (missing && missing(s, t))
                    continue;
                const Vec3d p = World(s, height(s, t), t);
                cloud.push_back(viewer_test::At(p.x, p.y, p.z));
            }
        return cloud;
    }
};

double Overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// The top of a box 40 x 60 x 12 mm at s 80 .. 120, t 70 .. 130.
constexpr double TopHeight = 12, TopS0 = 80, TopS1 = 120, TopT0 = 70, TopT1 = 130;

double BoxTop(double s, double t)
{
    return s >= TopS0 && s < TopS1 && t >= TopT0 && t < TopT1 ? TopHeight : 0;
}

// Volume of the box's top within s0 .. s1, t0 .. t1.
double TopVolumeWithin(double s0, double t0, double s1, double t1)
{
    return TopHeight * Overlap(TopS0, TopS1, s0, s1) * Overlap(TopT0, TopT1, t0, t1);
}

// A raised half: 8 mm from s = 100 on.
double Step(double s, double)
{
    return s >= 100 ? 8 : 0;
}

// Half cylinders of radius 20 lying on the floor, the axis along s at t = 100 or along t at s = 100.
constexpr double Radius = 20;

double ArcHeight(double across)
{
    return std::sqrt(std::max(0.0, Radius * Radius - across * across));
}

double CylinderAlongS(double, double t)
{
    return ArcHeight(t - 100);
}

double CylinderAlongT(double s, double)
{
    return ArcHeight(s - 100);
}

// The area under the arc between two distances across the axis.
double ArcArea(double from, double to)
{
    const auto primitive = [](double x) {
        x = std::clamp(x, -Radius, Radius);
        return (x * std::sqrt(Radius * Radius - x * x) + Radius * Radius * std::asin(x / Radius)) / 2;
    };
    return primitive(to) - primitive(from);
}

std::string RowValue(const VolumeResult &volume, const std::string &name)
{
    for (const viewer::MeasurementRow &row : viewer::VolumeRows(volume))
        if (row.Name == name)
            return row.Value + " " + row.Unit;
    return "(missing)";
}

// The filled share the rows give, in percent.
double FilledPercent(const VolumeResult &volume)
{
    const std::string text = RowValue(volume, "Filled cells");
    return text.size() > 2 && text.substr(text.size() - 2) == " %" ? std::stod(text) : std::nan("");
}

// ---- material that the volume box cuts ----

struct CutMaterial {
    const char *name;
    HeightScan scan;
    double x0, z0, x1, z1; // the volume box, in the world's x and z
    double cell;
    double exact; // mm³
};

void PrintTo(const CutMaterial &c, std::ostream *out)
{
    *out << c.name;
}

class VolumeCutByTheBox : public ::testing::TestWithParam<CutMaterial>
{
};

// Each cell counts only its part inside the volume box, at the height where the box tested its
// points, so what the box's edges cut through is measured as exactly as what lies wholly inside.
TEST_P(VolumeCutByTheBox, IsTheExactVolumeOfThePartInside)
{
    const CutMaterial &c = GetParam();
    const std::vector<PointRecord> cloud = c.scan.Cloud();
    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(c.x0, c.z0, c.x1, c.z1), c.scan.Floor(), c.cell, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    EXPECT_NEAR(volume.Above, c.exact, 0.01 * c.exact);
    EXPECT_LT(volume.Below, 1e-4 * c.exact);
    EXPECT_EQ(RowValue(volume, "Filled cells"), "0.0 %") << "a whole scan needs no filling";
}

HeightScan Scan(std::function<double(double, double)> height, double tiltX = 0)
{
    HeightScan scan;
    scan.height = std::move(height);
    scan.tiltX = tiltX;
    return scan;
}

// The floor's s on the box's top (12 mm up a 5° floor turned about z) that lies at the world's x.
double TiltedTopS(double x)
{
    const double a = 5 * Pi / 180;
    return (x + TopHeight * std::sin(a)) / std::cos(a);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, VolumeCutByTheBox,
    ::testing::Values(CutMaterial{"BoxTopCutOnTwoSides", Scan(BoxTop), 90.3, 60, 150, 110.7, 1.0,
                                  TopVolumeWithin(90.3, 60, 150, 110.7)},
                      CutMaterial{"FiveMillimetreCellsOnABoxTop", Scan(BoxTop), 91.3, 75.6, 118.2, 122.9, 5.0,
                                  TopVolumeWithin(91.3, 75.6, 118.2, 122.9)},
                      CutMaterial{"CellLargerThanTheBox", Scan(BoxTop), 95.2, 88.1, 103.7, 96.4, 20.0,
                                  TopVolumeWithin(95.2, 88.1, 103.7, 96.4)},
                      CutMaterial{"Step", Scan(Step), 70.4, 20.2, 140.7, 80.9, 2.0, 8 * (140.7 - 100) * (80.9 - 20.2)},
                      CutMaterial{"HalfCylinderAcrossTheBoxEdge", Scan(CylinderAlongS), 50.3, 60, 150.6, 140, 2.0,
                                  ArcArea(-Radius, Radius) * (150.6 - 50.3)},
                      CutMaterial{"HalfCylinderCutAlongItsAxis", Scan(CylinderAlongT), 95.3, 40.2, 160, 150.9, 2.0,
                                  ArcArea(95.3 - 100, Radius) * (150.9 - 40.2)},
                      // The box's top is 12 mm above the floor: there the box's edge x = 100 is the top's s = 101.1.
                      CutMaterial{"FiveDegreeFloorBoxCutThrough", Scan(BoxTop, 5), 100, 50, 200, 150, 2.0,
                                  TopVolumeWithin(TiltedTopS(100), 50, 250, 150)},
                      CutMaterial{"FiveDegreeFloorCoarseCells", Scan(BoxTop, 5), 100, 90.4, 200, 150, 3.0,
                                  TopVolumeWithin(TiltedTopS(100), 90.4, 250, 150)}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- cells against the point spacing ----

struct CellAgainstSpacing {
    const char *name;
    double pitchS, pitchT; // mm between points along x, and between scan lines
    double cell;
    const char *refusal;         // nullptr: measured within 2 %
    double filledFrom, filledTo; // % when measured
};

void PrintTo(const CellAgainstSpacing &c, std::ostream *out)
{
    *out << c.name;
}

class VolumeCellAgainstSpacing : public ::testing::TestWithParam<CellAgainstSpacing>
{
};

// Cells finer than the points leave empty cells everywhere: a little finer is filled from the
// neighbours and still right, much finer is refused with the spacing the points have.
TEST_P(VolumeCellAgainstSpacing, FillsALittleAndRefusesMuch)
{
    const CellAgainstSpacing &c = GetParam();
    HeightScan scan = Scan(BoxTop);
    scan.s0 = 50, scan.s1 = 150, scan.t0 = 40, scan.t1 = 160;
    scan.pitchS = c.pitchS, scan.pitchT = c.pitchT;
    const std::vector<PointRecord> cloud = scan.Cloud();
    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(62.3, 52.7, 138.1, 147.4), scan.Floor(), c.cell, Pool());
    if (c.refusal != nullptr) {
        EXPECT_FALSE(volume.Valid) << volume.Above << " mm3";
        EXPECT_NE(volume.Error.find(c.refusal), std::string::npos) << volume.Error;
        return;
    }
    ASSERT_TRUE(volume.Valid) << volume.Error;
    const double exact = TopVolumeWithin(0, 0, 200, 200);
    EXPECT_NEAR(volume.Above, exact, 0.02 * exact);
    EXPECT_GE(FilledPercent(volume), c.filledFrom);
    EXPECT_LE(FilledPercent(volume), c.filledTo);
}

INSTANTIATE_TEST_SUITE_P(
    Spacings, VolumeCellAgainstSpacing,
    ::testing::Values(CellAgainstSpacing{"AtTheSpacing", 0.5, 0.5, 0.5, nullptr, 0, 0},
                      CellAgainstSpacing{"SlightlySmaller", 0.5, 0.5, 0.45, nullptr, 10, 30},
                      CellAgainstSpacing{"SlightlySmallerThanTheScanLines", 0.1, 1.0, 0.9, nullptr, 5, 15},
                      CellAgainstSpacing{"HalfTheSpacing", 0.5, 0.5, 0.25,
                                         "smaller than the point spacing: 0.25 mm cells, points about 0.5 mm apart", 0,
                                         0},
                      CellAgainstSpacing{"HalfTheScanLineSpacing", 0.1, 1.0, 0.5,
                                         "smaller than the point spacing: 0.5 mm cells, points about 1 mm apart", 0, 0},
                      CellAgainstSpacing{"HalfThePointSpacingAlongTheLines", 1.0, 0.1, 0.5,
                                         "smaller than the point spacing: 0.5 mm cells, points about 1 mm apart", 0, 0},
                      CellAgainstSpacing{"AFifthOfTheSpacing", 1.0, 1.0, 0.2,
                                         "smaller than the point spacing: 0.2 mm cells, points about 1 mm apart", 0,
                                         0}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- scans with holes ----

// Scan lines 0.5 mm apart along x over a box's top and a half cylinder: every tenth millimetre of
// travel loses two (four lines), and some lines lose stretches over the top, the cylinder and the floor.
TEST(VolumeFilling, ScanLinesWithHolesAreFilledFromTheirNeighbours)
{
    HeightScan scan;
    scan.height = [](double s, double t) {
        const bool onCylinder = t >= 60 && t < 140;
        return std::max(BoxTop(s, t), onCylinder ? ArcHeight(s - 160) : 0.0);
    };
    scan.s0 = 40, scan.s1 = 200, scan.t0 = 40, scan.t1 = 160;
    scan.missing = [](double s, double t) {
        const double travel = std::fmod(t - 40, 10.0);
        if (travel >= 4 && travel < 6)
            return true;
        const bool stretches = travel < 2;
        return stretches && ((s >= 88 && s < 93) || (s >= 103 && s < 110) || (s >= 152 && s < 157) || s < 50);
    };
    const std::vector<PointRecord> cloud = scan.Cloud();
    const VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(45.3, 50.2, 185, 150.3), scan.Floor(), 1.0, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    const double exact = TopVolumeWithin(0, 0, 200, 200) + ArcArea(-Radius, Radius) * 80;
    EXPECT_NEAR(volume.Above, exact, 0.02 * exact);
    // A tenth of the travel lost whole, about a cell row of every ten, and a fiftieth in stretches.
    EXPECT_GE(FilledPercent(volume), 8);
    EXPECT_LE(FilledPercent(volume), 16);
    EXPECT_FALSE(volume.EmptyCells.empty()) << "filled cells are still cells without points";
}

// A hole in the middle of the area that no point spacing explains is refused as such; cells that no
// cells with points bracket (a scan lost up to the part) stay unfilled and count nothing.
TEST(VolumeFilling, AnAreaMostlyWithoutPointsIsRefused)
{
    HeightScan scan = Scan(BoxTop);
    scan.missing = [](double s, double t) { return s > 40 && s < 160 && t > 40 && t < 160; };
    std::vector<PointRecord> cloud = scan.Cloud();
    VolumeResult volume =
        MeasureVolume(Positions(cloud), Selection::FloorBox(20, 20, 180, 180), scan.Floor(), 1.0, Pool());
    EXPECT_FALSE(volume.Valid);
    EXPECT_NE(volume.Error.find("holds no points: 5"), std::string::npos) << volume.Error;

    // Only the box's top is left of a scan lost up to it: nothing brackets the floor's empty cells.
    scan.missing = [](double s, double t) { return BoxTop(s, t) == 0 && (s < 80 || t < 70); };
    cloud = scan.Cloud();
    volume = MeasureVolume(Positions(cloud), Selection::FloorBox(10, 10, 150.2, 160.7), scan.Floor(), 1.0, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    EXPECT_NEAR(volume.Above, TopVolumeWithin(0, 0, 200, 200), 0.01 * TopVolumeWithin(0, 0, 200, 200));
    EXPECT_EQ(RowValue(volume, "Filled cells"), "0.0 %");
}

// ---- rectangles on the view ----

// An orthographic view of 600 x 400 pixels (300 x 200 mm) over the floor's point (100, 0, 100), turned
// `degrees` about x from looking straight down.
ViewMatrices ObliqueView(double degrees)
{
    ViewMatrices m;
    m.Viewport[2] = 600, m.Viewport[3] = 400;
    m.Projection[0] = 1.0 / 150, m.Projection[5] = 1.0 / 100, m.Projection[10] = -1.0 / 2000;
    const double a = (90 - degrees) * Pi / 180, c = std::cos(a), s = std::sin(a);
    const double turn[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, -100, 100 * s, -100 * c - 500, 1};
    std::copy(turn, turn + 16, m.Modelview);
    return m;
}

// Window pixel (from the top) of a store point.
void Pixel(const ViewMatrices &view, double x, double y, double z, double &left, double &top)
{
    double winX = 0, winY = 0, winZ = 0;
    TVectorOperations::Project(x, y, z, view, winX, winY, winZ);
    left = winX, top = view.Viewport[3] - winY;
}

// A rectangle drawn on an oblique view over a box's top holds other floor coordinates at the top's
// height than at the floor's: the volume is that of the top the rectangle shows.
TEST(VolumeOnTheView, ARectangleOnAnObliqueViewCutsTheTopWhereItShowsIt)
{
    for (const double degrees : {30.0, 50.0}) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees");
        const ViewMatrices view = ObliqueView(degrees);
        const HeightScan scan = Scan(BoxTop);
        const std::vector<PointRecord> cloud = scan.Cloud();
        // The rectangle through two floor points; on the top's height its z edges lie further along.
        double left = 0, top = 0, right = 0, bottom = 0;
        Pixel(view, 90.3, 0, 60.2, left, top);
        Pixel(view, 110.6, 0, 100.7, right, bottom);
        const Selection rectangle = Selection::ScreenRectangle(view, left, top, right, bottom);
        double nearTop = 0, farTop = 0, unused = 0;
        Pixel(view, 90.3, TopHeight, 60.2, unused, nearTop);
        Pixel(view, 90.3, TopHeight, 61.2, unused, farTop);
        const double shift = (top - nearTop) / (farTop - nearTop); // mm of z per the top's height
        ASSERT_TRUE(std::fabs(shift) > 1) << shift;
        ASSERT_TRUE(rectangle.Contains(100, TopHeight, static_cast<float>(80 + shift)));

        const VolumeResult volume = MeasureVolume(Positions(cloud), rectangle, scan.Floor(), 1.0, Pool());
        ASSERT_TRUE(volume.Valid) << volume.Error;
        const double exact = TopVolumeWithin(90.3, 60.2 + shift, 110.6, 100.7 + shift);
        EXPECT_NEAR(volume.Above, exact, 0.01 * exact);
    }
}

struct SilentSelection {
    const char *name;
    Selection selection;
    double exact;
};

void PrintTo(const SilentSelection &c, std::ostream *out)
{
    *out << c.name;
}

class VolumeOverASelectionSilentOneWay : public ::testing::TestWithParam<SilentSelection>
{
};

// A selection row that is all zero, or a view edge-on to the plane, says nothing across the plane
// along one direction: the cells count whole that way, and nothing divides by zero.
TEST_P(VolumeOverASelectionSilentOneWay, CountsTheCellsWholeThatWay)
{
    const SilentSelection &c = GetParam();
    const HeightScan scan = Scan(BoxTop);
    const std::vector<PointRecord> cloud = scan.Cloud();
    const VolumeResult volume = MeasureVolume(Positions(cloud), c.selection, scan.Floor(), 1.0, Pool());
    ASSERT_TRUE(volume.Valid) << volume.Error;
    EXPECT_NEAR(volume.Above, c.exact, 0.01 * c.exact);
    EXPECT_TRUE(std::isfinite(volume.Below));
    EXPECT_GE(volume.Outline.size(), 4u);
}

Selection BandAcrossZ()
{
    Selection band; // X row all zero; |z / 20 - 5| <= 1: z 80 .. 120
    band.Rows = {0, 0, 0, 0, 0, 0, 1.0 / 20, -5, 0, 0, 0, 1};
    return band;
}

Selection EdgeOnView()
{
    ViewMatrices view; // looking along -z at the floor from its side: heights run up the window
    view.Viewport[2] = 400, view.Viewport[3] = 400;
    view.Projection[0] = 1.0 / 200, view.Projection[5] = 1.0 / 200, view.Projection[10] = -1.0 / 2000;
    view.Modelview[12] = -100, view.Modelview[14] = -1000;
    double left = 0, top = 0, right = 0, bottom = 0;
    Pixel(view, 62.3, 20, 0, left, top);
    Pixel(view, 97.1, -5, 0, right, bottom);
    return Selection::ScreenRectangle(view, left, top, right, bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, VolumeOverASelectionSilentOneWay,
    ::testing::Values(SilentSelection{"ARowAllZero", BandAcrossZ(), TopVolumeWithin(0, 80, 200, 120)},
                      SilentSelection{"ViewEdgeOnToThePlane", EdgeOnView(), TopVolumeWithin(62.3, 0, 97.1, 200)}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- far from the origin ----

// 100 m along x the store's floats still hold a 0.5 mm scan exactly: the volume loses nothing there,
// against a plane given at the origin or beside the part.
TEST(VolumeFarOut, LosesNothingBeyondTheStore)
{
    HeightScan near = Scan(BoxTop);
    const std::vector<PointRecord> nearCloud = near.Cloud();
    const VolumeResult nearVolume =
        MeasureVolume(Positions(nearCloud), Selection::FloorBox(90.3, 60, 150, 110.7), near.Floor(), 1.0, Pool());
    ASSERT_TRUE(nearVolume.Valid) << nearVolume.Error;
    HeightScan far = near;
    far.shiftX = 100000;
    const std::vector<PointRecord> farCloud = far.Cloud();
    Plane atTheOrigin = far.Floor();
    atTheOrigin.Point = {0, 0, 0};
    for (const Plane &plane : {far.Floor(), atTheOrigin}) {
        const VolumeResult farVolume =
            MeasureVolume(Positions(farCloud), Selection::FloorBox(100090.3, 60, 100150, 110.7), plane, 1.0, Pool());
        ASSERT_TRUE(farVolume.Valid) << farVolume.Error;
        EXPECT_NEAR(farVolume.Above, nearVolume.Above, 1e-6 * nearVolume.Above);
        EXPECT_EQ(farVolume.Points, nearVolume.Points);
    }
    EXPECT_NEAR(nearVolume.Above, TopVolumeWithin(90.3, 60, 150, 110.7), 0.01 * TopVolumeWithin(90.3, 60, 150, 110.7));
}

} // namespace volume_tests

// The reference plane an inspector signs: outliers left out and counted, the least-squares plane on
// request, areas that fix no tilt refused, the digits of small tilts and of clouds far from the origin,
// and the rows in the file's axes. Every cloud is generated here with its answer known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "MeasureTestSupport.h"
#include "TestPoints.h"
#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"
#include "viewer/WorkerPool.h"

namespace plane_fit_tests
{

using viewer_test::AngleDegrees;
using viewer_test::Count;
using viewer_test::Pi;
using viewer_test::Pool;
using viewer_test::Positions;
using viewer_test::Unit;

using namespace viewer;

constexpr double Noise = 0.01; // mm, along the height

const Selection &Everywhere()
{
    static const Selection all = Selection::FloorBox(-1e6, -1e6, 1e6, 1e6);
    return all;
}

// A plate of height = SlopeX * (x - X0) + SlopeZ * z + Height0 over X0 .. X0 + 100 mm and z 0 .. 100 mm
// on a 0.25 mm grid, with normal noise; every Every-th point (Every > 0) lies Offset mm off it.
struct Plate {
    double SlopeX = 0, SlopeZ = 0, Height0 = 0, X0 = 0;
    double Sigma = Noise;
    int Every = 0;
    double Offset = 0;

    static constexpr int Side = 401;

    double HeightAt(double x, double z) const { return SlopeX * (x - X0) + SlopeZ * z + Height0; }
    Vec3d Normal() const { return Unit({-SlopeX, 1, -SlopeZ}); }
    long long Outliers() const { return Every > 0 ? (Side * Side + Every - 1) / Every : 0; }

    std::vector<PointRecord> Cloud() const
    {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, Sigma > 0 ? Sigma : 1);
        std::vector<PointRecord> cloud;
        cloud.reserve(Side * Side);
        for (int i = 0; i < Side; ++i)
            for (int k = 0; k < Side; ++k) {
                const double x = X0 + 0.25 * i, z = 0.25 * k;
                double y = HeightAt(x, z) + (Sigma > 0 ? noise(rng) : 0);
                if (Every > 0 && cloud.size() % Every == 0)
                    y += Offset;
                cloud.push_back(viewer_test::At(x, y, z));
            }
        return cloud;
    }
};

// ---- outliers ----

struct OutlierCase {
    const char *name;
    Plate plate;
};

class PlaneWithOutliers : public ::testing::TestWithParam<OutlierCase>
{
};

// Left out, the outliers are counted, and the plane, its RMS, flatness and colour range are the plate's.
TEST_P(PlaneWithOutliers, LeavesThemOutAndCountsThem)
{
    const Plate &plate = GetParam().plate;
    const std::vector<PointRecord> cloud = plate.Cloud();
    const PlaneFit fit = FitPlane(Positions(cloud), Everywhere(), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_TRUE(fit.OutliersLeftOut);
    EXPECT_EQ(fit.Points + fit.Outliers, Count(cloud));
    // A normal scatter of this many points has under one point beyond the rule's limit on average.
    EXPECT_GE(fit.Outliers, plate.Outliers());
    EXPECT_LE(fit.Outliers, plate.Outliers() + 3);
    EXPECT_NEAR(fit.Rms, Noise, 0.05 * Noise);
    EXPECT_GT(fit.Flatness(), 8 * Noise);
    EXPECT_LT(fit.Flatness(), 12 * Noise);
    const double cx = plate.X0 + 50, cz = 50;
    EXPECT_NEAR(fit.Plane.SignedDistance(cx, plate.HeightAt(cx, cz), cz), 0, 0.002);
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, plate.Normal()), 0.001);
    EXPECT_DOUBLE_EQ(SuggestedDeviationRange(fit), 0.05) << "three times the inliers' RMS, rounded up";
}

// The least-squares plane of the same points follows the outliers as it always did.
TEST_P(PlaneWithOutliers, LeastSquaresTakesEveryPoint)
{
    const Plate &plate = GetParam().plate;
    const std::vector<PointRecord> cloud = plate.Cloud();
    const PlaneFit fit = FitPlane(Positions(cloud), Everywhere(), Pool(), PlaneFitRule::LeastSquares);
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_FALSE(fit.OutliersLeftOut);
    EXPECT_EQ(fit.Points, Count(cloud));
    EXPECT_EQ(fit.Outliers, 0);
    const double share = static_cast<double>(plate.Outliers()) / Count(cloud);
    const double cx = plate.X0 + 50, cz = 50;
    // The plane sits share * Offset higher: the plate's true point lies that far below it, seen along the height.
    EXPECT_NEAR(fit.Plane.SignedDistance(cx, plate.HeightAt(cx, cz), cz) / plate.Normal().y, -share * plate.Offset,
                0.002);
    const double rms = std::sqrt(share * (1 - share) * plate.Offset * plate.Offset + Noise * Noise);
    EXPECT_NEAR(fit.Rms, rms, 0.01 * rms);
    EXPECT_GT(fit.Flatness(), std::fabs(plate.Offset));
    EXPECT_GE(SuggestedDeviationRange(fit), 3 * rms);
}

INSTANTIATE_TEST_SUITE_P(
    Plates, PlaneWithOutliers,
    ::testing::Values(OutlierCase{"OnePercentFiveMillimetresAbove", {0, 0, 2, 0, Noise, 100, 5.0}},
                      OutlierCase{"FivePercentFiveMillimetresAbove", {0, 0, 2, 0, Noise, 20, 5.0}},
                      OutlierCase{"TwoPercentPitsInATiltedPlate", {0.0524, -0.03, -7, 0, Noise, 50, -1.0}},
                      OutlierCase{"OnePercentFarFromTheOrigin", {0.0524, 0, 40, 100000, Noise, 100, 5.0}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A rectangle over the floor that takes in a third of a part 50 mm high: the least-squares plane tilts
// towards the part so far that every distance to it spreads wider than the part is high, and no round
// from it would leave anything out; the rounds start from the plane most of the points lie on.
TEST(PlaneWithOutliers, APartOverAThirdOfTheAreaIsLeftOut)
{
    const Plate plate{0.0524, 0, 2, 0, Noise, 0, 0};
    std::vector<PointRecord> cloud = plate.Cloud();
    long long onThePart = 0;
    for (PointRecord &p : cloud)
        if (p.x >= 65) {
            p.y += 50;
            ++onThePart;
        }
    ASSERT_GT(onThePart, Count(cloud) / 3);
    const PlaneFit fit = FitPlane(Positions(cloud), Everywhere(), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_GE(fit.Outliers, onThePart);
    EXPECT_LE(fit.Outliers, onThePart + 3);
    EXPECT_NEAR(fit.Rms, Noise, 0.05 * Noise);
    EXPECT_LT(AngleDegrees(fit.Plane.Normal, plate.Normal()), 0.001);
    EXPECT_NEAR(fit.Plane.SignedDistance(30, plate.HeightAt(30, 50), 50), 0, 0.002);
}

// ---- points without scatter ----

struct ExactCase {
    const char *name;
    std::vector<PointRecord> cloud;
    long long outliers;
};

class ExactPoints : public ::testing::TestWithParam<ExactCase>
{
};

// Where the points' spread is nothing but their float rounding, the rule's limit is that rounding:
// no good point is an outlier, and every point off the plate is.
TEST_P(ExactPoints, LoseNoPointToTheirRounding)
{
    const ExactCase &c = GetParam();
    const PlaneFit fit = FitPlane(Positions(c.cloud), Everywhere(), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_EQ(fit.Outliers, c.outliers);
    EXPECT_EQ(fit.Points, Count(c.cloud) - c.outliers);
}

// A level 100 x 100 mm plate at height 0: three points in five on it, one in five `off` above, one below.
std::vector<PointRecord> ZeroOrOff(double off)
{
    std::vector<PointRecord> cloud;
    for (int i = 0; i <= 100; ++i)
        for (int k = 0; k <= 100; ++k) {
            const int n = i * 101 + k;
            cloud.push_back(viewer_test::At(i, n % 5 == 1 ? off : n % 5 == 3 ? -off : 0.0, k));
        }
    return cloud;
}

INSTANTIATE_TEST_SUITE_P(
    Plates, ExactPoints,
    ::testing::Values(ExactCase{"LevelAtZeroWithSpikes", Plate{0, 0, 0, 0, 0, 100, 5.0}.Cloud(),
                                Plate{0, 0, 0, 0, 0, 100, 5.0}.Outliers()},
                      ExactCase{"TiltedFarFromTheOrigin", Plate{0.0524, 0.02, 5000, 100000, 0, 0, 0}.Cloud(), 0},
                      // One rounding of a 100 mm coordinate is 6e-6 mm; a thousandth of a millimetre is not.
                      ExactCase{"ZeroOrOneRoundingOff", ZeroOrOff(6e-6), 0},
                      ExactCase{"ZeroOrAThousandthOff", ZeroOrOff(1e-3), 2 * 2040}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- areas that fix no tilt ----

// Points along x from 0 to `length` every 0.1 mm at each of `acrossZ`, on a plane rising 3 degrees
// along z, with `sigma` of height noise.
std::vector<PointRecord> ScanLines(const std::vector<double> &acrossZ, double length, double sigma)
{
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, sigma);
    const double rise = std::tan(3 * Pi / 180);
    std::vector<PointRecord> cloud;
    for (const double z : acrossZ)
        for (int i = 0; i <= static_cast<int>(std::lround(length * 10)); ++i)
            cloud.push_back(viewer_test::At(0.1 * i, 10 + rise * z + noise(rng), z));
    return cloud;
}

// A strip `width` across z (scan lines 0.25 mm apart) and `length` along x on the same plane.
std::vector<PointRecord> Strip(double width, double length, double sigma)
{
    std::vector<double> across;
    for (int k = 0; k <= static_cast<int>(std::lround(width * 4)); ++k)
        across.push_back(0.25 * k);
    return ScanLines(across, length, sigma);
}

// A strip 20 mm across and 40 m along, as a long run of a conveyor: scan lines 2 mm apart, a point
// every 10 mm on each.
std::vector<PointRecord> LongStrip()
{
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, Noise);
    const double rise = std::tan(3 * Pi / 180);
    std::vector<PointRecord> cloud;
    for (int k = 0; k <= 10; ++k)
        for (int i = 0; i <= 4000; ++i)
            cloud.push_back(viewer_test::At(10.0 * i, rise * 2 * k + noise(rng), 2.0 * k));
    return cloud;
}

// One scan line across a box 20 mm high: its points span the height, but all lie in one wall.
std::vector<PointRecord> OneProfileOverABox()
{
    std::vector<PointRecord> cloud = ScanLines({7}, 100, Noise);
    for (PointRecord &p : cloud)
        if (p.x > 30 && p.x < 70)
            p.y += 20;
    return cloud;
}

struct ConditionCase {
    const char *name;
    std::vector<PointRecord> cloud;
    const char *error; // empty: the plane is fitted, 3 degrees from level
};

class PlaneConditioning : public ::testing::TestWithParam<ConditionCase>
{
};

TEST_P(PlaneConditioning, RefusesAnAreaThatFixesNoTiltAndFitsOneThatDoes)
{
    const ConditionCase &c = GetParam();
    for (const PlaneFitRule rule : {PlaneFitRule::LeaveOutOutliers, PlaneFitRule::LeastSquares}) {
        SCOPED_TRACE(rule == PlaneFitRule::LeastSquares ? "least squares" : "outliers left out");
        const PlaneFit fit = FitPlane(Positions(c.cloud), Everywhere(), Pool(), rule);
        if (*c.error != '\0') {
            EXPECT_FALSE(fit.Valid) << "tilt " << fit.Plane.TiltDegrees();
            EXPECT_NE(fit.Error.find(c.error), std::string::npos) << fit.Error;
        } else {
            ASSERT_TRUE(fit.Valid) << fit.Error;
            EXPECT_NEAR(fit.Plane.TiltDegrees(), 3, 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, PlaneConditioning,
    ::testing::Values(
        ConditionCase{"TwoScanLinesTwoHundredthsApart", ScanLines({0, 0.02}, 50, Noise), "lie nearly on a line: 0.0"},
        ConditionCase{"TwoScanLinesGivenTheAlongLength", ScanLines({0, 0.02}, 50, Noise),
                      "mm across, 50 mm along, 0.0"},
        // Without noise 0.02 mm of lever fixes the tilt to the rounding of 10 mm heights.
        ConditionCase{"TwoExactScanLinesTwoHundredthsApart", ScanLines({0, 0.02}, 50, 0), ""},
        ConditionCase{"OneScanLine", ScanLines({3}, 80, Noise), "tilt across them is not determined"},
        ConditionCase{"OneNoisierScanLine", ScanLines({3}, 80, 0.1), "nearly on a line: 0 mm across, 80 mm along"},
        ConditionCase{"OneProfileOverABox", OneProfileOverABox(), "nearly on a line: 0 mm across, 100 mm along"},
        ConditionCase{"SixPoints", ScanLines({0, 10}, 0.2, Noise), "holds only 6 points"},
        ConditionCase{"NarrowStrip", Strip(5, 200, Noise), ""},
        ConditionCase{"TwoScanLinesTwentyApart", ScanLines({0, 20}, 50, Noise), ""},
        ConditionCase{"TwentyMillimetresAcrossFortyMetresAlong", LongStrip(), ""}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- digits ----

// A tilt of a thousandth of a degree reads to 1e-4 degrees, its normal to 1e-6, in the file's axes.
TEST(PlaneDigits, AThousandthOfADegreeReadsInTheRows)
{
    const double tilt = 0.001 * Pi / 180;
    std::vector<PointRecord> cloud;
    for (int i = 0; i <= 200; ++i)
        for (int k = 0; k <= 200; ++k)
            cloud.push_back(viewer_test::At(0.5 * i, 3 + std::tan(tilt) * 0.5 * i, 0.5 * k));
    const PlaneFit fit = FitPlane(Positions(cloud), Everywhere(), Pool());
    ASSERT_TRUE(fit.Valid) << fit.Error;
    EXPECT_NEAR(fit.Plane.TiltDegrees(), 0.001, 1e-6);
    const std::vector<MeasurementRow> rows = PlaneRows(fit, SuggestedDeviationRange(fit));
    const auto value = [&rows](const std::string &name) {
        for (const MeasurementRow &row : rows)
            if (row.Name == name)
                return row.Value;
        return std::string("(no row)");
    };
    EXPECT_EQ(value("Plane tilt"), "0.0010");
    EXPECT_EQ(value("Plane normal x"), "-0.000017");
    EXPECT_EQ(value("Plane normal y"), "0.000000");
    EXPECT_EQ(value("Plane normal z"), "1.000000");
}

// The tilt comes from the normal's horizontal and vertical parts: a millionth of a degree keeps its digits.
TEST(PlaneDigits, TiltOfATinyAngleKeepsItsDigits)
{
    for (const double degrees : {1e-6, 0.001, 3.0, 45.0, 89.999}) {
        const double a = degrees * Pi / 180;
        Plane plane;
        plane.Normal = {std::sin(a) * 0.6, std::cos(a), std::sin(a) * 0.8};
        EXPECT_NEAR(plane.TiltDegrees(), degrees, degrees * 1e-9) << degrees;
    }
}

TEST(PlaneDigits, FormatMeasurementTakesItsDecimals)
{
    const std::vector<std::tuple<double, int, std::string>> table = {
        {0.5, 6, "0.500000"},  {-1.7453292e-5, 6, "-0.000017"}, {-4e-7, 6, "0.000000"},  {0.999847695, 6, "0.999848"},
        {2.7, 0, "3"},         {1.23456, 4, "1.2346"},          {-0.00004, 4, "0.0000"}, {NAN, 6, "-"},
        {28800, 2, "28800.00"}};
    for (const auto &[value, decimals, text] : table)
        EXPECT_EQ(FormatMeasurement(value, decimals), text) << value << " to " << decimals;
    EXPECT_EQ(FormatMeasurement(1.23456), "1.2346") << "four decimals unless told";
}

// Deviation colours of a plate far from the origin: green on the plane, yellow half the range above it.
TEST(PlaneDigits, DeviationColoursFarFromTheOriginKeepTheirDigits)
{
    DeviationColours colours;
    colours.Plane.Point = {100050, 5240, 50};
    colours.Plane.Normal = Unit({-0.0524, 1, 0});
    colours.Range = 0.01;
    const Vec3d u = colours.Plane.U(), n = colours.Plane.Normal;
    std::vector<PointRecord> cloud;
    for (const double off : {0.0, 0.005, -0.01})
        for (int i = -4; i <= 4; ++i) {
            const Vec3d p = colours.Plane.Point + u * (10.0 * i) + n * off;
            cloud.push_back(viewer_test::At(p.x, p.y, p.z));
        }
    std::vector<PointColour> shown(cloud.size());
    RecolourByDeviation(cloud.data(), shown.data(), Count(cloud), colours, Pool());
    // The float store rounds 100,000 mm to 0.008 mm and 5,240 mm to 0.0005 mm: about a twentieth of
    // the range here, a few steps of the colour table.
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(shown[i].g, 230) << i;
        EXPECT_LE(shown[i].r + shown[i].b, 40) << i;
        EXPECT_GE(shown[9 + i].r, 215) << i;
        EXPECT_GE(shown[9 + i].g, 215) << i;
        EXPECT_EQ(shown[9 + i].b, 0) << i;
        EXPECT_GE(shown[18 + i].b, 230) << i;
    }
}

// ---- rows ----

// The rows give the normal in the file's axes (Z the height, Y the travel) whatever the store calls
// them, and count the outliers when the rule left them out.
TEST(PlaneRowsTable, NormalInTheFilesAxesAndTheOutliersCounted)
{
    PlaneFit fit;
    fit.Valid = true;
    fit.Points = 40000;
    fit.OutliersLeftOut = true;
    fit.Outliers = 312;
    fit.Rms = 0.01;
    fit.MinDeviation = -0.04, fit.MaxDeviation = 0.05;
    fit.Plane.Normal = Unit({0.0523, 0.9986, -0.0200}); // store: x, height, travel
    const Vec3d &n = fit.Plane.Normal;
    const std::vector<MeasurementRow> expected = {
        {"Plane points", "40000", "points"},
        {"Plane outliers", "312", "points"},
        {"Plane RMS residual", "0.0100", "mm"},
        {"Plane flatness", "0.0900", "mm"},
        {"Plane tilt", FormatMeasurement(std::atan2(std::hypot(n.x, n.z), n.y) * 180 / Pi, 4), "deg"},
        {"Plane normal x", FormatMeasurement(n.x, 6), ""},
        {"Plane normal y", FormatMeasurement(n.z, 6), ""},
        {"Plane normal z", FormatMeasurement(n.y, 6), ""},
        {"Deviation colour range", "0.0500", "+/- mm"}};
    const std::vector<MeasurementRow> rows = PlaneRows(fit, 0.05);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Name, expected[i].Name);
        EXPECT_EQ(rows[i].Value, expected[i].Value) << rows[i].Name;
        EXPECT_EQ(rows[i].Unit, expected[i].Unit) << rows[i].Name;
    }
    EXPECT_EQ(rows[4].Value, "3.2093");
    EXPECT_EQ(rows[5].Value, "0.052291");
    EXPECT_EQ(rows[6].Value, "-0.019997");
    EXPECT_EQ(rows[7].Value, "0.998432");

    fit.OutliersLeftOut = false;
    fit.Outliers = 0;
    const std::vector<MeasurementRow> leastSquares = PlaneRows(fit, 0.05);
    ASSERT_EQ(leastSquares.size(), expected.size() - 1);
    EXPECT_EQ(leastSquares[1].Name, "Plane RMS residual") << "no outlier row for the least-squares plane";
}

} // namespace plane_fit_tests

// Rules of the profile sensor settings dialog, without a window.
#include "profile_sensor/settings/SensorSettingsLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sensorsettings;

namespace
{

struct LimitCase {
    int frequency, limit;
};
class ExposureLimitTest : public testing::TestWithParam<LimitCase>
{
};
TEST_P(ExposureLimitTest, FollowsTheProfileRate)
{
    EXPECT_EQ(ExposureLimit(GetParam().frequency), GetParam().limit);
}
INSTANTIATE_TEST_SUITE_P(Table, ExposureLimitTest,
                         testing::ValuesIn(std::vector<LimitCase>{{175, 5000},  // 5674 capped
                                                                  {4000, 210},  // 250 - 40
                                                                  {0, 5000},    // no rate set
                                                                  {-5, 5000},   // nonsense rate
                                                                  {500, 1960},  // inside the range
                                                                  {100000, 35}, // 10 - 40 raised to 35
                                                                  {1000000, 35}}));

TEST(ExposureEdit, ClampedToRangeAndLimit)
{
    EXPECT_EQ(ClampExposureEdit(7000, 5000), 5000);
    EXPECT_EQ(ClampExposureEdit(0, 5000), 1);
    EXPECT_EQ(ClampExposureEdit(-4, 210), 1);
    EXPECT_EQ(ClampExposureEdit(300, 210), 210);
    EXPECT_EQ(ClampExposureEdit(150, 210), 150);
}

TEST(RateEstimate, FormulaOf1280Columns)
{
    // r = 1000000 / ((0.003458273 * 1280 + 0.073443424) * 500 + 56) * 0.95 = 411.9...; e = 10000.
    const double r = 1000000.0 / ((0.003458273 * 1280 + 0.073443424) * 500 + 56) * 0.95;
    EXPECT_EQ(EstimateProfileRate("500", 1280, 100), static_cast<int>(r));
    EXPECT_EQ(EstimateProfileRate("500", 1280, 100), 411);
    // The exposure limits the rate when it is the slower: 1000000 / 5000 = 200.
    EXPECT_EQ(EstimateProfileRate("500", 1280, 5000), 200);
}

TEST(RateEstimate, FormulaOfOtherMatrices)
{
    const double r = 149359.5 * std::pow(2048.0, -0.8678007147) - 20;
    EXPECT_EQ(EstimateProfileRate("2048", 2048, 100), static_cast<int>(r));
    EXPECT_EQ(EstimateProfileRate("100", 2048, 10), static_cast<int>(149359.5 * std::pow(100.0, -0.8678007147) - 20));
    EXPECT_EQ(EstimateProfileRate("100", 0, 1000), 1000); // exposure 1000 us allows 1000 Hz
}

TEST(RateEstimate, TextThatIsNoLineCountGivesZero)
{
    for (const char *text : {"", "abc", "12x", " 12", "0", "-5", "nan", "inf"})
        EXPECT_EQ(EstimateProfileRate(text, 2048, 100), 0) << text;
    // An exposure of 0 is no division by zero: the line formula alone decides.
    EXPECT_EQ(EstimateProfileRate("100", 2048, 0), static_cast<int>(149359.5 * std::pow(100.0, -0.8678007147) - 20));
}

struct WindowCase {
    int startZ, lines;
    bool connected;
    int height;
    MatrixWindow expected;
};
class MatrixWindowTest : public testing::TestWithParam<WindowCase>
{
};
TEST_P(MatrixWindowTest, Corrections)
{
    const WindowCase &c = GetParam();
    const MatrixWindow w = CorrectMatrixWindow(c.startZ, c.lines, c.connected, c.height);
    EXPECT_EQ(w.startZ, c.expected.startZ);
    EXPECT_EQ(w.amountOfLines, c.expected.amountOfLines);
    EXPECT_EQ(w.wrongInput, c.expected.wrongInput);
}
INSTANTIATE_TEST_SUITE_P(Table, MatrixWindowTest,
                         testing::ValuesIn(std::vector<WindowCase>{
                             {100, 20, true, 1024, {100, 35, false}},      // height below 35 becomes 35
                             {0, 10, false, 0, {0, 35, false}},            // also without a connection
                             {1000, 100, true, 1024, {1000, 24, false}},   // cut at the matrix height
                             {1024, 100, true, 1024, {0, 1024, true}},     // offset at the height: "Wrong input"
                             {3000, 100, true, 1024, {0, 1024, true}},     // offset past it
                             {3000, 100, false, 1024, {3000, 100, false}}, // nothing known without a connection
                             {100, 500, true, 0, {100, 500, false}},       // nor with an unread record
                             {0, 2048, true, 2048, {0, 2048, false}},      // the whole matrix fits
                         }));

TEST(SignalColours, OneSignalAllWhiteTwoSignalsAlternate)
{
    for (int index : {0, 1, 2, 4095}) {
        EXPECT_EQ(ColorsOfEntry(index, 0).point, White);
        EXPECT_EQ(ColorsOfEntry(index, 0).intensity, Yellow);
    }
    EXPECT_EQ(ColorsOfEntry(0, 1).point, White);
    EXPECT_EQ(ColorsOfEntry(0, 1).intensity, Yellow);
    EXPECT_EQ(ColorsOfEntry(1, 1).point, Red);
    EXPECT_EQ(ColorsOfEntry(1, 1).intensity, Orange);
    EXPECT_EQ(ColorsOfEntry(4095, 1).point, Red);
    EXPECT_EQ(Orange, 0xFFC90Eu); // red 255, green 201, blue 14
}

TEST(MatrixSize, RecordWhenConnectedElse2048)
{
    EXPECT_EQ(MatrixViewSize(false, 1280, 1024).columns, 2048);
    EXPECT_EQ(MatrixViewSize(false, 1280, 1024).rows, 2048);
    EXPECT_EQ(MatrixViewSize(true, 1280, 1024).columns, 1280);
    EXPECT_EQ(MatrixViewSize(true, 1280, 1024).rows, 1024);
    EXPECT_EQ(MatrixViewSize(true, 0, 0).columns, 2048);
}

// A 301 x 301 view of a 2048 x 2048 matrix: kx = kz = 300 / 2048.
class RoiTest : public testing::Test
{
protected:
    MatrixViewGeometry view{301, 301, MatrixSize{}};
    double roi[4] = {-1024, 0, 1024, 2048};
};

TEST_F(RoiTest, HandlesSitAtTheEdgeMiddles)
{
    // left edge x = 150.5 - 150 + 0.5 = 1, right 301, top 0, bottom 300; middles at 150 / 151.
    EXPECT_EQ(HitHandle(view, roi, 1, 150), RoiEdge::Left);
    EXPECT_EQ(HitHandle(view, roi, 298, 150), RoiEdge::Right);
    EXPECT_EQ(HitHandle(view, roi, 151, 2), RoiEdge::Top);
    EXPECT_EQ(HitHandle(view, roi, 151, 297), RoiEdge::Bottom);
    EXPECT_EQ(HitHandle(view, roi, 151, 150), RoiEdge::None);
    // The square is open: centre +- 5 itself does not hit.
    EXPECT_EQ(HitHandle(view, roi, 6, 150), RoiEdge::None);
    EXPECT_EQ(HitHandle(view, roi, 5, 150), RoiEdge::Left);
    EXPECT_EQ(HitHandle(view, roi, 1, 145), RoiEdge::None);
}

TEST_F(RoiTest, OverlappingHandlesLeftWins)
{
    // A ROI squeezed to a point puts all four handles on one spot; the order decides.
    double small[4] = {0, 1024, 0, 1024};
    const RoiRect r = RoiOnView(view, small);
    EXPECT_EQ(HitHandle(view, small, static_cast<int>(r.x1), static_cast<int>(r.y1)), RoiEdge::Left);
}

TEST_F(RoiTest, DragsMoveOneEdgeUnclamped)
{
    const double kx = 300.0 / 2048;
    DragEdge(view, RoiEdge::Left, 50, 0, roi);
    EXPECT_DOUBLE_EQ(roi[0], (50 - 150) / kx);
    DragEdge(view, RoiEdge::Top, 0, 30, roi);
    EXPECT_DOUBLE_EQ(roi[1], 30 / kx);
    DragEdge(view, RoiEdge::Bottom, 0, 400, roi); // outside the view: no clamping
    EXPECT_DOUBLE_EQ(roi[3], 400 / kx);
    // The left edge dragged past the right one stays there; nothing reorders.
    DragEdge(view, RoiEdge::Left, 290, 0, roi);
    DragEdge(view, RoiEdge::Right, 20, 0, roi);
    EXPECT_GT(roi[0], roi[2]);
    const double before[4] = {roi[0], roi[1], roi[2], roi[3]};
    DragEdge(view, RoiEdge::None, 10, 10, roi);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(roi[k], before[k]);
}

TEST_F(RoiTest, ResetCoversTheMatrix)
{
    ResetRoi(MatrixSize{1280, 1024}, roi);
    EXPECT_EQ(roi[0], -640);
    EXPECT_EQ(roi[1], 0);
    EXPECT_EQ(roi[2], 640);
    EXPECT_EQ(roi[3], 1024);
}

TEST(RoiStatistics, CountsOnlyPointsInsideTheRoi)
{
    // Columns of a 2048 matrix; the ROI holds centred columns -100..100 and rows 500..600.
    const float pixels[] = {1024, 550, 1100, 500, 1124, 600, 1125, 550, 1024, 499, 1024, 550, 1000, 560};
    const std::int32_t intensity[] = {400, 2000, 20, 400, 400, 0, 200};
    const std::int32_t width[] = {4, 6, 8, 100, 100, 100, 2};
    const double roi[4] = {-100, 500, 100, 600};
    const structScannerStatistics s = ComputeRoiStatistics(7, pixels, intensity, width, 2048, roi);
    // Inside: entries 0 (100), 1 (500 -> 255, saturated), 2 (5, weak), 6 (50). 3 lies right of the ROI,
    // 4 above it, 5 has no signal.
    EXPECT_EQ(s.AmountOfPoints, 4);
    EXPECT_DOUBLE_EQ(s.AverageIntensity, (100 + 255 + 5 + 50) / 4.0);
    EXPECT_DOUBLE_EQ(s.AverageWidth, (4 + 6 + 8 + 2) / 4.0);
    EXPECT_DOUBLE_EQ(s.PercentGoodPoints, 50.0);
}

TEST(RoiStatistics, EmptyRoiGivesZeroes)
{
    const float pixels[] = {1024, 550};
    const std::int32_t intensity[] = {400}, width[] = {4};
    const double roi[4] = {0, 0, 0, 0};
    const structScannerStatistics s = ComputeRoiStatistics(1, pixels, intensity, width, 2048, roi);
    EXPECT_EQ(s.AmountOfPoints, 0);
    EXPECT_EQ(s.AverageIntensity, 0);
    EXPECT_EQ(s.PercentGoodPoints, 0);
}

TEST(MatrixPoints, CentredColumnsAndRows)
{
    const float pixels[] = {0, 10, 640, 20, 1279, 30};
    const std::int32_t intensity[] = {5, 0, 7};
    std::complex<double> out[3];
    PixelsToMatrixPoints(3, pixels, intensity, 1280, out);
    EXPECT_EQ(out[0], std::complex<double>(-640, 10));
    EXPECT_EQ(out[1], std::complex<double>(0, 0));
    EXPECT_EQ(out[2], std::complex<double>(639, 30));
}

} // namespace

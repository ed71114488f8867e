/*
 * Drives a shown Chart2D with simulated mouse input and checks its axes, its pixel scale and a
 * grabbed image. PixelOfX and PixelOfZ turn data values into widget pixels, so the tests press and
 * look where the chart itself puts those values. The fixture makes and shows a new widget for each
 * test, which then supplies profiles or axes as it needs them. The last test needs no widget: it
 * checks the fixed axes that SensorRangeAxes makes from three numbers.
 */
#include "app/profile2d/forms/Chart2D.h"
#include "app/profile2d/ScannerDrawingThread2D.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace
{

using profile2d::SlotCapacity;
using profile2d::SlotPoints;

class Chart2DWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chart.resize(900, 560);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }
    // 16 profiles of a bumpy surface at distances 40..100 mm from the sensor.
    void ShowSixteenProfiles()
    {
        static double x[SlotCapacity][SlotPoints], z[SlotCapacity][SlotPoints];
        for (int i = 0; i < SlotCapacity; ++i)
            for (int j = 0; j < SlotPoints; ++j) {
                // Dividing by SlotPoints - 1 puts the last point exactly on X 800, the right end
                // at which the scroll test expects the view to stop.
                x[i][j] = -800.0 + 1600.0 * j / (SlotPoints - 1);
                // The slot's offset runs from 40 to 40 + 3.5 * 15 = 92.5 and the sine adds up to 8
                // either way, so Z stays between 32 and 100.5.
                z[i][j] = 40.0 + 3.5 * i + 8.0 * std::sin(x[i][j] / 90.0);
            }
        chart.ShowProfiles(x, z, SlotCapacity);
    }

    Chart2D chart;
};

TEST_F(Chart2DWidget, StartsWithFixedAxesAndDrawsSixteenProfiles)
{
    const auto axes = chart.Axes();
    EXPECT_EQ(axes.XMin, -1024);
    EXPECT_EQ(axes.XMax, 1024);
    EXPECT_EQ(axes.ZMin, 0);
    EXPECT_EQ(axes.ZMax, 120);
    // The left axis is inverted: larger distances lie lower.
    EXPECT_LT(chart.PixelOfZ(10), chart.PixelOfZ(100));

    // At X 0 the sine is 0, so the first profile crosses Z 40 there; the red pixel is looked for
    // at that place.
    ShowSixteenProfiles();
    EXPECT_EQ(chart.PointCount(), SlotCapacity * SlotPoints);
    const QImage image = chart.grab().toImage();
    image.save(QString::fromStdString(std::string(LUMETRA_BIN_DIR "/chart2d.png")));
    // Points lie over the dotted grid; away from grid lines the background is white.
    EXPECT_EQ(image.pixelColor(chart.PixelOfX(0.0), chart.PixelOfZ(40.0)), QColor(Qt::red));
    // Z 108 is beyond 100.5, the largest Z a profile can reach, so no point can colour this pixel.
    EXPECT_EQ(image.pixelColor(chart.PixelOfX(37.0), chart.PixelOfZ(108.0)), QColor(Qt::white));
}

TEST_F(Chart2DWidget, ZoomRectangleZoomsInAndADragBackRestores)
{
    ShowSixteenProfiles();
    // Smaller Z lies higher, so this drag runs right and down, the direction that zooms in.
    const QPoint from(chart.PixelOfX(-200), chart.PixelOfZ(30)), to(chart.PixelOfX(200), chart.PixelOfZ(90));
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    auto axes = chart.Axes();
    // The corners are whole pixels. 2048 units over less than 900 pixels make more than 2 units a
    // pixel, hence the tolerance of 5; Z has a finer scale and gets 1.
    EXPECT_NEAR(axes.XMin, -200, 5);
    EXPECT_NEAR(axes.XMax, 200, 5);
    EXPECT_NEAR(axes.ZMin, 30, 1);
    EXPECT_NEAR(axes.ZMax, 90, 1);

    QTest::mousePress(&chart, Qt::LeftButton, {}, to);
    QTest::mouseMove(&chart, from);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, from);
    axes = chart.Axes();
    EXPECT_EQ(axes.XMin, -1024);
    EXPECT_EQ(axes.ZMax, 120);
}

TEST_F(Chart2DWidget, MiddleButtonScrollsButNotBeyondTheData)
{
    ShowSixteenProfiles();
    chart.SetAxes({-100, 100, 50, 70});
    const QPoint start(400, 300);
    QTest::mousePress(&chart, Qt::MiddleButton, {}, start);
    QTest::mouseMove(&chart, start + QPoint(-100, 0)); // drag left: the view moves right
    auto axes = chart.Axes();
    EXPECT_GT(axes.XMin, -100);
    // Scrolling moves both ends by the same amount, so the width of 200 must not change.
    EXPECT_NEAR(axes.XMax - axes.XMin, 200, 1e-9);
    // A huge drag stops at the data's right end (X 800).
    for (int i = 0; i < 30; ++i)
        QTest::mouseMove(&chart, start + QPoint(-200 - 100 * i, 0));
    axes = chart.Axes();
    EXPECT_NEAR(axes.XMax, 800, 1e-6);
    QTest::mouseRelease(&chart, Qt::MiddleButton, {}, start);
}

// Automatic axes fit each picture 100 pixels inside the plot; a zoom holds the view, a zoom-out
// returns to following the data, and fixed axes end it.
TEST_F(Chart2DWidget, AutomaticAxesFollowTheDataWithOffsets)
{
    static double x[SlotCapacity][SlotPoints], z[SlotCapacity][SlotPoints];
    // Fills slot 0 with a straight line between two corners, so the extent the axes must fit is
    // known exactly. The slot count of 1 leaves the other rows out.
    const auto showLine = [&](double x0, double x1, double z0, double z1) {
        for (int j = 0; j < SlotPoints; ++j) {
            x[0][j] = x0 + (x1 - x0) * j / (SlotPoints - 1);
            z[0][j] = z0 + (z1 - z0) * j / (SlotPoints - 1);
        }
        chart.ShowProfiles(x, z, 1);
    };
    chart.SetAutomaticAxes(100);
    showLine(-10, 10, 50, 70);
    const QRect plot = chart.PlotRect();
    EXPECT_NEAR(chart.PixelOfX(-10) - plot.left(), 100, 1);
    // left() + width() is the true right edge; QRect::right() would give one pixel less.
    EXPECT_NEAR(plot.left() + plot.width() - chart.PixelOfX(10), 100, 1);
    EXPECT_NEAR(chart.PixelOfZ(50) - plot.top(), 100, 1);
    EXPECT_NEAR(plot.top() + plot.height() - chart.PixelOfZ(70), 100, 1);

    showLine(0, 400, 100, 110); // the next picture moves the axes with it
    EXPECT_NEAR(chart.PixelOfX(400), plot.left() + plot.width() - 100, 1);

    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(400, 300));
    const auto zoomed = chart.Axes();
    showLine(-10, 10, 50, 70);
    EXPECT_EQ(chart.Axes().XMin, zoomed.XMin) << "a zoomed view stays while pictures come";
    // Dragging left and up ends the zoom, and the next picture is fitted again.
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(200, 150));
    showLine(-10, 10, 50, 70);
    EXPECT_NEAR(chart.PixelOfX(-10) - plot.left(), 100, 1);

    chart.SetAxes(profile2d::SensorRangeAxes(30.0, 60.0, 95.0));
    EXPECT_FALSE(chart.AutomaticAxes());
    showLine(0, 400, 100, 110);
    // Half of the width 30 is 15; the line reaching X 400 no longer widens the axes.
    EXPECT_EQ(chart.Axes().XMax, 15);
}

TEST_F(Chart2DWidget, DoubleClickAndCursorReachTheWindow)
{
    int doubleClicks = 0;
    double cursorX = 0, cursorZ = 0;
    chart.OnDoubleClick = [&] {
        ++doubleClicks;
        chart.SetAxes(profile2d::SensorRangeAxes(30.0, 60.0, 95.0));
    };
    chart.OnCursorMoved = [&](double x, double z) {
        cursorX = x;
        cursorZ = z;
    };
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_EQ(doubleClicks, 1);
    const auto axes = chart.Axes();
    EXPECT_EQ(axes.XMin, -15);
    EXPECT_EQ(axes.XMax, 15);
    EXPECT_EQ(axes.ZMin, 95);
    // The range starts at 95 and is 60 deep, so it ends at 95 + 60 = 155.
    EXPECT_EQ(axes.ZMax, 155);

    // The cursor can only stand on whole pixels, so the values read back are close to 5 and 120
    // but not exact.
    QTest::mouseMove(&chart, QPoint(chart.PixelOfX(5.0), chart.PixelOfZ(120.0)));
    EXPECT_NEAR(cursorX, 5.0, 0.1);
    EXPECT_NEAR(cursorZ, 120.0, 0.2);
}

TEST(SensorRangeAxes, UseDefaultsForAnEmptyRange)
{
    const auto axes = profile2d::SensorRangeAxes(0.0, 0.0, 0.0);
    EXPECT_EQ(axes.XMin, -20);
    EXPECT_EQ(axes.XMax, 20);
    EXPECT_EQ(axes.ZMin, 0);
    EXPECT_EQ(axes.ZMax, 40);
}

} // namespace

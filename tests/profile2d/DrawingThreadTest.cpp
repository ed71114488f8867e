/*
 * Checks how TScannerDrawingThread2D turns profiles into plot points and how it hands them to a
 * chart. SetComplexVector stores a profile in a slot, PreparePlot computes PlotX and PlotZ from
 * the slots, and the running thread passes the result to its Chart on the UI thread. The first two
 * tests call PreparePlot directly and never start the thread. The others start it and must keep
 * the event loop running, or no pass would reach the chart.
 */
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "platform/Tick.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace
{

using profile2d::SlotPoints;

// Counts the passes the chart receives and the thread they arrive on.
class CountingChart : public profile2d::IProfileChart
{
public:
    void ShowProfiles(const double (*)[SlotPoints], const double (*z)[SlotPoints], int slotCount) override
    {
        ++Passes;
        if (QThread::currentThread() != qApp->thread())
            ++OffUiThread;
        LastSlotCount = slotCount;
        LastFirstZ = z[0][0];
    }
    std::atomic<int> Passes{0};
    std::atomic<int> OffUiThread{0};
    int LastSlotCount = 0;
    double LastFirstZ = 0;
};

TEST(DrawingThread2D, ClampsHeightsIntoTheRangeUnlessRawPoints)
{
    TScannerDrawingThread2D thread(true);
    thread.ZStart = 100.0;
    thread.ZRange = 50.0;
    // The real part is X and the imaginary part the height. Z is ZStart + ZRange - height, so a
    // height of 25 is drawn at 100 + 50 - 25 = 125.
    std::complex<double> profile[4096] = {};
    profile[0] = {1.0, 60.0}; // above the range: drawn at ZStart
    profile[1] = {2.0, -5.0}; // below: drawn at ZStart + ZRange
    profile[2] = {3.0, 25.0};
    ASSERT_TRUE(thread.SetComplexVector(profile, 0));
    EXPECT_EQ(thread.PreparePlot(), 1);
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][0], 100.0);
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][1], 150.0);
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][2], 125.0);
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][3], 150.0); // no measurement: X 0 at ZStart + ZRange
    EXPECT_DOUBLE_EQ(thread.PlotX[0][2], 3.0);
    EXPECT_DOUBLE_EQ(thread.ProfileSlots[0][0].imag(), 50.0); // clamped value written back

    thread.RawPoints = true;
    // The slot now holds the clamped heights 50 and 0, so the profile has to be set again.
    // Unclamped, 60 gives 150 - 60 = 90 and -5 gives 155.
    ASSERT_TRUE(thread.SetComplexVector(profile, 0));
    thread.PreparePlot();
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][0], 90.0);
    EXPECT_DOUBLE_EQ(thread.PlotZ[0][1], 155.0);
}

TEST(DrawingThread2D, SlotsAndSlotCountStayWithinSixteen)
{
    TScannerDrawingThread2D thread(true);
    std::complex<double> profile[4096] = {};
    // Slots run from 0 to 15. A slot outside them is refused, while a slot count outside 1 to 16
    // is moved to the nearer limit.
    EXPECT_FALSE(thread.SetComplexVector(profile, 16));
    EXPECT_FALSE(thread.SetComplexVector(profile, -1));
    EXPECT_TRUE(thread.SetComplexVector(profile, 15));
    thread.SetSlotCount(40);
    EXPECT_EQ(thread.GetSlotCount(), 16);
    thread.SetSlotCount(0);
    EXPECT_EQ(thread.GetSlotCount(), 1);
    thread.SetSlotCount(3);
    EXPECT_EQ(thread.PreparePlot(), 3);
}

// A source may hand over its first profile before the thread first runs.
TEST(DrawingThread2D, AProfileSetBeforeTheStartIsDrawn)
{
    CountingChart chart;
    TScannerDrawingThread2D thread(true);
    thread.Chart = &chart;
    thread.ZStart = 100.0;
    thread.ZRange = 50.0;
    std::complex<double> profile[4096] = {};
    profile[0] = {1.0, 25.0};
    ASSERT_TRUE(thread.SetComplexVector(profile, 0));
    thread.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.Passes.load() > 0; }, 10000));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_DOUBLE_EQ(chart.LastFirstZ, 125.0);
}

TEST(DrawingThread2D, DrawsOnTheUiThreadAtItsPaceAndIdlesWhilePaused)
{
    CountingChart chart;
    TScannerDrawingThread2D thread(true);
    thread.Chart = &chart;
    thread.SetSlotCount(4);
    thread.Start();
    QTest::qWait(700); // about 11 passes of 60 ms plus drawing
    const int running = chart.Passes.load();
    EXPECT_GE(running, 4);
    // 700 / 60 is a little under 12, so more passes would mean that the pause between them is not
    // kept.
    EXPECT_LE(running, 12);
    EXPECT_EQ(chart.OffUiThread.load(), 0);
    EXPECT_EQ(chart.LastSlotCount, 4);

    thread.Paused = true;
    // Lets a pass already under way finish before the count is taken; otherwise it would look like
    // drawing while paused.
    QTest::qWait(150);
    const int paused = chart.Passes.load();
    QTest::qWait(400);
    EXPECT_EQ(chart.Passes.load(), paused);

    thread.Paused = false;
    QTest::qWait(300);
    EXPECT_GT(chart.Passes.load(), paused);

    // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 it gives
    // 16.
    const std::uint32_t start = platform::TickCountMs();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_LT(platform::TickCountMs() - start, 500u);
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "viewer/render/PointBudget.h"

namespace
{

// How often each vertex was drawn by one draw list, added to counts.
void AddDrawn(const PointBudget::DrawList &list, std::vector<int> &counts)
{
    const int vertices = static_cast<int>(counts.size());
    long long sum = 0;
    for (int phase : list.Phases) {
        ASSERT_GE(phase, 0);
        ASSERT_LT(phase, std::max(list.Stride, 1));
        for (int v = phase; v < vertices; v += list.Stride)
            ++counts[v];
        sum += PointBudget::PhaseVertices(vertices, list.Stride, phase);
    }
    EXPECT_EQ(sum, list.Points);
}

// Of `regions` equal stretches of the vertices, the widest run of stretches without a drawn vertex.
int WidestEmptyRun(const std::vector<int> &counts, int regions)
{
    int widest = 0, run = 0;
    const size_t size = counts.size();
    for (int r = 0; r < regions; ++r) {
        const size_t from = size * r / regions, to = size * (r + 1) / regions;
        const bool hit = std::any_of(counts.begin() + from, counts.begin() + to, [](int c) { return c > 0; });
        run = hit ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

class OrderTest : public ::testing::TestWithParam<int>
{
};

TEST_P(OrderTest, IsAPermutationWhosePrefixesSpreadEvenly)
{
    const int phases = GetParam();
    std::vector<int> order;
    PointBudget::BuildOrder(phases, order);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(phases);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(sorted, all);
    // Any prefix of k phases leaves no stretch of more than about 4 * phases / k phases undrawn, so
    // the density grows evenly while the picture refines.
    for (int k : {2, 3, 7, 16, 100, 333, phases / 2}) {
        if (k < 2 || k > phases)
            continue;
        std::vector<int> prefix(order.begin(), order.begin() + k);
        prefix.push_back(-1);
        prefix.push_back(phases);
        std::sort(prefix.begin(), prefix.end());
        int widestGap = 0;
        for (size_t i = 1; i < prefix.size(); ++i)
            widestGap = std::max(widestGap, prefix[i] - prefix[i - 1] - 1);
        EXPECT_LE(widestGap, 4 * phases / k + 1) << "prefix " << k;
    }
}
INSTANTIATE_TEST_SUITE_P(PhaseCounts, OrderTest, ::testing::Values(1, 2, 3, 5, 720, 1025, 65536));

struct CoverageCase {
    int records;
    int step;
    long long budget;
};

class CoverageTest : public ::testing::TestWithParam<CoverageCase>
{
};

// While the scene changes every frame draws at most the budget, as a sample of single points
// spread over the whole cloud (no stretch of the cloud left out, however it was stored); once
// still, the frames add the rest until every vertex of the stepped stream is drawn exactly once.
TEST_P(CoverageTest, MovingFramesSampleTheWholeCloudAndStillFramesRefineToEveryPointOnce)
{
    const CoverageCase c = GetParam();
    const int vertices = (c.records + c.step - 1) / c.step;
    PointBudget budget;
    double now = 0;
    for (int frame = 0; frame < 5; ++frame, now += 16) {
        budget.BeginFrame(c.records, c.step, true, now, c.budget);
        EXPECT_TRUE(budget.Restart());
        EXPECT_TRUE(budget.Moving());
        EXPECT_LE(budget.NewPhases().Points, std::max<long long>(c.budget, 1));
        std::vector<int> counts(vertices);
        AddDrawn(budget.NewPhases(), counts);
        if (budget.NewPhases().Points >= 1024) {
            EXPECT_EQ(WidestEmptyRun(counts, 1024), 0) << "a part of the cloud vanished while moving";
        }
    }

    std::vector<int> counts(vertices);
    AddDrawn(budget.NewPhases(), counts);
    int frames = 0;
    while (!budget.FullDetail() && frames < 10000) {
        now += 16;
        budget.BeginFrame(c.records, c.step, false, now, c.budget);
        EXPECT_FALSE(budget.Restart());
        if (budget.Moving()) {
            EXPECT_EQ(budget.NewPhases().Points, 0) << "refined before the view was still";
        }
        AddDrawn(budget.NewPhases(), counts);
        budget.EndFrame(30);
        ++frames;
    }
    ASSERT_TRUE(budget.FullDetail());
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int n) { return n == 1; }));
    // The whole cloud as drawn since the restart: one draw of every vertex.
    const PointBudget::DrawList &drawn = budget.DrawnPhases();
    EXPECT_EQ(drawn.Stride, 1);
    EXPECT_EQ(drawn.Phases, std::vector<int>{0});
    EXPECT_EQ(drawn.Points, vertices);
    // Nothing further to draw while the scene stays unchanged.
    budget.BeginFrame(c.records, c.step, false, now + 1000, c.budget);
    EXPECT_EQ(budget.NewPhases().Points, 0);
    EXPECT_FALSE(budget.Refining());
}
INSTANTIATE_TEST_SUITE_P(Clouds, CoverageTest,
                         ::testing::Values(CoverageCase{1, 1, 2000000},           // a single point
                                           CoverageCase{1000000, 1, 2000000},     // fits: all at once
                                           CoverageCase{1228817, 1, 150000},      // not a multiple of the stride
                                           CoverageCase{10000000, 1, 2000000},    //
                                           CoverageCase{10000000, 3, 500000},     // stepped
                                           CoverageCase{72000000, 1, 100000},     // the largest store
                                           CoverageCase{5 * 4096 + 1, 7, 1200})); // tiny budget

// A renderer whose frames cost a fixed 20 ms plus 0.1 microseconds per point: the moving frames
// settle at 25 frames/s with all the points that fit (200,000), the refining ones at 100 ms.
TEST(PointBudget, BudgetsSettleOnWhatTheRendererDrawsInTheFrameTime)
{
    const auto frameMs = [](long long points) { return 20.0 + points * 1e-4; };
    PointBudget budget;
    double now = 0;
    const int records = 50000000;
    long long points = 0;
    for (int i = 0; i < 30; ++i, now += 40) {
        budget.BeginFrame(records, 1, true, now, 2000000);
        points = budget.NewPhases().Points;
        budget.EndFrame(frameMs(points));
    }
    EXPECT_NEAR(frameMs(points), PointBudget::MovingFrameMs, 2.0);
    EXPECT_NEAR(static_cast<double>(budget.MovingPoints(2000000)), 200000, 10000);
    // A budget setting below what the renderer manages is still the limit.
    EXPECT_EQ(budget.MovingPoints(150000), 150000);

    now += PointBudget::StillMs;
    std::vector<double> refineFrames;
    while (!budget.FullDetail()) {
        budget.BeginFrame(records, 1, false, now += 100, 2000000);
        refineFrames.push_back(frameMs(budget.NewPhases().Points));
        budget.EndFrame(refineFrames.back());
    }
    ASSERT_GT(refineFrames.size(), 5u);
    // After the first estimate, the refining frames hold their goal within half a phase (the last
    // one takes the rest).
    for (size_t i = 3; i + 1 < refineFrames.size(); ++i)
        EXPECT_NEAR(refineFrames[i], PointBudget::RefineFrameMs, 12.0) << "refining frame " << i;
}

TEST(PointBudget, VerySlowFramesStopAtTheMinimum)
{
    PointBudget budget;
    for (int i = 0; i < 20; ++i) {
        budget.BeginFrame(50000000, 1, true, i * 16.0, 2000000);
        budget.EndFrame(100000);
    }
    EXPECT_EQ(budget.MovingPoints(2000000), PointBudget::MinimumFramePoints);
    EXPECT_EQ(budget.RefinePoints(), PointBudget::MinimumFramePoints);
}

TEST(PointBudget, ArrivingDataStartsOverAndStepChangesToo)
{
    const int budgetPoints = 20 * 4096;
    PointBudget budget;
    budget.BeginFrame(100 * 4096, 1, false, 0, budgetPoints);
    EXPECT_TRUE(budget.Restart()); // the first frame
    double now = 0;
    while (!budget.FullDetail())
        budget.BeginFrame(100 * 4096, 1, false, now += 50, budgetPoints);
    budget.BeginFrame(100 * 4096 + 10, 1, false, now += 16, budgetPoints); // a profile arrived
    EXPECT_TRUE(budget.Restart());
    EXPECT_FALSE(budget.FullDetail());
    EXPECT_LE(budget.NewPhases().Points, budgetPoints);
    budget.BeginFrame(100 * 4096 + 10, 2, false, now += 16, budgetPoints);
    EXPECT_TRUE(budget.Restart());
    budget.BeginFrame(100 * 4096 + 10, 2, false, now += 16, budgetPoints);
    EXPECT_FALSE(budget.Restart());
    budget.BeginFrame(0, 2, false, now += 16, budgetPoints); // erased
    EXPECT_TRUE(budget.Restart());
    EXPECT_EQ(budget.NewPhases().Points, 0);
    EXPECT_TRUE(budget.FullDetail());
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "viewer/render/PointBudget.h"

namespace
{

// How often each vertex was drawn by one draw list (its sample and its ranges), added to counts.
void AddDrawn(const PointBudget::DrawList &list, std::vector<int> &counts)
{
    const int vertices = static_cast<int>(counts.size());
    long long sum = 0;
    if (list.SampleStride > 0) {
        for (int v = 0; v < vertices; v += list.SampleStride)
            ++counts[v];
        EXPECT_EQ(list.SamplePoints, PointBudget::SampleVertices(vertices, list.SampleStride));
        sum += list.SamplePoints;
    }
    ASSERT_EQ(list.First.size(), list.Count.size());
    for (size_t i = 0; i < list.First.size(); ++i) {
        ASSERT_GT(list.Count[i], 0);
        ASSERT_GE(list.First[i], 0);
        ASSERT_LE(list.First[i] + list.Count[i], vertices);
        for (int v = list.First[i]; v < list.First[i] + list.Count[i]; ++v)
            ++counts[v];
        sum += list.Count[i];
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
    const int chunks = GetParam();
    std::vector<int> order;
    PointBudget::BuildOrder(chunks, order);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(chunks);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(sorted, all);
    // Any prefix of k chunks leaves no stretch of more than about 4 * chunks / k chunks undrawn, so
    // the picture fills in evenly while it refines.
    for (int k : {2, 3, 7, 16, 100, 333, chunks / 2}) {
        if (k < 2 || k > chunks)
            continue;
        std::vector<int> prefix(order.begin(), order.begin() + k);
        prefix.push_back(-1);
        prefix.push_back(chunks);
        std::sort(prefix.begin(), prefix.end());
        int widestGap = 0;
        for (size_t i = 1; i < prefix.size(); ++i)
            widestGap = std::max(widestGap, prefix[i] - prefix[i - 1] - 1);
        EXPECT_LE(widestGap, 4 * chunks / k + 1) << "prefix " << k;
    }
}
INSTANTIATE_TEST_SUITE_P(ChunkCounts, OrderTest, ::testing::Values(1, 2, 3, 5, 720, 1025, 32768));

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
// still, the frames add consecutive chunks until every vertex of the stepped stream is drawn.
TEST_P(CoverageTest, MovingFramesSampleTheWholeCloudAndStillFramesRefineToEveryPoint)
{
    const CoverageCase c = GetParam();
    const int vertices = (c.records + c.step - 1) / c.step;
    PointBudget budget;
    double now = 0;
    for (int frame = 0; frame < 5; ++frame, now += 16) {
        budget.BeginFrame(c.records, c.step, true, now, c.budget);
        EXPECT_TRUE(budget.Restart());
        EXPECT_TRUE(budget.Moving());
        EXPECT_LE(budget.NewParts().Points, std::max<long long>(c.budget, 1));
        EXPECT_TRUE(budget.NewParts().First.empty()) << "a moving frame draws consecutive stretches";
        std::vector<int> counts(vertices);
        AddDrawn(budget.NewParts(), counts);
        if (budget.NewParts().Points >= 1024) {
            EXPECT_EQ(WidestEmptyRun(counts, 1024), 0) << "a part of the cloud vanished while moving";
        }
    }

    std::vector<int> counts(vertices);
    AddDrawn(budget.NewParts(), counts);
    const int stride = budget.NewParts().SampleStride;
    int frames = 0;
    while (!budget.FullDetail() && frames < 10000) {
        now += 16;
        budget.BeginFrame(c.records, c.step, false, now, c.budget);
        EXPECT_FALSE(budget.Restart());
        if (budget.Moving()) {
            EXPECT_EQ(budget.NewParts().Points, 0) << "refined before the view was still";
        }
        AddDrawn(budget.NewParts(), counts);
        budget.EndFrame(30);
        ++frames;
    }
    ASSERT_TRUE(budget.FullDetail());
    // Every vertex drawn; the chunks draw each once, over the sample of the last restart.
    for (int v = 0; v < vertices; ++v)
        ASSERT_EQ(counts[v], frames == 0 || v % std::max(stride, 1) != 0 ? 1 : 2) << "vertex " << v;
    // The whole cloud as drawn since the restart: one range over every vertex.
    const PointBudget::DrawList &drawn = budget.DrawnParts();
    EXPECT_EQ(drawn.SampleStride, 0);
    EXPECT_EQ(drawn.First, std::vector<int>{0});
    EXPECT_EQ(drawn.Points, vertices);
    // Nothing further to draw while the scene stays unchanged.
    budget.BeginFrame(c.records, c.step, false, now + 1000, c.budget);
    EXPECT_EQ(budget.NewParts().Points, 0);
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
        points = budget.NewParts().Points;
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
        refineFrames.push_back(frameMs(budget.NewParts().Points));
        budget.EndFrame(refineFrames.back());
    }
    ASSERT_GT(refineFrames.size(), 5u);
    // After the first estimate, the refining frames hold their goal within half a chunk (the last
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
    EXPECT_LE(budget.NewParts().Points, budgetPoints);
    budget.BeginFrame(100 * 4096 + 10, 2, false, now += 16, budgetPoints);
    EXPECT_TRUE(budget.Restart());
    budget.BeginFrame(100 * 4096 + 10, 2, false, now += 16, budgetPoints);
    EXPECT_FALSE(budget.Restart());
    budget.BeginFrame(0, 2, false, now += 16, budgetPoints); // erased
    EXPECT_TRUE(budget.Restart());
    EXPECT_EQ(budget.NewParts().Points, 0);
    EXPECT_TRUE(budget.FullDetail());
}

} // namespace

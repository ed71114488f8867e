#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "viewer/render/PointBudget.h"

namespace
{

constexpr int Chunk = PointBudget::ChunkRecords;

// How often each vertex was drawn by one draw list, added to counts.
void AddDrawn(const PointBudget::DrawList &list, std::vector<int> &counts)
{
    ASSERT_EQ(list.First.size(), list.Count.size());
    long long sum = 0;
    for (size_t i = 0; i < list.First.size(); ++i) {
        ASSERT_GT(list.Count[i], 0);
        ASSERT_GE(list.First[i], 0);
        ASSERT_LE(list.First[i] + list.Count[i], static_cast<int>(counts.size()));
        for (int v = list.First[i]; v < list.First[i] + list.Count[i]; ++v)
            ++counts[v];
        sum += list.Count[i];
    }
    EXPECT_EQ(sum, list.Points);
}

// Regions of equal size over the vertices that hold at least one drawn vertex.
int RegionsHit(const std::vector<int> &counts, int regions)
{
    int hit = 0;
    const size_t size = counts.size();
    for (int r = 0; r < regions; ++r) {
        const size_t from = size * r / regions, to = size * (r + 1) / regions;
        hit += std::any_of(counts.begin() + from, counts.begin() + to, [](int c) { return c > 0; }) ? 1 : 0;
    }
    return hit;
}

class OrderTest : public ::testing::TestWithParam<int>
{
};

TEST_P(OrderTest, IsAPermutationWhosePrefixesSpreadOverTheWholeCloud)
{
    const int chunks = GetParam();
    std::vector<int> order;
    PointBudget::BuildOrder(chunks, order);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(chunks);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(sorted, all);
    // Any prefix of k chunks leaves no stretch of more than about 4 * chunks / k chunks empty.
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
INSTANTIATE_TEST_SUITE_P(ChunkCounts, OrderTest, ::testing::Values(1, 2, 3, 5, 1000, 1025, 17579));

struct CoverageCase {
    int records;
    int step;
    long long budget;
};

class CoverageTest : public ::testing::TestWithParam<CoverageCase>
{
};

// While the scene changes every frame draws at most the budget, spread over the whole cloud; once
// still, the frames add the rest until every vertex of the stepped stream is drawn exactly once.
TEST_P(CoverageTest, MovingStaysInBudgetAndStillRefinesToEveryPointOnce)
{
    const CoverageCase c = GetParam();
    const int vertices = (c.records + c.step - 1) / c.step;
    PointBudget budget;
    double now = 0;
    for (int frame = 0; frame < 5; ++frame, now += 16) {
        budget.BeginFrame(c.records, c.step, true, now, c.budget);
        EXPECT_TRUE(budget.Restart());
        EXPECT_TRUE(budget.Moving());
        EXPECT_LE(budget.NewRanges().Points, std::max<long long>(c.budget, 0));
        std::vector<int> counts(vertices);
        AddDrawn(budget.NewRanges(), counts);
        if (budget.DrawnChunks() >= 16) {
            EXPECT_EQ(RegionsHit(counts, 8), 8) << "a part of the cloud vanished while moving";
        }
        budget.EndFrame(30);
    }

    std::vector<int> counts(vertices);
    AddDrawn(budget.NewRanges(), counts);
    int frames = 0;
    while (!budget.FullDetail() && frames < 10000) {
        now += 16;
        budget.BeginFrame(c.records, c.step, false, now, c.budget);
        EXPECT_FALSE(budget.Restart());
        if (budget.Moving()) {
            EXPECT_EQ(budget.NewRanges().Points, 0) << "refined before the view was still";
        }
        AddDrawn(budget.NewRanges(), counts);
        budget.EndFrame(30);
        ++frames;
    }
    ASSERT_TRUE(budget.FullDetail());
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int n) { return n == 1; }));
    // The whole cloud as drawn since the restart: one range over every vertex.
    const PointBudget::DrawList &drawn = budget.DrawnRanges();
    ASSERT_EQ(drawn.First.size(), 1u);
    EXPECT_EQ(drawn.First[0], 0);
    EXPECT_EQ(drawn.Count[0], vertices);
    // Nothing further to draw while the scene stays unchanged.
    budget.BeginFrame(c.records, c.step, false, now + 1000, c.budget);
    EXPECT_EQ(budget.NewRanges().Points, 0);
}
INSTANTIATE_TEST_SUITE_P(Clouds, CoverageTest,
                         ::testing::Values(CoverageCase{1, 1, 2000000},                  // a single point
                                           CoverageCase{1000000, 1, 2000000},            // fits: all at once
                                           CoverageCase{3 * Chunk * 100 + 17, 1, 150000}, // partial last chunk
                                           CoverageCase{10000000, 1, 2000000}, CoverageCase{10000000, 3, 500000},
                                           CoverageCase{5 * Chunk + 1, 7, 1200})); // two stepped chunks per frame

TEST(PointBudget, SlowFramesLowerTheMovingBudgetWithinItsLimits)
{
    PointBudget budget;
    EXPECT_EQ(budget.MovingPoints(2000000), 2000000);
    budget.BeginFrame(50000000, 1, true, 0, 2000000);
    const long long drawn = budget.NewRanges().Points;
    EXPECT_LE(drawn, 2000000);
    EXPECT_GT(drawn, 2000000 - Chunk);
    budget.EndFrame(200); // about 10,000 points per ms: 40 ms hold about 400,000 points
    EXPECT_NEAR(static_cast<double>(budget.MovingPoints(2000000)), drawn / 200.0 * 40, 1);
    budget.BeginFrame(50000000, 1, true, 16, 2000000);
    EXPECT_LE(budget.NewRanges().Points, drawn / 5);
    EXPECT_GT(budget.NewRanges().Points, drawn / 5 - Chunk);
    // A setting below what the machine manages is still the limit; very slow frames stop at the minimum.
    EXPECT_EQ(budget.MovingPoints(300000), 300000);
    for (int i = 0; i < 20; ++i) {
        budget.BeginFrame(50000000, 1, true, 32.0 + i, 2000000);
        budget.EndFrame(100000);
    }
    EXPECT_EQ(budget.MovingPoints(2000000), PointBudget::MinimumFramePoints);
}

// A frame's fixed cost does not count as point cost: the moving budget fills what is left of the
// frame time, and refinement still adds at least as much point time as the fixed cost.
TEST(PointBudget, FixedFrameCostIsKeptApartFromThePointCost)
{
    PointBudget budget;
    budget.BeginFrame(0, 1, true, 0, 2000000);
    budget.EndFrame(30); // an empty frame: 30 ms fixed cost
    budget.BeginFrame(1000 * Chunk, 1, true, 16, 2000000);
    const long long drawn = budget.NewRanges().Points;
    budget.EndFrame(30 + drawn * 1e-4); // 0.1 microseconds per point
    EXPECT_NEAR(static_cast<double>(budget.MovingPoints(2000000)), 100000, 10);
    EXPECT_NEAR(static_cast<double>(budget.RefinePoints(2000000)), 700000, 10);
    // Fixed cost above the refining frame time: refinement still draws 150 ms of points per frame.
    for (int i = 0; i < 40; ++i) {
        budget.BeginFrame(1000 * Chunk, 1, false, 100, 2000000);
        budget.EndFrame(150);
    }
    EXPECT_NEAR(static_cast<double>(budget.RefinePoints(2000000)), 1500000, 20000);
    EXPECT_EQ(budget.MovingPoints(2000000), PointBudget::MinimumFramePoints);
}

TEST(PointBudget, ArrivingDataStartsOverAndStepChangesToo)
{
    PointBudget budget;
    budget.BeginFrame(100 * Chunk, 1, false, 0, 20 * Chunk);
    EXPECT_TRUE(budget.Restart()); // the first frame
    double now = 0;
    while (!budget.FullDetail())
        budget.BeginFrame(100 * Chunk, 1, false, now += 50, 20 * Chunk);
    budget.BeginFrame(100 * Chunk + 10, 1, false, now += 16, 20 * Chunk); // a profile arrived
    EXPECT_TRUE(budget.Restart());
    EXPECT_FALSE(budget.FullDetail());
    EXPECT_LE(budget.NewRanges().Points, 20 * Chunk);
    budget.BeginFrame(100 * Chunk + 10, 2, false, now += 16, 20 * Chunk);
    EXPECT_TRUE(budget.Restart());
    budget.BeginFrame(100 * Chunk + 10, 2, false, now += 16, 20 * Chunk);
    EXPECT_FALSE(budget.Restart());
    budget.BeginFrame(0, 2, false, now += 16, 20 * Chunk); // erased
    EXPECT_TRUE(budget.Restart());
    EXPECT_EQ(budget.NewRanges().Points, 0);
    EXPECT_TRUE(budget.FullDetail());
}

} // namespace

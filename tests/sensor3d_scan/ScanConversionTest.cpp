/*
 * Exercises the conversion of scan grids into point records, in a plain form that writes one
 * record per valid point and a surface form that writes four records per cell. Typically a test
 * builds a TestGrid, tilts it or punches holes in it, runs it through Convert into a CData3D store
 * and reads the records back; others call the grid helpers directly. For the surface, a slow
 * cell-by-cell rebuild from those same helpers gives the expected records, which are compared byte
 * for byte.
 */
#include "GridBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace sensor3d::scan;

namespace
{

// Keeps the last height range and counts the change notices, so a test can check both that a
// conversion reports once and that a refused grid reports nothing.
struct RecordingView : IScanViewTarget {
    double heightRange = 0;
    int dataChanged = 0;
    void SetHeightRange(double range) override { heightRange = range; }
    void SetDataChanged() override { ++dataChanged; }
};

// Converts without a view. The record's y is e minus the distance, so the default grid at 250 with
// the default e of 300 gives y = 50.
ConversionResult Convert(const TestGrid &grid, ConversionForm form, CData3D &store, double e = 300.0, int threads = 1)
{
    return WriteScanIntoStore(grid.View(), e, form, store, nullptr, threads);
}

} // namespace

TEST(PlainConversion, EveryPointInvalidEmptiesTheStore)
{
    TestGrid grid(8, 4);
    for (auto &p : grid.points)
        p[2] = -1.0;
    CData3D store(1000);
    // A stale count shows that the conversion really sets it to zero; a new store could hide a
    // missing reset.
    store.set_amount_of_points(123);
    const auto result = Convert(grid, ConversionForm::Plain, store);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(store.amount_of_points, 0);
}

struct IntensityCase {
    std::uint16_t raw;
    int stored;
};
class IntensityMapping : public testing::TestWithParam<IntensityCase>
{
};

TEST_P(IntensityMapping, DividesBy257RoundingDown)
{
    for (auto form : {ConversionForm::Plain, ConversionForm::Surface}) {
        TestGrid grid(6, 6, 250.0, GetParam().raw);
        CData3D store(1000);
        ASSERT_TRUE(Convert(grid, form, store).ok);
        // With an empty store the loop below would pass without checking anything.
        ASSERT_GT(store.amount_of_points, 0);
        for (int i = 0; i < store.amount_of_points; ++i)
            EXPECT_EQ(store.points[i].intensity, GetParam().stored);
    }
}
// 65535 / 257 is exactly 255, so the full 16-bit range maps onto 0 to 255. The pair 256 and 257
// gives 0 and 1, which tells rounding down from rounding to nearest.
INSTANTIATE_TEST_SUITE_P(Table, IntensityMapping,
                         testing::Values(IntensityCase{65535, 255}, IntensityCase{257, 1}, IntensityCase{256, 0},
                                         IntensityCase{0, 0}, IntensityCase{514, 2}));

TEST(PlainConversion, MapsAxesAndKeepsGridOrderOfValidPoints)
{
    TestGrid grid(3, 2);
    // Three different values, all exact as floats, so that a swap of axes would show in the
    // record.
    grid.At(1, 0) = {12.5, -7.25, 250.0};
    grid.Invalidate(2, 0);
    grid.Invalidate(0, 1);
    CData3D store(100);
    RecordingView view;
    const auto result = WriteScanIntoStore(grid.View(), 300.0, ConversionForm::Plain, store, &view, 1);
    ASSERT_TRUE(result.ok);
    // Six points less two holes leave (0, 0), (1, 0), (1, 1) and (2, 1), in that order.
    ASSERT_EQ(store.amount_of_points, 4);
    const PointRecord &r = store.points[1];
    EXPECT_FLOAT_EQ(r.x, 12.5f);
    EXPECT_FLOAT_EQ(r.y, 50.0f); // E 300 - distance 250
    // The grid's y becomes the record's z, because the record's y holds the height.
    EXPECT_FLOAT_EQ(r.z, -7.25f);
    EXPECT_FLOAT_EQ(store.points[2].x, 1.0f); // (1, 1): (2, 0) and (0, 1) were skipped
    EXPECT_FLOAT_EQ(store.points[2].z, 1.0f);
    EXPECT_EQ(store.amount_of_indexes, 0);
    EXPECT_FALSE(store.surface_generated);
    EXPECT_EQ(view.heightRange, 300.0);
    EXPECT_EQ(view.dataChanged, 1);
}

TEST(PlainConversion, AfterASurfaceScanThePlainScanHasNoNormals)
{
    TestGrid grid(6, 6);
    CData3D store(1000);
    ASSERT_TRUE(Convert(grid, ConversionForm::Surface, store).ok);
    // The surface must leave a non-zero normal here, or the zeros checked after the plain scan
    // would not prove that old normals are cleared.
    ASSERT_NE(store.points[0].ny, 0.0f);
    ASSERT_TRUE(Convert(grid, ConversionForm::Plain, store).ok);
    for (int i = 0; i < store.amount_of_points; ++i)
        EXPECT_TRUE(store.points[i].nx == 0.0f && store.points[i].ny == 0.0f && store.points[i].nz == 0.0f) << i;
}

TEST(PlainConversion, StopsWritingAtTheStoreCapacity)
{
    TestGrid grid(10, 3);
    CData3D store(16);
    const auto result = Convert(grid, ConversionForm::Plain, store, 300.0, 1);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.truncated);
    // The result counts all 30 valid points, while the store keeps only the 16 that fit.
    EXPECT_EQ(result.converted, 30);
    EXPECT_EQ(store.amount_of_points, 16);
    EXPECT_FLOAT_EQ(store.points[15].x, 5.0f); // the 16th point is (5, 1)
}

TEST(Conversion, RefusesGridsWithoutDataOrLargerThanTheBuffers)
{
    CData3D store(100);
    store.set_amount_of_points(7);
    TestGrid grid(4, 4);
    // In turn: no points, zero width, negative height, and 9000 * 9000 = 81 million points. The
    // last must be refused on its size alone, before a point is read, since the buffers behind it
    // hold only 16.
    const ScanGrid cases[] = {
        ScanGrid(nullptr, grid.intensities.data(), 4, 4),
        ScanGrid(reinterpret_cast<const double(*)[3]>(grid.points.data()), grid.intensities.data(), 0, 4),
        ScanGrid(reinterpret_cast<const double(*)[3]>(grid.points.data()), grid.intensities.data(), 4, -1),
        ScanGrid(reinterpret_cast<const double(*)[3]>(grid.points.data()), grid.intensities.data(), 9000, 9000),
    };
    for (const auto &bad : cases) {
        RecordingView view;
        const auto result = WriteScanIntoStore(bad, 300.0, ConversionForm::Surface, store, &view);
        EXPECT_FALSE(result.ok);
        EXPECT_STRNE(result.error, "");
        // The 7 set above must survive: a refused grid leaves the previous scan in the store.
        EXPECT_EQ(store.amount_of_points, 7);
        EXPECT_EQ(view.dataChanged, 0);
    }
}

TEST(Conversion, InitialisesAStoreWithoutRecordsLargeEnoughForTheSurface)
{
    TestGrid grid(40, 30);
    CData3D store(10);
    // Drops the records, so the conversion has to allocate them itself. The 10 asked for above
    // would not do: 39 * 29 cells need 4524 records. A store that still has its records keeps its
    // capacity and truncates instead, as StopsAtTheCapacityOnWholeCells shows.
    store.clean_up();
    ASSERT_TRUE(store.must_be_inited());
    const auto result = Convert(grid, ConversionForm::Surface, store);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(store.amount_of_points, 4 * 39 * 29);
}

struct SmallGrid {
    int width, height;
};
class SurfaceOfSmallGrid : public testing::TestWithParam<SmallGrid>
{
};

TEST_P(SurfaceOfSmallGrid, WritesNoRecordBelowSixBySix)
{
    TestGrid grid(GetParam().width, GetParam().height);
    CData3D store(1000);
    ASSERT_TRUE(Convert(grid, ConversionForm::Surface, store).ok);
    EXPECT_EQ(store.amount_of_points, 0);
    // The flag is set even without records, so it tells which form ran last and not whether there
    // is anything to draw.
    EXPECT_TRUE(store.surface_generated);
}
// Each size is below six in at least one direction. A cell's normal needs grid points five columns
// and five rows away: at width 5 the cells have x = 0 to 3, so x + 5 is past the end and x - 5 is
// negative.
INSTANTIATE_TEST_SUITE_P(Table, SurfaceOfSmallGrid,
                         testing::Values(SmallGrid{1, 1}, SmallGrid{2, 2}, SmallGrid{5, 6}, SmallGrid{6, 5},
                                         SmallGrid{5, 40}, SmallGrid{40, 5}));

TEST(SurfaceConversion, SixBySixGivesOneCellWithTheNormalStoredXZY)
{
    // Tilted plane: distance = 200 + 0.5 x + 0.25 y, so every triangle's normal is (-0.5, -0.25, 1)
    // scaled to unit length.
    TestGrid grid(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            grid.At(x, y)[2] = 200.0 + 0.5 * x + 0.25 * y;
    // Index 1 is point (1, 0). Its raw value is stored as 9 while the other corners get 1000 / 257
    // = 3, so a wrong corner order would also show in the intensities.
    grid.intensities[1] = 257 * 9; // B
    CData3D store(1000);
    ASSERT_TRUE(Convert(grid, ConversionForm::Surface, store).ok);
    // Of the 25 cells only (0, 0) has a normal: x + 5 stays inside the six columns only for x = 0,
    // x - 5 is negative for cell columns 0 to 4, and the same holds for the rows.
    ASSERT_EQ(store.amount_of_points, 4);
    EXPECT_TRUE(store.surface_generated);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; // A, B, C, D
    const float length = std::sqrt(0.25f + 0.0625f + 1.0f);
    for (int i = 0; i < 4; ++i) {
        const PointRecord &r = store.points[i];
        EXPECT_FLOAT_EQ(r.x, corners[i][0]);
        EXPECT_FLOAT_EQ(r.z, corners[i][1]);
        EXPECT_FLOAT_EQ(r.y, 300.0f - (200.0f + 0.5f * corners[i][0] + 0.25f * corners[i][1]));
        // The length is the square root of 1.3125, about 1.1456, so the record's normal is about
        // (-0.436, 0.873, -0.218), with the distance component in the middle.
        EXPECT_NEAR(r.nx, -0.5f / length, 1e-6);
        EXPECT_NEAR(r.ny, 1.0f / length, 1e-6);
        EXPECT_NEAR(r.nz, -0.25f / length, 1e-6);
        EXPECT_EQ(r.intensity, i == 1 ? 9 : 1000 / 257);
    }
}

TEST(SurfaceConversion, CellWhoseTrianglesAllTouchInvalidPointsIsSkipped)
{
    TestGrid grid(6, 6);
    grid.Invalidate(5, 0); // a corner of both triangles that fit, not of the cell
    CData3D store(1000);
    ASSERT_TRUE(Convert(grid, ConversionForm::Surface, store).ok);
    // All four corners of the cell are valid, so it is dropped only because no triangle is left to
    // give a normal.
    EXPECT_EQ(store.amount_of_points, 0);
}

struct HoleCase {
    int nearestValidRight; // columns from the hole to the first valid point on its right
    bool filled;
};
class HoleFilling : public testing::TestWithParam<HoleCase>
{
};

TEST_P(HoleFilling, ReplacementComesFromAtMostFourteenColumnsAway)
{
    // A run of holes starting at (10, 10); the point below the first hole and the first valid
    // point after the run carry marked values.
    TestGrid grid(50, 30);
    const int hx = 10, hy = 10, gap = GetParam().nearestValidRight;
    for (int x = hx; x < hx + gap; ++x)
        grid.Invalidate(x, hy);
    grid.At(hx + gap, hy) = {99.0, 42.0, 260.0};
    // The intensity index follows the same row-by-row layout as the points, here with a width of
    // 50.
    grid.intensities[hy * 50 + hx + gap] = 3000;
    grid.At(hx, hy + 1) = {7.0, 77.0, 240.0};
    grid.intensities[(hy + 1) * 50 + hx] = 1000;

    // The point starts as a hole and the intensity at 5, so the failing cases can check that
    // neither was changed into something usable.
    GridPoint point{0.0f, 0.0f, InvalidDistance};
    int intensity = 5;
    grid.View().fill_point(hx, hy, point, intensity);
    if (GetParam().filled) {
        EXPECT_FLOAT_EQ(point.x, 7.0f);  // from the point below
        EXPECT_FLOAT_EQ(point.y, 42.0f); // from the point on the right
        // Distance and intensity are the means of the two neighbours: (240 + 260) / 2 = 250 and
        // (1000 + 3000) / 2 = 2000.
        EXPECT_FLOAT_EQ(point.z, 250.0f);
        EXPECT_EQ(intensity, 2000);
    } else {
        EXPECT_FALSE(IsValid(point));
        EXPECT_EQ(intensity, 5);
    }

    // The surface uses the replacement as a corner only when it was found.
    CData3D store(100000);
    ASSERT_TRUE(Convert(grid, ConversionForm::Surface, store).ok);
    bool replacementUsed = false;
    for (int i = 0; i < store.amount_of_points; ++i) {
        const PointRecord &r = store.points[i];
        // The replacement (7, 42, 250) is stored as x = 7, y = 300 - 250 = 50, z = 42. No original
        // point matches it, since the one below has z = 77 and the one on the right x = 99.
        replacementUsed |= r.x == 7.0f && r.z == 42.0f && r.y == 50.0f && r.intensity == 2000 / 257;
    }
    EXPECT_EQ(replacementUsed, GetParam().filled);
}
// 14 and 15 lie on either side of the search limit.
INSTANTIATE_TEST_SUITE_P(Table, HoleFilling,
                         testing::Values(HoleCase{1, true}, HoleCase{14, true}, HoleCase{15, false},
                                         HoleCase{20, false}));

TEST(FillPoint, OnlyTheFirstValidRightNeighbourIsTriedAndNeedsAPointBelow)
{
    TestGrid grid(20, 20);
    // The whole column is emptied, so looking further down than one row would not find a point
    // either.
    for (int y = 1; y < 20; ++y)
        grid.Invalidate(0, y); // nothing below the hole
    grid.Invalidate(0, 0);
    GridPoint point{1.0f, 2.0f, InvalidDistance};
    int intensity = 9;
    // The right neighbour (1, 0) is valid, so the fill fails only for want of a point below, and
    // point and intensity must stay as they were.
    grid.View().fill_point(0, 0, point, intensity);
    EXPECT_FALSE(IsValid(point));
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_EQ(intensity, 9);
}

TEST(GetValueFromMatrix, OutsideTheGridGivesTheInvalidMarkerAndKeepsTheIntensity)
{
    TestGrid grid(4, 3);
    const ScanGrid view = grid.View();
    // Valid positions are x = 0 to 3 and y = 0 to 2. The first four pairs each step just over one
    // edge, and the last is outside in both directions.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-5, 100}}) {
        // The point starts out valid, so the marker must actually be written, while the intensity
        // must be left alone.
        GridPoint point{5.0f, 5.0f, 5.0f};
        int intensity = 77;
        view.get_value_from_matrix(x, y, point, intensity);
        EXPECT_EQ(point.x, 0.0f);
        EXPECT_EQ(point.z, InvalidDistance);
        EXPECT_EQ(intensity, 77);
    }
}

TEST(GetNormal, DegenerateTriangleGivesTheZeroVector)
{
    // The points lie on one line, so the cross product is zero and has no direction. Scaling it to
    // unit length without a special case would divide zero by zero.
    const GridPoint a{1, 1, 1}, b{2, 2, 2}, c{3, 3, 3};
    const GridPoint n = GetNormal(a, b, c);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

namespace
{
// A bumpy surface with scattered holes and a few holes wider than the fill search.
TestGrid RandomGrid(int w, int h, unsigned seed)
{
    TestGrid grid(w, h);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A braced list is evaluated from left to right, so the noise is drawn in a fixed
            // order and a seed gives the same grid on each run of a build.
            grid.At(x, y) = {x * 0.1 + noise(random), y * 0.1 + noise(random), 250.0 + noise(random)};
            grid.intensities[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(random());
            // About 8 of 100 points become holes.
            if (percent(random) < 8)
                grid.Invalidate(x, y);
        }
    // Up to thirty holes side by side, in columns 10 to 39. From column 10 the next valid point is
    // at least 30 columns away, beyond the fill search, while holes near the right end may still
    // be filled.
    for (int x = 10; x < 40 && x < w; ++x)
        grid.Invalidate(x, h / 2);
    return grid;
}
} // namespace

TEST(Conversion, ThreadCountDoesNotChangeTheResult)
{
    const TestGrid grid = RandomGrid(301, 257, 7);
    for (auto form : {ConversionForm::Plain, ConversionForm::Surface}) {
        // Room for either form without truncation: at most 301 * 257 = 77357 plain records or 4 *
        // 300 * 256 = 307200 surface records.
        CData3D single(400000), parallel(400000);
        ASSERT_TRUE(Convert(grid, form, single, 300.0, 1).ok);
        ASSERT_TRUE(Convert(grid, form, parallel, 300.0, 4).ok);
        ASSERT_EQ(single.amount_of_points, parallel.amount_of_points);
        ASSERT_GT(single.amount_of_points, 1000);
        // Comparing bytes checks the order of the records too, so the threads' parts must join up
        // exactly as in a single pass.
        EXPECT_EQ(0, std::memcmp(single.points, parallel.points, sizeof(PointRecord) * single.amount_of_points));
    }
}

namespace
{
// Reference: the grid functions called cell by cell, as the surface form is defined.
std::vector<PointRecord> ReferenceSurface(const TestGrid &grid)
{
    const ScanGrid view = grid.View();
    std::vector<PointRecord> expected;
    for (int y = 0; y + 1 < grid.height; ++y)
        for (int x = 0; x + 1 < grid.width; ++x) {
            GridPoint p[4];
            int in[4] = {};
            // Corner order A, B, C, D around the cell, which is also the order of its records.
            const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int i = 0; i < 4; ++i)
                view.get_value_from_matrix(x + offsets[i][0], y + offsets[i][1], p[i], in[i]);
            // Holes are filled in the order A, D, B, C, each only if the earlier corners are
            // valid. One corner left invalid drops the whole cell, so skipping the later fills
            // saves work without changing the result.
            if (!IsValid(p[0]))
                view.fill_point(x, y, p[0], in[0]);
            if (IsValid(p[0]) && !IsValid(p[3]))
                view.fill_point(x, y + 1, p[3], in[3]);
            if (IsValid(p[0]) && IsValid(p[3]) && !IsValid(p[1]))
                view.fill_point(x + 1, y, p[1], in[1]);
            if (IsValid(p[0]) && IsValid(p[3]) && IsValid(p[1]) && !IsValid(p[2]))
                view.fill_point(x + 1, y + 1, p[2], in[2]);
            if (!IsValid(p[0]) || !IsValid(p[1]) || !IsValid(p[2]) || !IsValid(p[3]))
                continue;
            GridPoint n;
            // No usable triangle at reach 5 means no normal, and the cell is left out even with
            // four good corners.
            if (!view.get_normal_average_of_neighboars(x, y, 5, n))
                continue;
            for (int i = 0; i < 4; ++i) {
                PointRecord r{};
                // The 300.0 must equal the height ExpectReferenceSurface passes to Convert, or
                // each y would differ.
                FillRecordPosition(r, p[i], in[i], 300.0);
                // All four corners share the cell's one normal, with its y and z swapped like
                // those of the position.
                r.nx = n.x, r.ny = n.z, r.nz = n.y;
                expected.push_back(r);
            }
        }
    return expected;
}

// Returns the number of records.
std::size_t ExpectReferenceSurface(const TestGrid &grid, int threads)
{
    const std::vector<PointRecord> expected = ReferenceSurface(grid);
    // The spare records let surplus output show up as a wrong count instead of being cut off at
    // the capacity.
    CData3D store(static_cast<int>(expected.size()) + 1000);
    // The reference records start zeroed, so the store must as well, or bytes that the conversion
    // does not write could differ.
    std::memset(store.points, 0, sizeof(PointRecord) * store.capacity());
    EXPECT_TRUE(Convert(grid, ConversionForm::Surface, store, 300.0, threads).ok);
    EXPECT_EQ(store.amount_of_points, static_cast<int>(expected.size()));
    // With unequal counts the comparison could read past the end of the shorter array.
    if (store.amount_of_points == static_cast<int>(expected.size())) {
        EXPECT_EQ(0, std::memcmp(store.points, expected.data(), sizeof(PointRecord) * expected.size()));
    }
    return expected.size();
}
} // namespace

TEST(SurfaceConversion, MatchesTheCellByCellDefinition)
{
    // The lower bounds guard against an empty reference agreeing with an empty store. The second
    // grid also spreads the rows over four threads.
    EXPECT_GT(ExpectReferenceSurface(RandomGrid(97, 61, 11), 1), 1000u);
    EXPECT_GT(ExpectReferenceSurface(RandomGrid(301, 257, 5), 4), 10000u);
}

TEST(SurfaceConversion, StopsAtTheCapacityOnWholeCells)
{
    TestGrid grid(12, 12);
    CData3D store(10);
    const auto result = Convert(grid, ConversionForm::Surface, store, 300.0, 2);
    EXPECT_TRUE(result.truncated);
    // Ten records hold two whole cells of four; the last two stay unused, because part of a cell
    // would be no surface. The result below still counts all 121 cells.
    EXPECT_EQ(store.amount_of_points, 8);
    EXPECT_EQ(result.converted, 4 * 11 * 11);
}

TEST(SurfaceConversion, VeryLongRowsGiveTheSameSurface)
{
    // Wider than the row scratch: converted cell by cell, with the same records. Only cell rows 0, 1
    // and 5 of 7 rows have a triangle of the normal neighbourhood inside the grid.
    TestGrid grid = RandomGrid(70000, 7, 3);
    // Three cell rows of 69999 cells give at most 839988 records before holes are taken out, well
    // above this bound.
    EXPECT_GT(ExpectReferenceSurface(grid, 2), 100000u);
}

// A grid point that is not finite as a float becomes a hole, so the conversion leaves it out.
TEST(ScanGridPoints, NotFiniteAsFloatBecomeHoles)
{
    // 1e300 and -1e39 are finite as doubles but beyond the float range of about 3.4e38, so they
    // must be caught like the NaN and the infinity. The first and last points are good and must
    // stay.
    double points[6][3] = {{1, 2, 3}, {std::nan(""), 2, 3}, {1, HUGE_VAL, 3}, {1, 2, 1e300}, {-1e39, 0, 5}, {4, 5, 6}};
    MarkNonFinitePointsAsHoles(points, 6);
    EXPECT_EQ(points[0][2], 3.0);
    EXPECT_EQ(points[5][2], 6.0);
    for (int i = 1; i <= 4; ++i) {
        // The coordinates are cleared along with the distance, so no NaN or infinity is left in a
        // hole.
        EXPECT_EQ(points[i][0], 0.0) << i;
        EXPECT_EQ(points[i][2], InvalidDistance) << i;
    }
}

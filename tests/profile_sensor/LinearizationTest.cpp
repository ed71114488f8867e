// Linearization and the measuring-range trapezoid with small test tables.
#include "profile_sensor/Linearization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A table of f(u, v) = a + b u + c v + d u v on the given knots, in the record's layout.
struct TestTable {
    // rows holds addresses inside cells, so cells must not be resized once the constructor has
    // filled it.
    std::vector<double> knotsU, knotsV, cells;
    std::vector<const double *> rows;

    TestTable(std::vector<double> ku, std::vector<double> kv, double a, double b, double c, double d)
        : knotsU(std::move(ku)), knotsV(std::move(kv))
    {
        const int nu = Nu(), nv = Nv();
        // One cell of 4 x 4 coefficients per knot, the last knots included. No interval begins at
        // a last knot, so those cells stay zero and only keep the layout regular.
        cells.assign(static_cast<std::size_t>(nu + 1) * (nv + 1) * 16, 0.0);
        for (int i = 0; i <= nu; ++i)
            for (int j = 0; j <= nv; ++j) {
                double *cell = &cells[(static_cast<std::size_t>(i) * (nv + 1) + j) * 16];
                if (i == nu || j == nv)
                    continue;
                // The function is rewritten around the lower corner of the interval, since a cell
                // is evaluated with du = u - u0 and dv = v - v0. For TableX at u0 = 25, v0 = 20
                // the constant is -10 + 5 - 2 + 1 = -6, the same as (25 - 50) * 0.24.
                const double u0 = knotsU[i], v0 = knotsV[j];
                cell[0] = a + b * u0 + c * v0 + d * u0 * v0; // c[0][0]
                cell[1 * 4 + 0] = b + d * v0;                // c[1][0]: du
                cell[0 * 4 + 1] = c + d * u0;                // c[0][1]: dv
                cell[1 * 4 + 1] = d;                         // c[1][1]: du dv
            }
        for (int i = 0; i <= nu; ++i)
            rows.push_back(&cells[static_cast<std::size_t>(i) * (nv + 1) * 16]);
    }
    int Nu() const { return static_cast<int>(knotsU.size()) - 1; }
    int Nv() const { return static_cast<int>(knotsV.size()) - 1; }
    // The matrix only borrows the pointers, so the table has to outlive every record filled from
    // it; the shared tables below are therefore global.
    void Into(TLinMatrix &matrix) const
    {
        matrix.Present = 1;
        matrix.Nu = Nu();
        matrix.Nv = Nv();
        matrix.KnotsU = knotsU.data();
        matrix.KnotsV = knotsV.data();
        matrix.Rows = rows.data();
        matrix.Coefficients = cells.data();
    }
};

// Matrix of 101 columns and 61 rows: x = (u - 50) * (0.2 + 0.002 v) mm, z = 100 + 2 v mm.
const TestTable TableX({0, 25, 50, 75, 100}, {0, 20, 40, 60}, -10, 0.2, -0.1, 0.002);
const TestTable TableZ({0, 25, 50, 75, 100}, {0, 20, 40, 60}, 100, 0, 2, 0);

// The default widths grow from 20 to 44 over a depth of 120, so the half width is 10 + 0.1 *
// depth. The matrix size matches the last knots, 100 and 60.
TLinDat MakeRecord(float xAtStart = 20, float xAtEnd = 44)
{
    TLinDat record{};
    TableX.Into(record.X);
    TableZ.Into(record.Z);
    record.RangeValid = 1;
    record.ZStart = 100;
    record.ZRange = 120;
    record.XRangeAtStart = xAtStart;
    record.XRangeAtEnd = xAtEnd;
    record.MatrixWidth = 101;
    record.MatrixHeight = 61;
    return record;
}

// The closed form of TableX, computed without the table so that an error in the cells cannot
// cancel out.
double ExpectedX(double u, double v)
{
    return (u - 50) * (0.2 + 0.002 * v);
}

// result is 0 for a position inside the knots and 1 for one outside.
struct PositionCase {
    double column, row;
    int result;
};

class LinearizePositions : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P(LinearizePositions, InsideEvaluatesOutsideReturnsOne)
{
    const PositionCase p = GetParam();
    const TLinDat record = MakeRecord();
    double x = -999, z = -999;
    ASSERT_EQ(Linearize(p.column, p.row, x, z, record), p.result);
    if (p.result == 0) {
        EXPECT_NEAR(x, ExpectedX(p.column, p.row), 1e-9);
        EXPECT_NEAR(z, 100 + 2 * p.row, 1e-9);
    } else {
        EXPECT_EQ(z, -999); // z is not evaluated after a failure
    }
}

// The first and last knots belong to the table, while a millionth beyond either end is outside.
// NaN compares false with everything and still has to come out as outside.
INSTANTIATE_TEST_SUITE_P(KnotEdges, LinearizePositions,
                         ::testing::Values(PositionCase{0, 0, 0}, PositionCase{100, 60, 0}, PositionCase{50, 20, 0},
                                           PositionCase{37.5, 33.3, 0}, PositionCase{100.000001, 30, 1},
                                           PositionCase{-0.000001, 30, 1}, PositionCase{50, 60.000001, 1},
                                           PositionCase{50, -0.5, 1}, PositionCase{NAN, 10, 0 + 1}));

TEST(Linearize, LastKnotFallsInTheLastInterval)
{
    int i = -1, j = -1;
    double du = -1, dv = -1;
    // 100 is the fifth knot and starts no interval of its own, so it is placed at the end of
    // interval 3, which begins at 75: du = 25. In the same way 60 lies in interval 2 from 40, with
    // dv = 20.
    ASSERT_EQ(xyintv1(TableX.Nu(), TableX.Nv(), TableX.knotsU.data(), TableX.knotsV.data(), i, j, du, dv, 100, 60), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(j, 2);
    EXPECT_EQ(du, 25);
    EXPECT_EQ(dv, 20);
}

TEST(Linearize, MissingTableGivesMinusOne)
{
    double x = 0, z = 0;
    // -1 keeps a missing table apart from a position outside it, which gives 1. One absent table
    // is enough, and so is a null row list in a table marked as present.
    TLinDat empty{};
    EXPECT_EQ(Linearize(10, 10, x, z, empty), -1);
    TLinDat onlyX = MakeRecord();
    onlyX.Z.Present = 0;
    EXPECT_EQ(Linearize(10, 10, x, z, onlyX), -1);
    TLinDat nullRows = MakeRecord();
    nullRows.X.Rows = nullptr;
    EXPECT_EQ(Linearize(10, 10, x, z, nullRows), -1);
}

TEST(Linearize, KnotsThatDoNotAscendCannotHangTheSearch)
{
    const std::vector<double> knots = {0, 10, 5, 20};
    int i, j;
    double du, dv;
    // Only the return of the call matters; with such knots the interval found has no meaning and
    // is not checked.
    EXPECT_NO_FATAL_FAILURE(xyintv1(3, 3, knots.data(), knots.data(), i, j, du, dv, 7, 7));
}

// Trapezoid of the window rows [startZ, startZ + lines).
TEST(MeasuringRange, CornersOfAWindow)
{
    const TLinDat record = MakeRecord();
    structScannerRanges ranges;
    // 21 lines from row 10 end at row 10 + 21 - 1 = 30, the last row inside the window.
    ASSERT_TRUE(ComputeMeasuringRange(record, 10, 21, ranges));
    // Top row 10: z = 120, depth 20; bottom row 30: z = 160, depth 60. Half width 10 + d * 0.1.
    EXPECT_NEAR(ranges.NearLeft.real(), -12, 1e-9);
    EXPECT_NEAR(ranges.NearLeft.imag(), -120, 1e-9);
    EXPECT_NEAR(ranges.NearRight.real(), 12, 1e-9);
    EXPECT_NEAR(ranges.FarLeft.real(), -16, 1e-9);
    EXPECT_NEAR(ranges.FarRight.real(), 16, 1e-9);
    EXPECT_NEAR(ranges.FarRight.imag(), -160, 1e-9);
}

TEST(MeasuringRange, EqualWidthsGiveARectangle)
{
    // With equal widths the half width is 15 at every depth, so near and far corners can be
    // compared exactly.
    const TLinDat record = MakeRecord(30, 30);
    structScannerRanges ranges;
    ASSERT_TRUE(ComputeMeasuringRange(record, 0, 61, ranges));
    EXPECT_EQ(ranges.NearLeft.real(), ranges.FarLeft.real());
    EXPECT_EQ(ranges.NearRight.real(), ranges.FarRight.real());
    EXPECT_NEAR(ranges.NearRight.real(), 15, 1e-12);
}

TEST(MeasuringRange, DepthBeyondTheRangeIsClamped)
{
    TLinDat record = MakeRecord();
    record.ZRange = 50; // rows reach depth 120, the range ends at 50
    structScannerRanges ranges;
    // The last row reaches the distance 220, but the far edge stops at 100 + 50 = 150. The widths
    // now spread over a depth of 50, so the half width there is 10 + 50 * 0.24 = 22, half of the
    // width at the end.
    ASSERT_TRUE(ComputeMeasuringRange(record, 0, 61, ranges));
    EXPECT_NEAR(ranges.NearLeft.imag(), -100, 1e-9);
    EXPECT_NEAR(ranges.FarLeft.imag(), -150, 1e-9);
    EXPECT_NEAR(ranges.FarRight.real(), 10 + 50 * (24.0 / 2 / 50), 1e-9);
}

TEST(MeasuringRange, WindowsThatLeaveTheTrapezoidAlone)
{
    // Eight different numbers, so that any corner written by a failed call would show.
    const structScannerRanges before{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    struct Case {
        const char *what;
        TLinDat record;
        int startZ, lines;
    };
    TLinDat noRange = MakeRecord();
    noRange.ZRange = 0;
    // The last row of the tables is 60, so windows from 70 or 100 find no usable row. The window
    // of two billion lines must also come back in reasonable time, not after trying each row.
    const Case cases[] = {{"one line runs no bottom search", MakeRecord(), 10, 1},
                          {"rows outside the tables", MakeRecord(), 70, 30},
                          {"no tables", TLinDat{}, 0, 61},
                          {"zero range", noRange, 0, 61},
                          {"huge window of rows outside", MakeRecord(), 100, 2000000000}};
    for (const Case &c : cases) {
        structScannerRanges ranges = before;
        EXPECT_FALSE(ComputeMeasuringRange(c.record, c.startZ, c.lines, ranges)) << c.what;
        EXPECT_EQ(ranges.FarRight, before.FarRight) << c.what;
        EXPECT_EQ(ranges.NearLeft, before.NearLeft) << c.what;
    }
}

} // namespace

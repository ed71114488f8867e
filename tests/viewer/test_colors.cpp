/*
 * Turns heights and intensities into colours and compares the results with hand-computed ones. A
 * rainbow table of 4096 entries comes first, then the same rainbow squeezed between two track
 * bars. The height range gives the minimum and scale that turn a height into a table index, and
 * ColorJob needs that range finished before it writes a slice of colours. The last tests run
 * RecalculateColors on a worker pool and compare it with the same steps done in one serial pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer/ColorJobs.h"
#include "viewer/Data3D.h"
#include "viewer/Gradient.h"
#include "viewer/WorkerPool.h"

using namespace viewer;

namespace
{
// Table entries and point colours both convert to this, so one comparison covers all three
// channels, and the int members print as numbers rather than characters.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};
Rgb Entry(const TProgramColors &t, int i)
{
    return {t.R[i], t.G[i], t.B[i]};
}
Rgb Color(const PointColour &c)
{
    return {c.r, c.g, c.b};
}
// GoogleTest finds this operator through the argument's namespace and uses it to print both
// colours when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The braces zero the fields not set here, so a record differs from another in height and
// intensity alone.
PointRecord Point(float y, std::uint8_t intensity = 100)
{
    PointRecord p{};
    p.y = y;
    p.intensity = intensity;
    return p;
}
} // namespace

struct GradientEntry {
    int index;
    Rgb color;
};

class RainbowTable : public ::testing::TestWithParam<GradientEntry>
{
};

TEST_P(RainbowTable, Entry)
{
    // Static, so the table is built once per process and shared by the cases.
    static const TProgramColors rainbow = TGradientSpace::CreateGradient();
    ASSERT_EQ(rainbow.size(), 4096);
    EXPECT_EQ(Entry(rainbow, GetParam().index), GetParam().color);
}

// Entry k takes run colour (int)(k / 3.2).
INSTANTIATE_TEST_SUITE_P(Cases, RainbowTable,
                         ::testing::Values(GradientEntry{0, {255, 0, 255}},    // magenta
                                           GradientEntry{4, {254, 0, 255}},    // run colour 1
                                           GradientEntry{816, {0, 0, 255}},    // blue: run 1 starts at 255
                                           GradientEntry{820, {0, 0, 255}},    // run colour 256
                                           GradientEntry{1640, {0, 255, 255}}, // cyan
                                           GradientEntry{2460, {0, 255, 0}},   // green (768 * 3.2 = 2457.6)
                                           GradientEntry{3277, {255, 255, 0}}, // yellow
                                           GradientEntry{4095, {255, 0, 0}})); // red

// With the start bar at 4095 and the end bar at 0 there is no squeezing and no margin, so each
// channel must match the plain rainbow exactly.
TEST(WindowGradient, FullSpanEqualsTheRainbow)
{
    const TProgramColors rainbow = TGradientSpace::CreateGradient();
    const TProgramColors window = MakeWindowGradient(4095, 0);
    EXPECT_EQ(window.R, rainbow.R);
    EXPECT_EQ(window.G, rainbow.G);
    EXPECT_EQ(window.B, rainbow.B);
}

TEST(WindowGradient, CompressedSpanHasMagentaBelowAndRedAbove)
{
    // Start bar at 3071 and end bar at 1023: the rainbow fills entries a = 1024.25 .. b = 3072.75.
    const TProgramColors window = MakeWindowGradient(3071, 1023);
    // The bars count against the table: 4095 - 3071 = 1024 is about where the rainbow begins and
    // 4095 - 1023 = 3072 about where it ends. Entries outside repeat the end colours.
    EXPECT_EQ(Entry(window, 0), (Rgb{255, 0, 255}));
    EXPECT_EQ(Entry(window, 1024), (Rgb{255, 0, 255}));
    EXPECT_EQ(Entry(window, 3072), (Rgb{255, 0, 0}));
    EXPECT_EQ(Entry(window, 4095), (Rgb{255, 0, 0}));
    // The middle of the span holds the rainbow's middle (cyan to green).
    const Rgb middle = Entry(window, 2048);
    // Entry 2048 lies between cyan and green, where red stays 0 and green stays 255. Blue is
    // partway through its fall there and sensitive to rounding, so it is not checked.
    EXPECT_EQ(middle.r, 0);
    EXPECT_EQ(middle.g, 255);
}

TEST(WindowGradient, TrackBarsKeepTenApart)
{
    // Both functions take the start bar first and return the corrected position of the bar they
    // are named after: the end bar is pushed down to 100 - 10 = 90, the start bar up to 90 + 10 =
    // 100. A pair already ten apart is left as it is.
    EXPECT_EQ(CorrectEndBar(100, 95), 90);
    EXPECT_EQ(CorrectEndBar(100, 50), 50);
    EXPECT_EQ(CorrectStartBar(95, 90), 100);
    EXPECT_EQ(CorrectStartBar(4095, 0), 4095);
    EXPECT_EQ(CorrectEndBar(5, 0), 0) << "the bar cannot leave its range";
    EXPECT_EQ(LegendLineY(0, 400), 400);
    EXPECT_EQ(LegendLineY(4095, 400), 1);
    // Entry 0 is magenta: red and blue fill the lowest and the third byte, and the byte between
    // them is zero. The shift binds tighter than the or.
    EXPECT_EQ(LegendPenColor(TGradientSpace::CreateGradient(), 0), 255 | 255 << 16);
}

TEST(HeightRange, EveryThirdRecordAndValidity)
{
    // The skipped records hold -100 and 100, so reading one of them would widen the range beyond 5
    // to 7.
    std::vector<PointRecord> points = {Point(5), Point(-100), Point(-100), Point(7), Point(100), Point(100)};
    HeightRangeResult r = HeightRangeJob(points.data(), 0, 6); // reads indices 0 and 3 only
    EXPECT_FALSE(r.Invalid);
    EXPECT_DOUBLE_EQ(r.Minimum, 5);
    EXPECT_DOUBLE_EQ(r.Maximum, 7);

    EXPECT_TRUE(HeightRangeJob(points.data(), 0, 0).Invalid) << "empty slice";
    EXPECT_TRUE(HeightRangeJob(points.data(), 0, 1).Invalid) << "one height: no span";
    // The stride reads 20000 and 30000. They differ, yet neither is below the value the search for
    // the minimum starts from, so the slice counts as invalid.
    std::vector<PointRecord> far = {Point(20000), Point(0), Point(0), Point(30000)};
    EXPECT_TRUE(HeightRangeJob(far.data(), 0, 4).Invalid) << "minimum still at its start value";
}

TEST(HeightRange, CombinesValidWorkers)
{
    HeightRangeResult results[3];
    results[0] = {1.0, 3.0, false};
    results[1] = {-2.0, 1.0, false};
    results[2] = {-50.0, 90.0, true}; // invalid: ignored
    ColorRange range = CombineHeightRanges(results, 3);
    EXPECT_FALSE(range.Invalid);
    EXPECT_DOUBLE_EQ(range.Minimum, -2.0);
    // The valid slices span -2 to 3, so 4096 entries are spread over 5 units of height: 819.2
    // entries per unit.
    EXPECT_DOUBLE_EQ(range.Scale, 4096.0 / 5.0);
    // Default-constructed results count as invalid, so a worker that had no records cannot
    // influence the range.
    HeightRangeResult invalid[2];
    EXPECT_TRUE(CombineHeightRanges(invalid, 2).Invalid);
    EXPECT_TRUE(CombineHeightRanges(nullptr, 0).Invalid);
    // A height range of 0 means scale 1, where the height itself is the index. A range of 100
    // gives 4096 / 100 = 40.96.
    EXPECT_DOUBLE_EQ(FixedColorRange(0.0).Scale, 1.0);
    EXPECT_DOUBLE_EQ(FixedColorRange(100.0).Scale, 40.96);
}

struct ColorCase {
    const char *name;
    ColorMode mode;
    ColorRange range;
    float y;
    std::uint8_t intensity;
    Rgb expected;
};

class ColorJobCase : public ::testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorJobCase, Colours)
{
    static const TProgramColors full = TGradientSpace::CreateGradient();
    // This window spans the full range and so equals the rainbow; the expected colours hold
    // whichever of the two tables a mode reads.
    static const TProgramColors user = MakeWindowGradient(4095, 0);
    const ColorCase &c = GetParam();
    const PointRecord p = Point(c.y, c.intensity);
    PointColour colour{};
    ColorJob(&p, &colour, 0, 1, c.mode, c.range, full, user);
    EXPECT_EQ(Color(colour), c.expected);
}

// Converting NaN to int is undefined in C++, so the index has to be settled before a cast. The
// case that uses this expects entry 0, magenta.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// AutoscaleTop gives (30 - 10) * 204.8 = 4096, one past the last entry, and is clamped to 4095,
// red. FixedWithRange gives 50 * 40.96 = 2048, which is run colour 2048 / 3.2 = 640: 128 steps
// past cyan (512), so blue is 255 - 128 = 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorJobCase,
    ::testing::Values(ColorCase{"Intensity", {true, false}, {}, 999.0f, 37, {37, 37, 37}},
                      ColorCase{"IntensityWinsOverAutoscale", {true, true}, {0, 1, true}, 0.0f, 12, {12, 12, 12}},
                      ColorCase{"AutoscaleInvalidIsWhite", {false, true}, {0, 1, true}, 10.0f, 1, {255, 255, 255}},
                      ColorCase{
                          "AutoscaleBottom", {false, true}, {10.0, 4096.0 / 20.0, false}, 10.0f, 1, {255, 0, 255}},
                      ColorCase{"AutoscaleTop", {false, true}, {10.0, 4096.0 / 20.0, false}, 30.0f, 1, {255, 0, 0}},
                      // Fixed range with HeightRange 0: index = (int)y.
                      ColorCase{"FixedIndexIsHeight", {false, false}, FixedColorRange(0.0), 820.5f, 1, {0, 0, 255}},
                      ColorCase{"FixedBelowZeroClamps", {false, false}, FixedColorRange(0.0), -5.0f, 1, {255, 0, 255}},
                      ColorCase{"FixedAboveClamps", {false, false}, FixedColorRange(0.0), 1e30f, 1, {255, 0, 0}},
                      ColorCase{"FixedWithRange", {false, false}, FixedColorRange(100.0), 50.0f, 1, {0, 255, 127}},
                      ColorCase{"NotANumberTakesFirst", {false, false}, FixedColorRange(0.0), NaN, 1, {255, 0, 255}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ColorJob, EmptyTableGivesWhite)
{
    const PointRecord p = Point(5.0f);
    PointColour colour{};
    ColorJob(&p, &colour, 0, 1, {false, false}, FixedColorRange(0), TProgramColors{}, TProgramColors{});
    EXPECT_EQ(Color(colour), (Rgb{255, 255, 255}));
}

TEST(WorkerPool, SlicesCoverEveryRecordOnce)
{
    for (int workers : {1, 2, 7, 30}) {
        // Counts below the number of workers leave some slices empty. The largest count times 30
        // is 2,160,000,000, beyond a 32-bit int, which matters if a bound is computed from that
        // product.
        for (int n : {0, 1, 29, 30, 31, 45, 46, 1000, 72000000}) {
            int next = 0;
            for (int w = 0; w < workers; ++w) {
                SliceRange s = WorkerSlice(w, workers, n);
                // Each slice must begin where the one before ended, and the last must end at n;
                // together this rules out gaps and overlaps.
                EXPECT_EQ(s.Start, next) << workers << " workers, n " << n << ", worker " << w;
                EXPECT_LE(s.Start, s.End);
                next = s.End;
            }
            EXPECT_EQ(next, n) << workers << " workers, n " << n;
        }
    }
}

TEST(RecalculateColors, PoolGivesTheSameColoursAsOnePass)
{
    const TProgramColors full = TGradientSpace::CreateGradient();
    const TProgramColors user = MakeWindowGradient(3000, 500);
    // 10007 = 30 * 333 + 17, so the slices cannot all have the same length.
    std::vector<PointRecord> cloud(10007);
    for (std::size_t i = 0; i < cloud.size(); ++i)
        cloud[i] = Point(static_cast<float>(std::sin(i * 0.01) * 50.0 + 60.0), static_cast<std::uint8_t>(i));
    WorkerPool pool(30);
    for (ColorMode mode : {ColorMode{false, true}, ColorMode{false, false}, ColorMode{true, false}}) {
        std::vector<PointColour> expected(cloud.size());
        ColorRange range = FixedColorRange(200.0);
        if (mode.AutoscaleColor) {
            range = {};
            double lo = 1e9, hi = -1e9;
            // The stride of three restarts at the beginning of each slice. One stride over the
            // whole cloud would sample other records and could find another range, so the slice
            // count here must match the pool's 30 workers.
            for (int w = 0; w < 30; ++w) { // every third record of each worker's slice
                SliceRange s = WorkerSlice(w, 30, static_cast<int>(cloud.size()));
                for (int i = s.Start; i < s.End; i += 3) {
                    lo = std::min<double>(lo, cloud[i].y);
                    hi = std::max<double>(hi, cloud[i].y);
                }
            }
            range.Minimum = lo;
            range.Scale = 4096.0 / (hi - lo);
        }
        ColorJob(cloud.data(), expected.data(), 0, static_cast<int>(cloud.size()), mode, range, full, user);
        std::vector<PointColour> actual(cloud.size());
        RecalculateColors(cloud.data(), actual.data(), static_cast<int>(cloud.size()), mode, 200.0, full, user, pool);
        for (std::size_t i = 0; i < cloud.size(); ++i)
            ASSERT_EQ(Color(actual[i]), Color(expected[i])) << "record " << i;
    }
}

TEST(RecalculateColors, AllEqualHeightsAreWhite)
{
    const std::vector<PointRecord> cloud(500, Point(42.0f));
    // The colours start as 1, 2, 3, so a record the job failed to write would not pass for white.
    std::vector<PointColour> colours(cloud.size(), PointColour{1, 2, 3});
    WorkerPool pool(30);
    ColorRange r = RecalculateColors(cloud.data(), colours.data(), 500, {false, true}, 0.0,
                                     TGradientSpace::CreateGradient(), TProgramColors{}, pool);
    EXPECT_TRUE(r.Invalid);
    for (const auto &c : colours)
        ASSERT_EQ(Color(c), (Rgb{255, 255, 255}));
}

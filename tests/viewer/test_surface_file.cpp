/*
 * Checks how surface files are written and read back: seven numbers on a line, for position,
 * normal and intensity. The save tests fill records directly, set the count and compare the file's
 * text. The load tests start from a store with known content where a refusal is expected, because
 * a failed load must leave that cloud in place. A round trip joins the two and shows how much
 * precision the text keeps.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ViewerTestFiles.h"
#include "viewer/SurfaceFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{
// Record fills position and intensity; the normal is added here because surface files carry it.
PointRecord Surface(float x, float y, float z, float nx, float ny, float nz, std::uint8_t intensity)
{
    PointRecord p = Record(x, y, z, intensity);
    p.nx = nx;
    p.ny = ny;
    p.nz = nz;
    return p;
}
} // namespace

TEST(SurfaceFile, SavesTheExactLineFormat)
{
    TempDir dir;
    CData3D store(10);
    // The tiny negative normal rounds to zero but keeps its sign in the text, -0.0000, and the
    // format has to preserve that.
    store.points[0] = Surface(1.5f, -2.25f, 3.0f, 0.0f, 1.0f, -0.00001f, 0);
    store.points[1] = Surface(-0.00001f, 1e6f, 7.125f, 0.5f, 0.5f, 0.5f, 255);
    store.points[2] = Surface(1, 2, 3, 4, 5, 6, 7);
    store.amount_of_points = 3;
    ASSERT_TRUE(SaveSurfaceFile(store, dir.File("s.sur")).Ok());
    std::string expected;
    char line[512];
    for (int i = 0; i < 3; ++i) {
        const PointRecord &r = store.points[i];
        std::snprintf(line, sizeof line, "%0.4f   %0.4f   %0.4f   %0.4f   %0.4f   %0.4f   %d\n", r.x, r.y, r.z, r.nx,
                      r.ny, r.nz, r.intensity);
        expected += line;
    }
    EXPECT_EQ(ReadFile(dir.File("s.sur")), expected);
    // The first line is also compared with literal text, so the format does not rest on the
    // snprintf call above alone. The 58 characters include the line end.
    EXPECT_EQ(ReadFile(dir.File("s.sur")).substr(0, 58), "1.5000   -2.2500   3.0000   0.0000   1.0000   -0.0000   0\n");
}

TEST(SurfaceFile, SaveNeedsThreeRecordsAndAWritableFile)
{
    TempDir dir;
    CData3D store(10);
    // One record fewer than a surface needs.
    store.amount_of_points = 2;
    WriteFile(dir.File("old.sur"), "old content\n");
    FileResult r = SaveSurfaceFile(store, dir.File("old.sur"));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Reason, SurfaceTooSmallText);
    EXPECT_EQ(ReadFile(dir.File("old.sur")), "old content\n") << "an existing file keeps its surface";
    // The store still holds only two records, so this also fixes the precedence: a path that
    // cannot be written is reported ahead of a surface that is too small.
    r = SaveSurfaceFile(store, dir.File("no/folder/x.sur"));
    EXPECT_EQ(r.Status, FileStatus::OpenFailed);
    EXPECT_EQ(r.Reason, SurfaceWriteErrorText);
}

TEST(SurfaceFile, LoadsFourRecordsOfAnyIntensity)
{
    CData3D store(100);
    FileResult r = LoadSurfaceFile(store, Fixture("surface_four.sur"));
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_EQ(store.get_amount_of_points(), 4);
    EXPECT_TRUE(store.surface_generated);
    EXPECT_EQ(store.points[0].intensity, 0) << "surface files keep records of intensity 0";
    EXPECT_EQ(store.points[3].intensity, 150);
    EXPECT_FLOAT_EQ(store.points[3].y, 3.5f);
    EXPECT_FLOAT_EQ(store.points[3].z, -3.0f);
    EXPECT_FLOAT_EQ(store.points[3].ny, 1.0f);
}

TEST(SurfaceFile, RoundTripRestoresPositionsAndNormals)
{
    TempDir dir;
    CData3D store(1000);
    for (int i = 0; i < 1000; ++i)
        store.points[i] = Surface(i * 0.37f, -i * 1.13f, i * 0.001f, 0.6f, -0.8f, 0.0f, static_cast<std::uint8_t>(i));
    store.amount_of_points = 1000;
    ASSERT_TRUE(SaveSurfaceFile(store, dir.File("r.sur")).Ok());
    CData3D loaded(1000);
    ASSERT_TRUE(LoadSurfaceFile(loaded, dir.File("r.sur")).Ok());
    ASSERT_EQ(loaded.get_amount_of_points(), 1000) << "a file that fills the store loads whole";
    for (int i = 0; i < 1000; ++i) {
        // Four decimals round by up to 0.00005, and floats near 370 are about 0.00003 apart. y
        // reaches about 1129, where floats are coarser, so it gets a wider limit.
        ASSERT_NEAR(loaded.points[i].x, store.points[i].x, 2e-4);
        ASSERT_NEAR(loaded.points[i].y, store.points[i].y, 1e-3);
        // 0.6 and -0.8 are written in full by four decimals, so the normals can be held to a much
        // tighter limit than the positions.
        ASSERT_NEAR(loaded.points[i].nx, 0.6f, 1e-6);
        ASSERT_NEAR(loaded.points[i].ny, -0.8f, 1e-6);
        ASSERT_EQ(loaded.points[i].intensity, static_cast<std::uint8_t>(i));
    }
}

struct SurfaceLoadCase {
    const char *name;
    std::string content;
    FileStatus status;
    // Records expected after a successful load; not looked at for a refusal.
    int amount;
    // Line of the first fault, counted from 1; not looked at for a successful load.
    std::int64_t line;
};

class SurfaceLoad : public ::testing::TestWithParam<SurfaceLoadCase>
{
};

// Loads each content over a store of two known records: success replaces them, while a refusal
// names the faulty line and keeps them, even when good lines came before it.
TEST_P(SurfaceLoad, Rules)
{
    const SurfaceLoadCase &c = GetParam();
    TempDir dir;
    CData3D store(10);
    FillSentinel(store, 2);
    store.surface_generated = true;
    WriteFile(dir.File("f.sur"), c.content);
    FileResult r = LoadSurfaceFile(store, dir.File("f.sur"));
    EXPECT_EQ(r.Status, c.status) << r.Reason;
    if (c.status == FileStatus::Ok) {
        EXPECT_EQ(store.get_amount_of_points(), c.amount);
        EXPECT_TRUE(store.surface_generated);
    } else {
        EXPECT_EQ(r.Line, c.line) << r.Reason;
        EXPECT_TRUE(StoreHoldsSentinel(store, 2));
    }
}

// A line needs exactly seven fields, so both four and eight are refused, and nan is refused
// although number parsers commonly accept it. The Garbage case passes its length of 4 explicitly,
// because its first byte is zero and a plain C string would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceLoad,
    ::testing::Values(SurfaceLoadCase{"LastLineWithoutEndCounts", "1 2 3 0 1 0 9\n4 5 6 0 1 0 8", FileStatus::Ok, 2, 0},
                      SurfaceLoadCase{"CrLf", "1 2 3 0 1 0 9\r\n4 5 6 0 1 0 8\r\n", FileStatus::Ok, 2, 0},
                      SurfaceLoadCase{"EmptyFileIsAnEmptySurface", "", FileStatus::Ok, 0, 0},
                      SurfaceLoadCase{"ShortLine", "1 2 3 0 1 0 9\n4 5 6 0\n", FileStatus::Rejected, 0, 2},
                      SurfaceLoadCase{"LongLine", "1 2 3 0 1 0 9 9\n", FileStatus::Rejected, 0, 1},
                      SurfaceLoadCase{"NotANumber", "1 2 3 0 1 0 9\n1 2 x 0 1 0 9\n", FileStatus::Rejected, 0, 2},
                      SurfaceLoadCase{"NaN", "nan 2 3 0 1 0 9\n", FileStatus::Rejected, 0, 1},
                      SurfaceLoadCase{"Garbage", std::string("\x00\x01\x02\xff", 4), FileStatus::Rejected, 0, 1}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(SurfaceFile, FixtureWithShortLineAndMissingFile)
{
    CData3D store(10);
    FillSentinel(store, 3);
    FileResult r = LoadSurfaceFile(store, Fixture("surface_short_line.sur"));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Line, 2);
    r = LoadSurfaceFile(store, "/nonexistent/file.sur");
    EXPECT_EQ(r.Status, FileStatus::OpenFailed);
    EXPECT_EQ(r.Reason, SurfaceOpenErrorText);
    // Checked once after both failures: neither the faulty file nor the missing one may have
    // touched the three records.
    EXPECT_TRUE(StoreHoldsSentinel(store, 3));
}

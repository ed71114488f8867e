/*
 * Checks how point clouds are saved to text files, loaded into a CData3D store, and streamed piece
 * by piece without one. Every test works in a temporary directory, a few with fixture files
 * besides, and compares the FileResult together with the points or the text that came out. One
 * column order runs through all of it: a line holds x, z, y and an optional intensity, while
 * Record takes x, y, z, intensity. Where a failed load must leave the store alone, FillSentinel
 * fills it first and StoreHoldsSentinel checks it afterwards. Two tests run a second thread that
 * alters the store or the file during the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "ViewerTestFiles.h"
#include "viewer/PointCloudFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{
// With the defaults the third column is the stored y unchanged. A heightRange has an effect only
// together with sensor, which the case RangeWithoutSensorCoordinates pins down.
PointCloudSaveOptions Options(bool intensity, bool sensor = false, double heightRange = 0.0)
{
    PointCloudSaveOptions o;
    o.SaveIntensity = intensity;
    o.SaveInScannerCoordinates = sensor;
    o.HeightRange = heightRange;
    return o;
}
} // namespace

struct SaveCase {
    const char *name;
    PointCloudSaveOptions options;
    // The whole content of the file, final line end included, because it is compared with
    // everything ReadFile returns.
    std::string expected;
};

class PointCloudSave : public ::testing::TestWithParam<SaveCase>
{
};

TEST_P(PointCloudSave, WritesTheLine)
{
    TempDir dir;
    CData3D store(100);
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 255);
    store.points[1] = Record(9.0f, 9.0f, 9.0f, 0); // no point: skipped
    // Points put straight into the array need the amount set by hand. It is 2 here while r.Points
    // must be 1: the result counts written lines, not stored records.
    store.amount_of_points = 2;
    const std::string path = dir.File("cloud.txt");
    FileResult r = SavePointCloudText(store, path, GetParam().options);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_EQ(r.Points, 1);
    EXPECT_EQ(ReadFile(path), GetParam().expected);
}

// Coordinates carry four decimals, columns are three spaces apart and intensity is padded to four
// digits. In scanner coordinates the third column is the range minus y: 100 - 20.25 = 79.75. A
// range of 0 leaves y as it is, so the result is 20.2500 and not -20.2500.
INSTANTIATE_TEST_SUITE_P(Cases, PointCloudSave,
                         ::testing::Values(SaveCase{"XYZI", Options(true), "1.5000   300.0000   20.2500   0255\n"},
                                           SaveCase{"XYZ", Options(false), "1.5000   300.0000   20.2500\n"},
                                           SaveCase{"SensorCoordinates", Options(true, true, 100.0),
                                                    "1.5000   300.0000   79.7500   0255\n"},
                                           SaveCase{"SensorCoordinatesRangeZero", Options(true, true, 0.0),
                                                    "1.5000   300.0000   20.2500   0255\n"},
                                           SaveCase{"RangeWithoutSensorCoordinates", Options(false, false, 100.0),
                                                    "1.5000   300.0000   20.2500\n"}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A plain TEST shares only the suite name with the fixture class above. It has no parameter, so
// GetParam() cannot be used here.
TEST(PointCloudSave, ErasedStoreWritesNothingAndLeavesAnOldFile)
{
    TempDir dir;
    CData3D store(1000);
    store.points[0] = Record(1, 2, 3, 10);
    store.points[500] = Record(4, 5, 6, 20);
    store.amount_of_points = 1;
    store.reset_array();
    // The old content shows that the refusal comes before the target is opened for writing;
    // otherwise "old" would be lost.
    WriteFile(dir.File("erased.txt"), "old\n");
    FileResult r = SavePointCloudText(store, dir.File("erased.txt"), Options(true));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Reason, NothingToSaveText);
    EXPECT_EQ(ReadFile(dir.File("erased.txt")), "old\n");
}

TEST(PointCloudSave, NameWithoutTxtIsIgnoredAndCancelRemovesTheFile)
{
    TempDir dir;
    CData3D store(100000);
    for (int i = 0; i < 100000; ++i)
        store.points[i] = Record(i, i, i, 1);
    store.amount_of_points = 100000;
    EXPECT_EQ(SavePointCloudText(store, dir.File("cloud.ply"), Options(true)).Status, FileStatus::Ignored);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cloud.ply")));
    // The callback stops the save by returning false, here at the first report of 20000 or more
    // points. The store holds 100000, so the reports must come in steps fine enough to reach that
    // before the end. No part of a cancelled file may stay on disk.
    FileResult r = SavePointCloudText(store, dir.File("cancel.txt"), Options(true),
                                      [](std::int64_t done, std::int64_t) { return done < 20000; });
    EXPECT_EQ(r.Status, FileStatus::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cancel.txt")));
    EXPECT_EQ(SavePointCloudText(store, dir.File("no/such/folder.txt"), Options(true)).Status, FileStatus::OpenFailed);
}

// One file content with its expected outcome, shared by the store load and the streaming test. For
// the store load, amount and records count only when status is Ok, and line only when it is not.
// The records may be fewer than amount: CrOnlyWithBlankLine expects two points but lists one.
struct LoadCase {
    const char *name;
    std::string content;
    FileStatus status;
    int amount;                       // expected points after a successful load
    std::int64_t line;                // expected fault line for a rejection
    std::vector<PointRecord> records; // expected x, y, z, intensity of the first records
};

class PointCloudLoad : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(PointCloudLoad, FollowsTheLoadRules)
{
    const LoadCase &c = GetParam();
    TempDir dir;
    // MorePointsThanTheStoreHolds depends on this capacity. The accepted cases need room for two
    // points at most.
    CData3D store(5);
    FillSentinel(store, 2);
    const std::string path = dir.File("cloud.txt");
    WriteFile(path, c.content);
    FileResult r = LoadPointCloudText(store, path);
    EXPECT_EQ(r.Status, c.status) << r.Reason;
    if (c.status != FileStatus::Ok) {
        EXPECT_FALSE(r.Reason.empty());
        EXPECT_EQ(r.Line, c.line) << r.Reason;
        EXPECT_TRUE(StoreHoldsSentinel(store, 2)) << "a rejected file must leave the store as it was";
        return;
    }
    EXPECT_EQ(store.get_amount_of_points(), c.amount);
    EXPECT_EQ(r.Points, c.amount);
    // No surface has been made from the newly loaded points, so the flag must be false after a
    // load.
    EXPECT_FALSE(store.surface_generated);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        EXPECT_FLOAT_EQ(store.points[i].x, c.records[i].x) << i;
        EXPECT_FLOAT_EQ(store.points[i].y, c.records[i].y) << i;
        EXPECT_FLOAT_EQ(store.points[i].z, c.records[i].z) << i;
        EXPECT_EQ(store.points[i].intensity, c.records[i].intensity) << i;
    }
}

// Read piece by piece without a store, the same file gives the same points and the same faults
// (there is no capacity, so the case beyond the store reads every point).
TEST_P(PointCloudLoad, StreamingReadsTheSame)
{
    const LoadCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.File("cloud.txt");
    WriteFile(path, c.content);
    std::vector<PointRecord> taken;
    // The callback may be handed the file in several batches, so each one is appended. Returning
    // true lets the reading go on.
    const FileResult r = StreamPointCloudText(path, [&](const PointRecord *records, int count) {
        taken.insert(taken.end(), records, records + count);
        return true;
    });
    // The case is picked by its name, so renaming it in the list breaks this test. Its entry says
    // Rejected with amount 0, which holds for a store of five, while here all 7 lines arrive as
    // points.
    const bool capacityCase = std::string(c.name) == "MorePointsThanTheStoreHolds";
    EXPECT_EQ(r.Status, capacityCase ? FileStatus::Ok : c.status) << r.Reason;
    if (r.Status != FileStatus::Ok) {
        EXPECT_EQ(r.Line, c.line) << r.Reason;
        return;
    }
    EXPECT_EQ(static_cast<int>(taken.size()), capacityCase ? 7 : c.amount);
    EXPECT_EQ(r.Points, static_cast<std::int64_t>(taken.size()));
    // The second bound is needed because EXPECT_EQ above does not end the test: with too few
    // points taken, the loop would read past the end.
    for (std::size_t i = 0; i < c.records.size() && i < taken.size(); ++i) {
        EXPECT_FLOAT_EQ(taken[i].x, c.records[i].x) << i;
        EXPECT_FLOAT_EQ(taken[i].y, c.records[i].y) << i;
        EXPECT_FLOAT_EQ(taken[i].z, c.records[i].z) << i;
        EXPECT_EQ(taken[i].intensity, c.records[i].intensity) << i;
    }
}

// Intensity keeps its low eight bits: 300 - 256 = 44, and -1 becomes 255. The first line has a
// length limit: 249 + 5 = 254 characters before the line end load, 251 + 5 = 256 are rejected.
// -1e39 is a valid double but beyond the float range of about 3.4e38. The strings with NUL bytes
// are given their lengths, 13 and 17, because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointCloudLoad,
    ::testing::Values(
        // Three columns: x, travel, height; intensity 255.
        LoadCase{"ThreeFields", "1 2 3\n", FileStatus::Ok, 1, 0, {Record(1, 3, 2, 255)}},
        LoadCase{"IntensityZeroSkipped", "1 2 3 0\n4 5 6 7\n", FileStatus::Ok, 1, 0, {Record(4, 6, 5, 7)}},
        LoadCase{"IntensityModulo256",
                 "1 2 3 300\n1 2 3 -1\n",
                 FileStatus::Ok,
                 2,
                 0,
                 {Record(1, 3, 2, 44), Record(1, 3, 2, 255)}},
        LoadCase{"LastLineWithoutEndNotStored", "1 2 3\n4 5 6", FileStatus::Ok, 1, 0, {Record(1, 3, 2, 255)}},
        LoadCase{"CrLfLines", "1 2 3 9\r\n4 5 6 8\r\n", FileStatus::Ok, 2, 0, {Record(1, 3, 2, 9), Record(4, 6, 5, 8)}},
        LoadCase{"CrOnlyLines", "1 2 3 9\r4 5 6 8\r", FileStatus::Ok, 2, 0, {Record(1, 3, 2, 9), Record(4, 6, 5, 8)}},
        LoadCase{"CrOnlyWithBlankLine", "1 2 3\r\r4 5 6\r", FileStatus::Ok, 2, 0, {Record(1, 3, 2, 255)}},
        LoadCase{"BlanksAndBlankLines",
                 "   1   2   3\n\n \t\n-4.5 +5 6e1\n",
                 FileStatus::Ok,
                 2,
                 0,
                 {Record(1, 3, 2, 255), Record(-4.5f, 60, 5, 255)}},
        // Capacity 5: the sixth point has no room, the file is refused there.
        LoadCase{"MorePointsThanTheStoreHolds",
                 "0 0 0\n1 1 1\n2 2 2\n3 3 3\n4 4 4\n5 5 5\n6 6 6\n",
                 FileStatus::Rejected,
                 0,
                 6,
                 {}},
        LoadCase{
            "FirstLine254Characters", std::string(249, ' ') + "1 2 3\n", FileStatus::Ok, 1, 0, {Record(1, 3, 2, 255)}},
        LoadCase{"EmptyFile", "", FileStatus::Rejected, 0, 1, {}},
        LoadCase{"FirstLineWithoutEnd", "1 2 3", FileStatus::Rejected, 0, 1, {}},
        LoadCase{"FirstLineFiveFields", "1 2 3 4 5\n6 7 8 9 10\n", FileStatus::Rejected, 0, 1, {}},
        LoadCase{"FirstLineTwoFields", "1 2\n", FileStatus::Rejected, 0, 1, {}},
        LoadCase{"FirstLine255Characters", std::string(251, ' ') + "1 2 3\n", FileStatus::Rejected, 0, 1, {}},
        LoadCase{"TextInTheMiddle", "1 2 3\n4 5 6\n7 abc 9\n10 11 12\n", FileStatus::Rejected, 0, 3, {}},
        LoadCase{"NotANumber", "1 2 3\nnan 5 6\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"Infinity", "1 2 3 4\n1 inf 6 4\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"BeyondTheFloatRange", "1 2 3\n1e300 5 6\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"BeyondTheFloatRangeLast", "1 2 3 4\n1 2 -1e39 4\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"FieldMissingLater", "1 2 3 4\n1 2 3\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"ExtraFieldLater", "1 2 3\n1 2 3 4\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"IntensityNotInteger", "1 2 3 4\n1 2 3 4.5\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"IntensityTooLarge", "1 2 3 4\n1 2 3 99999999999\n", FileStatus::Rejected, 0, 2, {}},
        LoadCase{"NulInside", std::string("1 2 3\n4 5\0 6\n", 13), FileStatus::Rejected, 0, 2, {}},
        LoadCase{"BinaryGarbage",
                 std::string("\x01\x02\xff\xfe garbage\n\x00\x00\x7f\n", 17),
                 FileStatus::Rejected,
                 0,
                 1,
                 {}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Pieces far smaller than the file cut lines, CR LF pairs and runs of blank lines: the points and the
// line of a late fault are those of the whole-file load.
TEST(PointCloudStream, SmallPiecesReadWhatTheWholeFileLoadReads)
{
    std::string text = "1.5 2.5 3.5 7\n";
    // All the line ends are mixed in one file. The last two add a blank line each time, so the
    // 3000 generated records come with 1200 blank lines.
    const char *ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
    // The intensity i % 256 is 0 for 12 of the 3000 values of i, so skipped points are covered as
    // well.
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i) + ".1234   " + std::to_string(i % 97) + ".5   -" + std::to_string(i % 13) + "   " +
                std::to_string(i % 256) + ends[i % 5];
    TempDir dir;
    for (const bool withFault : {false, true}) {
        // The fault sits behind all the good lines, so its line number is right only if the count
        // is carried over from piece to piece. A valid line follows it, so the fault is not the
        // last line.
        const std::string content = withFault ? text + "1 2 x 4\n5 6 7 8\n" : text;
        const std::string path = dir.File("cloud.txt");
        WriteFile(path, content);
        CData3D store(10000);
        const FileResult whole = LoadPointCloudText(store, path);
        std::vector<PointRecord> taken;
        // 512 bytes hold only a few of these lines, so cuts fall at many different places in a
        // line or a line end.
        const FileResult streamed = StreamPointCloudText(
            path,
            [&](const PointRecord *records, int count) {
                taken.insert(taken.end(), records, records + count);
                return true;
            },
            {}, 512);
        ASSERT_EQ(streamed.Status, whole.Status) << streamed.Reason;
        EXPECT_EQ(streamed.Line, whole.Line);
        if (withFault) {
            EXPECT_GT(streamed.Line, 3000);
            continue;
        }
        ASSERT_EQ(static_cast<int>(taken.size()), store.get_amount_of_points());
        // Exact comparison is intended: both ways must turn the same text into the same floats,
        // with no rounding difference to allow for.
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_TRUE(taken[i].x == store.points[i].x && taken[i].y == store.points[i].y &&
                        taken[i].z == store.points[i].z && taken[i].intensity == store.points[i].intensity)
                << "record " << i;
    }
}

TEST(PointCloudLoad, FixturesAndHugeFirstLine)
{
    TempDir dir;
    CData3D store(100);
    FileResult r = LoadPointCloudText(store, Fixture("cloud_xyzi_crlf.txt"));
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_EQ(store.get_amount_of_points(), 2); // the intensity-0 line is skipped
    EXPECT_FLOAT_EQ(store.points[1].x, -4.5f);
    EXPECT_FLOAT_EQ(store.points[1].y, -6.125f);
    EXPECT_FLOAT_EQ(store.points[1].z, 5.25f);
    EXPECT_EQ(store.points[1].intensity, 37);

    // The store is filled once and checked once at the end, so all five failing loads in between
    // must leave it alone. A successful load added among them would break the last check.
    FillSentinel(store, 3);
    EXPECT_EQ(LoadPointCloudText(store, Fixture("cloud_five_fields.txt")).Status, FileStatus::Rejected);
    r = LoadPointCloudText(store, Fixture("cloud_text_in_middle.txt"));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Line, 3);
    const std::string huge = dir.File("huge.txt");
    // A first line of 10,485,760 digits with no blank, far over the limit for the first line.
    WriteFile(huge, std::string(10 << 20, '7') + "\n1 2 3\n");
    EXPECT_EQ(LoadPointCloudText(store, huge).Status, FileStatus::Rejected);
    EXPECT_EQ(LoadPointCloudText(store, dir.File("missing.txt")).Status, FileStatus::OpenFailed);
    EXPECT_EQ(LoadPointCloudText(store, Fixture("surface_four.sur")).Status, FileStatus::Ignored);
    EXPECT_TRUE(StoreHoldsSentinel(store, 3));
}

// A cancel is seen in every stretch of a parallel load, however many stretches the machine makes:
// the first question is answered "go on", every later one "stop".
class PointCloudLoadCancel : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(PointCloudLoadCancel, CancelLeavesTheStore)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 800000; ++i) // over the parallel threshold
        text += "1 2 3\n";
    WriteFile(dir.File("big.txt"), text);
    // There is room for all 800000 points, so the load cannot end as Rejected for lack of space
    // before the cancel is noticed.
    CData3D store(1000000);
    FillSentinel(store, 4);
    int asked = 0;
    // Counting the questions makes the cancel independent of timing: number 1 gets true, number 2
    // and later get false. The counter is a plain int, so it relies on the loader not asking from
    // several threads at once.
    FileResult r = LoadPointCloudText(
        store, dir.File("big.txt"), [&](std::int64_t, std::int64_t) { return ++asked < 2; }, {.Stretches = GetParam()});
    EXPECT_EQ(r.Status, FileStatus::Cancelled);
    // At least two questions prove that the load had been told to go on once before it was
    // stopped.
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(StoreHoldsSentinel(store, 4));
}

// 0: one stretch per core of this machine.
INSTANTIATE_TEST_SUITE_P(Stretches, PointCloudLoadCancel, ::testing::Values(0u, 1u, 2u, 4u, 16u),
                         [](const auto &paramInfo) {
                             return paramInfo.param == 0 ? std::string("PerCore") : std::to_string(paramInfo.param);
                         });

TEST(PointCloudFile, RoundTripKeepsFourDecimals)
{
    TempDir dir;
    CData3D store(20000);
    // The fixed seed gives the same sequence of numbers in every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3000, 3000);
    // Intensities run from 1 to 255 and avoid 0, because a skipped point would shift the later
    // indexes and the comparison by i would fail.
    for (int i = 0; i < 20000; ++i)
        store.points[i] = Record(u(rng), u(rng), u(rng), static_cast<std::uint8_t>(1 + i % 255));
    store.amount_of_points = 20000;
    std::vector<PointRecord> original(store.points, store.points + 20000);

    for (bool intensity : {true, false}) {
        const std::string path = dir.File(intensity ? "xyzi.txt" : "xyz.txt");
        ASSERT_TRUE(SavePointCloudText(store, path, Options(intensity)).Ok());
        CData3D loaded(20000);
        FileResult r = LoadPointCloudText(loaded, path);
        ASSERT_TRUE(r.Ok()) << r.Reason;
        ASSERT_EQ(loaded.get_amount_of_points(), 20000);
        for (int i = 0; i < 20000; ++i) {
            // 0.00005 is half a unit of the fourth decimal. The rest leaves room for float
            // precision: near 3000 neighbouring floats are about 0.00024 apart.
            ASSERT_NEAR(loaded.points[i].x, original[i].x, 0.00005 + 1e-3) << i;
            ASSERT_NEAR(loaded.points[i].y, original[i].y, 0.00005 + 1e-3) << i;
            ASSERT_NEAR(loaded.points[i].z, original[i].z, 0.00005 + 1e-3) << i;
            // A file without the intensity column loads with 255 for every point.
            ASSERT_EQ(loaded.points[i].intensity, intensity ? original[i].intensity : 255) << i;
        }
    }
}

// Files of several megabytes are parsed in stretches on all cores: the result must be what one
// pass gives, in file order, and a fault in a later stretch must carry its line in the whole file.
TEST(PointCloudLoad, BigFilesReadInStretchesKeepOrderAndLines)
{
    TempDir dir;
    std::string text;
    char line[64];
    constexpr int Lines = 400000;
    int expectedPoints = 0;
    for (int i = 0; i < Lines; ++i) {
        const int intensity = i % 7 == 3 ? 0 : 1 + i % 250;
        expectedPoints += intensity != 0;
        // snprintf returns the length it wrote, which becomes the count for append. The buffer is
        // passed as a pointer, so it is filled before append reads it.
        text.append(line,
                    std::snprintf(line, sizeof line, "%d.2500   %d   -%d.5   %04d\n", i, i % 1000, i % 333, intensity));
    }
    // Keeps the test meaningful if the line format is changed: a shorter text might no longer be
    // split into stretches.
    ASSERT_GT(text.size(), 8u << 20);
    WriteFile(dir.File("big.txt"), text);
    CData3D store(Lines + 10);
    FileResult r = LoadPointCloudText(store, dir.File("big.txt"));
    ASSERT_TRUE(r.Ok()) << r.Reason;
    ASSERT_EQ(store.get_amount_of_points(), expectedPoints);
    // k counts stored points and i counts lines; they drift apart at each skipped line.
    int k = 0;
    for (int i = 0; i < Lines; ++i) {
        if (i % 7 == 3)
            continue;
        // Equality holds exactly: below 2^19 floats are at most 1/32 apart, so .25 is
        // representable.
        ASSERT_EQ(store.points[k].x, i + 0.25f) << i;
        ASSERT_EQ(store.points[k].z, float(i % 1000)) << i;
        ASSERT_EQ(store.points[k].y, -(i % 333) - 0.5f) << i;
        ASSERT_EQ(store.points[k].intensity, 1 + i % 250) << i;
        ++k;
    }

    // A small store: the file is refused at its 1001st point, as in one pass.
    CData3D small(1000);
    FillSentinel(small, 3);
    r = LoadPointCloudText(small, dir.File("big.txt"));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    std::int64_t lineOfPoint1001 = 0;
    for (int points = 0; points <= 1000; ++lineOfPoint1001)
        points += lineOfPoint1001 % 7 != 3;
    EXPECT_EQ(r.Line, lineOfPoint1001) << r.Reason;
    EXPECT_TRUE(StoreHoldsSentinel(small, 3));

    // A fault near the end: rejected with its line number, store unchanged.
    std::string bad = text;
    // Finds a line end about 2000 characters before the end of the text, so that the new line goes
    // in between two whole lines.
    const std::size_t at = bad.rfind("\n", bad.size() - 2000);
    // Four fields as in the rest of the file, so only the x can be the fault.
    bad.insert(at + 1, "1 2 x 4\n");
    // The range includes the line end at position at. The line ends up to there are the number of
    // lines before the fault, and one more is the fault itself.
    const std::int64_t badLine = std::count(bad.begin(), bad.begin() + at + 1, '\n') + 1;
    WriteFile(dir.File("bad.txt"), bad);
    FillSentinel(store, 3);
    r = LoadPointCloudText(store, dir.File("bad.txt"));
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Line, badLine) << r.Reason;
    EXPECT_TRUE(StoreHoldsSentinel(store, 3));
}

// Saving copies the store out in chunks under its lock, so appends may go on meanwhile; every
// written line is a whole record.
TEST(PointCloudSave, WhileAnotherThreadWritesUnderTheLock)
{
    TempDir dir;
    CData3D store(200000);
    for (int i = 0; i < 200000; ++i)
        store.points[i] = Record(float(i), float(i), float(i), 1);
    store.amount_of_points = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; !done; ++round) {
            {
                std::lock_guard<std::mutex> guard(store.Lock());
                // Each touched record switches between i and i + 1 in all three coordinates at
                // once. A record copied halfway through such a write would show unequal values in
                // its line.
                for (int i = 0; i < 200000; i += 97)
                    store.points[i] = Record(float(i + round % 2), float(i + round % 2), float(i + round % 2), 1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250)); // about the profile rate
        }
    });
    FileResult r = SavePointCloudText(store, dir.File("busy.txt"), Options(false));
    // The flag must be set before join, or the writer would loop forever. The fatal check comes
    // only after the join, because leaving the test with a joinable thread ends the program.
    done = true;
    writer.join();
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Points, 200000);
    const std::string text = ReadFile(dir.File("busy.txt"));
    std::size_t lines = 0, torn = 0;
    for (const char *p = text.c_str(); *p;) {
        char *next = nullptr;
        const double a = std::strtod(p, &next);
        const double b = std::strtod(next, &next);
        const double c = std::strtod(next, &next);
        // After three equal numbers the line must end at once. This relies on saving without
        // intensity: a fourth column would count every line as torn.
        if (*next != '\n' || a != b || b != c)
            ++torn;
        ++lines;
        p = std::strchr(p, '\n') + 1;
    }
    EXPECT_EQ(lines, 200000u);
    EXPECT_EQ(torn, 0u);
}

// Another program shortens and rewrites the file while it loads (a mapped file would end the program
// with SIGBUS): every load ends with a cloud or a clear error, never a crash. 8 MB takes the
// multi-threaded path of the loader.
TEST(PointCloudTextLoad, AFileChangingWhileItLoadsGivesACloudOrAnError)
{
    TempDir dir;
    const std::string path = dir.File("changing.txt");
    std::string full;
    for (int i = 0; full.size() < 8u * 1024 * 1024; ++i)
        full += std::to_string(i % 1000) + ".2500 " + std::to_string(i / 1000) + ".5000 12.7500 100\n";
    WriteFile(path, full);

    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done) {
            // Cuts the file to a third of its size, in general in the middle of a line, and the
            // full text is written back after a short pause.
            truncate(path.c_str(), static_cast<off_t>(full.size() / 3));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            WriteFile(path, full);
        }
    });
    int loaded = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        // A line has at least 26 characters, so 8 MB hold fewer than 330000 points. With room for
        // 1048576, a refusal cannot come from a full store.
        CData3D store(1 << 20);
        const FileResult r = LoadPointCloudText(store, path);
        // Which outcome occurs depends on timing, so both are accepted. A shortened file can load
        // too, with fewer points, because an unended last line is just left out.
        if (r.Ok()) {
            EXPECT_GT(store.get_amount_of_points(), 0);
            ++loaded;
        } else {
            EXPECT_FALSE(r.Reason.empty());
            ++refused;
        }
    }
    // The checks in the loop are non-fatal, so this point is reached and the thread is joined even
    // when one of them fails.
    done = true;
    changer.join();
    EXPECT_EQ(loaded + refused, 40);
}

// The extension counts in any case, for loading and saving alike.
TEST(PointCloudText, AnUpperCaseExtensionIsATextFile)
{
    TempDir dir;
    const std::string path = dir.File("scan.TXT");
    WriteFile(path, "1 2 3 7\n");
    CData3D store(10);
    ASSERT_TRUE(LoadPointCloudText(store, path).Ok());
    EXPECT_EQ(store.get_amount_of_points(), 1);
    EXPECT_TRUE(SavePointCloudText(store, dir.File("copy.Txt"), Options(true)).Ok());
    // The columns come back in the order they were read: loading puts the second into z and the
    // third into y, and saving writes z before y again.
    EXPECT_EQ(ReadFile(dir.File("copy.Txt")), "1.0000   2.0000   3.0000   0007\n");
}

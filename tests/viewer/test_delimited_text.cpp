// Delimited text import (".csv" and the like) into the point store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ViewerTestFiles.h"
#include "viewer/DelimitedText.h"

using namespace viewer;
using namespace viewer_test;

namespace
{

struct GoodText {
    const char *name;
    std::string text;
    char separator;
    bool header;
    std::vector<PointRecord> points; // store axes: y the height (third column), z the travel
};

class DelimitedAccepts : public ::testing::TestWithParam<GoodText>
{
};

} // namespace

TEST_P(DelimitedAccepts, EveryLineAPointInFileColumns)
{
    const GoodText &g = GetParam();
    CData3D store(8);
    DelimitedContents contents;
    const FileResult r = LoadDelimitedTextFromMemory(store, g.text.data(), g.text.size(), &contents);
    ASSERT_TRUE(r.Ok()) << r.Reason << " (line " << r.Line << ")";
    EXPECT_EQ(contents.Separator, g.separator);
    EXPECT_EQ(contents.HasHeader, g.header);
    ASSERT_EQ(store.amount_of_points, static_cast<int>(g.points.size()));
    // The comparison covers the whole record byte by byte, so fields that the text does not supply
    // must match too.
    for (std::size_t i = 0; i < g.points.size(); ++i)
        EXPECT_EQ(std::memcmp(&store.points[i], &g.points[i], sizeof(PointRecord)), 0) << i;
}

// Blank lines, even with spaces in them, add no point, and a lone carriage return ends a line.
// Without a fourth column the intensity is 255; with one it is rounded and kept within 1 to 255,
// so 0 becomes 1, 12.6 becomes 13 and 300 becomes 255.
INSTANTIATE_TEST_SUITE_P(
    DelimitedText, DelimitedAccepts,
    ::testing::Values(
        GoodText{"Comma", "1,2,3\n-4.5,5e1,.25\n", ',', false, {Record(1, 3, 2, 255), Record(-4.5f, 0.25f, 50, 255)}},
        GoodText{"SemicolonCrLfHeader",
                 "X [mm];Y [mm];Z [mm]\r\n1;2;3\r\n\r\n4;5;6\r\n",
                 ';',
                 true,
                 {Record(1, 3, 2, 255), Record(4, 6, 5, 255)}},
        GoodText{"TabLoneCrNoLastLineEnd",
                 "1\t2\t3\r  \r4\t5\t6",
                 '\t',
                 false,
                 {Record(1, 3, 2, 255), Record(4, 6, 5, 255)}},
        GoodText{"IntensityRoundedAndClamped",
                 "x, y, z, i\n 1 , +2 , 3 , 0\n1,2,3,12.6\n1,2,3,300\n",
                 ',',
                 true,
                 {Record(1, 3, 2, 1), Record(1, 3, 2, 13), Record(1, 3, 2, 255)}}),
    [](const ::testing::TestParamInfo<GoodText> &paramInfo) { return std::string(paramInfo.param.name); });

namespace
{

// One refused text. The reason is a fragment to be found in the message, not the whole of it.
// Lines count from 1 with blank ones included, and 0 stands for a text that has no line at all.
struct BadText {
    const char *name;
    std::string text;
    const char *reason;
    std::int64_t line;
};

class DelimitedRejects : public ::testing::TestWithParam<BadText>
{
};

} // namespace

TEST_P(DelimitedRejects, WithTheLineAndTheStoreUnchanged)
{
    const BadText &b = GetParam();
    CData3D store(8);
    // The store is filled beforehand so that a refusal after some good lines, such as MoreValues,
    // would show if those points had already been written.
    FillSentinel(store, 3);
    const FileResult r = LoadDelimitedTextFromMemory(store, b.text.data(), b.text.size());
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_NE(r.Reason.find(b.reason), std::string::npos) << r.Reason;
    EXPECT_EQ(r.Line, b.line);
    EXPECT_TRUE(StoreHoldsSentinel(store, 3));
}

INSTANTIATE_TEST_SUITE_P(
    DelimitedText, DelimitedRejects,
    ::testing::Values(BadText{"Empty", "", "no point", 0}, BadText{"HeaderOnly", "x,y,z\r\n\r\n", "no point", 2},
                      BadText{"Spaces", "1 2 3\n", "No comma, semicolon or tab", 1},
                      BadText{"TwoValues", "x;y\n1;2\n", "holds 2 values; a point needs 3", 2},
                      BadText{"FewerValues", "1,2,3\r4,5,6\r7,8\r", "holds 2 values; the first point's line holds 3",
                              3},
                      BadText{"MoreValues", "1,2,3\n1,2,3,4\n", "holds 4 values", 2},
                      BadText{"Word", "1,2,3\n\n1,two,3\n", "Value 2, \"two\", is not a finite number", 3},
                      BadText{"DecimalComma", "1,5;2,5;3,5\n", "Value 1, \"1,5\"", 1},
                      BadText{"TwoPoints", "1,2.5.1,3\n", "Value 2, \"2.5.1\"", 1},
                      BadText{"NotFinite", "1,2,3\n1,nan,3\n", "Value 2, \"nan\"", 2},
                      BadText{"TooLarge", "1,2,1e39\n", "too large for a point", 1},
                      BadText{"SecondHeader", "x,y,z\nx,y,z\n", "Value 1, \"x\"", 2},
                      BadText{"MoreThanTheStore",
                              [] {
                                  std::string nine;
                                  for (int i = 0; i < 9; ++i)
                                      nine += "0,0,0\n";
                                  return nine;
                              }(),
                              "more points than the store holds (8)", 9}),
    [](const ::testing::TestParamInfo<BadText> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(DelimitedText, LoadsAFileFromDisk)
{
    TempDir dir;
    WriteFile(dir.File("c.csv"), "x,y,z,intensity\n1.5,300,20.25,7\n");
    CData3D store(8);
    DelimitedContents contents;
    ASSERT_TRUE(LoadDelimitedText(store, dir.File("c.csv"), &contents).Ok());
    EXPECT_TRUE(contents.HasIntensity);
    ASSERT_EQ(store.amount_of_points, 1);
    // The travel of 300 in the second column ends up in z and the height of 20.25 in y; the
    // intensity of 7 is kept as given.
    const PointRecord expected = Record(1.5f, 20.25f, 300.0f, 7);
    EXPECT_EQ(std::memcmp(&store.points[0], &expected, sizeof expected), 0);
    // A file that cannot be opened has its own status, apart from Rejected, which is for text that
    // was read and refused.
    EXPECT_EQ(LoadDelimitedText(store, dir.File("missing.csv")).Status, FileStatus::OpenFailed);
}

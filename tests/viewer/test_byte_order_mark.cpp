// Every text reader starts after a UTF-8 byte-order mark: the file reads as it does without one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ViewerTestFiles.h"
#include "viewer/DelimitedText.h"
#include "viewer/PcdFile.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/StlLoader.h"
#include "viewer/SurfaceFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{

using Loader = std::function<FileResult(CData3D &, const std::string &)>;

// The streamed text reader, gathered into the store as the whole-file readers fill it.
FileResult StreamIntoStore(CData3D &store, const std::string &path)
{
    // The reader hands over records in batches, which are gathered first and copied in one go. The
    // store must have room for all of them. The reader's result is returned as it is, so a failure
    // reaches the test like that of the other loaders.
    std::vector<PointRecord> taken;
    FileResult r = StreamPointCloudText(path, [&](const PointRecord *records, int n) {
        taken.insert(taken.end(), records, records + n);
        return true;
    });
    std::copy(taken.begin(), taken.end(), store.points);
    store.amount_of_points = static_cast<int>(taken.size());
    return r;
}

// One reader with a small input: the file name supplies the extension, and points is the number of
// records the text must yield.
struct MarkCase {
    const char *name;
    const char *file;
    std::string text;
    Loader load;
    int points;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of its
// raw bytes.
void PrintTo(const MarkCase &c, std::ostream *os)
{
    *os << c.name;
}

class ByteOrderMark : public ::testing::TestWithParam<MarkCase>
{
};

TEST_P(ByteOrderMark, FileReadsAsWithoutIt)
{
    const MarkCase &c = GetParam();
    TempDir dir;
    // The prefix goes in front, so both files keep the extension of the case.
    const std::string plain = dir.File(std::string("plain_") + c.file);
    const std::string marked = dir.File(std::string("marked_") + c.file);
    WriteFile(plain, c.text);
    // The mark is a literal of its own: a hex escape takes in every hex digit that follows, so
    // text such as "1 2 3" joined to it would change the last byte.
    WriteFile(marked, "\xEF\xBB\xBF" + c.text);
    CData3D expected(100), loaded(100);
    // The plain file is loaded first, so a mistake in the sample text shows up here and is not
    // blamed on the mark.
    const FileResult reference = c.load(expected, plain);
    ASSERT_TRUE(reference.Ok()) << reference.Reason;
    // Without a fixed count, two loads that both gave nothing would compare as equal.
    ASSERT_EQ(expected.get_amount_of_points(), c.points);

    const FileResult r = c.load(loaded, marked);
    // The reason and line tell where the reader stumbled; a mark that was not skipped would show
    // at the start.
    ASSERT_TRUE(r.Ok()) << r.Reason << " (line " << r.Line << ")";
    ASSERT_EQ(loaded.get_amount_of_points(), c.points);
    for (int i = 0; i < c.points; ++i)
        EXPECT_EQ(std::memcmp(&loaded.points[i], &expected.points[i], sizeof(PointRecord)), 0) << "point " << i;
}

// The three data lines must agree with WIDTH and POINTS in the header.
const std::string PcdAscii = "VERSION .7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 3\nHEIGHT 1\n"
                             "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA ascii\n1 2 3\n4 5 6\n7 8 9\n";
const std::string PlyAscii = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nend_header\n1 2 3\n4 5 6\n7 8 9\n";
// One facet with three corners, which the store holds as three points.
const std::string StlAscii = "solid one\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                             "   vertex 0 1 0\n  endloop\n endfacet\nendsolid one\n";

// In the plain tables the mark stands right before the first number, so a reader that dropped that
// line as unreadable would come out one point short. In the headed kinds it stands before the word
// that opens the file, such as VERSION, ply or solid, or before the column title x in
// CsvWithHeader. The last argument names each test after its case, which is why the names hold
// only letters.
INSTANTIATE_TEST_SUITE_P(
    Readers, ByteOrderMark,
    ::testing::Values(
        MarkCase{"Txt", "cloud.txt", "1 2 3\n4 5 6\n7 8 9\n",
                 [](CData3D &s, const std::string &p) { return LoadPointCloudText(s, p); }, 3},
        MarkCase{"TxtWithIntensity", "cloud.txt", "1 2 3 10\n4 5 6 20\n",
                 [](CData3D &s, const std::string &p) { return LoadPointCloudText(s, p); }, 2},
        MarkCase{"TxtStreamed", "cloud.txt", "1 2 3\n4 5 6\n7 8 9\n", StreamIntoStore, 3},
        MarkCase{"Csv", "cloud.csv", "1,2,3\n4,5,6\n7,8,9\n",
                 [](CData3D &s, const std::string &p) { return LoadDelimitedText(s, p); }, 3},
        MarkCase{"CsvWithHeader", "cloud.csv", "x;y;z\n1;2;3\n4;5;6\n",
                 [](CData3D &s, const std::string &p) { return LoadDelimitedText(s, p); }, 2},
        MarkCase{"Surface", "surface.sur",
                 "0.0000   0.5000   0.0000   0.0000   1.0000   0.0000   10\n"
                 "1.0000   1.5000   -1.0000   0.0000   1.0000   0.0000   50\n",
                 [](CData3D &s, const std::string &p) { return LoadSurfaceFile(s, p); }, 2},
        MarkCase{"PcdAscii", "cloud.pcd", PcdAscii, [](CData3D &s, const std::string &p) { return LoadPcd(s, p); }, 3},
        MarkCase{"PlyAscii", "cloud.ply", PlyAscii, [](CData3D &s, const std::string &p) { return LoadPly(s, p); }, 3},
        MarkCase{"StlAscii", "part.stl", StlAscii, LoadStlIntoStore, 3}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

} // namespace

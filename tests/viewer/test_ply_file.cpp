// Binary PLY writer and reader of the point store.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ViewerTestFiles.h"
#include "settings/ProgramSettings.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/ProfileAppender.h"
#include "viewer/SurfaceFile.h"

using namespace viewer;
using viewer_test::ReadFile;
using viewer_test::Record;
using viewer_test::TempDir;
using viewer_test::WriteFile;

namespace
{

// Packs the values in the byte order of the host, which matches a binary_little_endian body on a
// little-endian machine. Three values make one 12-byte row under XyzHeader.
std::string Floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float v : values)
        bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

// Holds the property lines alone, so that a case can put its own elements before the vertices and
// append end_header itself.
const std::string XyzProperties = "property float x\nproperty float y\nproperty float z\n";

const std::string AsciiHeader = "ply\nformat ascii 1.0\nelement vertex 2\n"
                                "property float x\nproperty float y\nproperty float z\nend_header\n";

// Promises two rows of three floats, so a complete body has 24 bytes. Cases append a shorter body
// or a bad value.
const std::string XyzHeader = "ply\nformat binary_little_endian 1.0\nelement vertex 2\n"
                              "property float x\nproperty float y\nproperty float z\nend_header\n";

} // namespace

TEST(PlyFile, SaveAndLoadKeepPositionsNormalsAndIntensityInFileAxes)
{
    TempDir dir;
    CData3D store(64);
    // The arguments run x, height, travel, intensity and then the normal in the same order, which
    // is the record's order and not the file's.
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 255, 0.0f, 1.0f, 0.0f);
    store.points[1] = Record(0, 0, 0, 0); // no point: not written
    store.points[2] = Record(-2.0f, 5.0f, 7.0f, 9, 0.6f, 0.0f, 0.8f);
    // Filling points directly does not move the count, so it is set by hand. It includes the empty
    // record in the middle.
    store.amount_of_points = 3;
    PlySaveOptions options;
    options.WithNormals = true;
    const std::string path = dir.File("cloud.ply");
    const FileResult saved = SavePly(store, path, options);
    ASSERT_TRUE(saved.Ok()) << saved.Reason;
    // Two of three records, as intensity 0 marks a place without a point. The header below must
    // state this same 2: a vertex count of 3 would promise a row that is not in the body.
    EXPECT_EQ(saved.Points, 2);

    const std::string bytes = ReadFile(path);
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment Lumetra Duzu 3D point cloud\n"
                               "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                               "property float nx\nproperty float ny\nproperty float nz\n"
                               "property uchar intensity\nend_header\n";
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // A row is six floats and one byte, 6 * 4 + 1 = 25, with no padding between rows.
    ASSERT_EQ(bytes.size(), header.size() + 2 * 25);
    // File y is the travel (record z), file z the height (record y), like the text file's columns.
    EXPECT_EQ(bytes.substr(header.size(), 24), Floats({1.5f, 300.0f, 20.25f, 0.0f, 0.0f, 1.0f}));
    // Plain char may be signed, in which case 255 would read as -1 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[header.size() + 24]), 255);

    CData3D loaded(64);
    PlyContents contents;
    const FileResult r = LoadPly(loaded, path, &contents);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_TRUE(contents.HasIntensity);
    EXPECT_TRUE(contents.HasNormals);
    ASSERT_EQ(loaded.amount_of_points, 2);
    // A byte comparison covers position, normal and intensity at once and allows no rounding.
    // Writing floats and swapping the axes twice must give back the same bits, including 0.6 and
    // 0.8, which have no exact float form.
    EXPECT_EQ(std::memcmp(&loaded.points[0], &store.points[0], sizeof(PointRecord)), 0);
    // The reader packs its points, so the third record of the source store is the second one here.
    EXPECT_EQ(std::memcmp(&loaded.points[1], &store.points[2], sizeof(PointRecord)), 0);
}

TEST(PlyFile, SensorCoordinatesAndPositionsOnly)
{
    TempDir dir;
    CData3D store(8);
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 200);
    store.amount_of_points = 1;
    PlySaveOptions options;
    options.WithIntensity = false;
    options.SaveInScannerCoordinates = true;
    // In scanner coordinates the height is measured down from this range: 100 - 20.25 = 79.75. The
    // x and travel values stay as they are.
    options.HeightRange = 100.0;
    const std::string path = dir.File("sensor.ply");
    ASSERT_TRUE(SavePly(store, path, options).Ok());
    const std::string bytes = ReadFile(path);
    // The last 12 bytes are a whole row here, because neither normals nor an intensity byte follow
    // the position.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), Floats({1.5f, 300.0f, 79.75f}));

    CData3D loaded(8);
    PlyContents contents;
    ASSERT_TRUE(LoadPly(loaded, path, &contents).Ok());
    EXPECT_FALSE(contents.HasIntensity);
    EXPECT_FALSE(contents.HasNormals);
    EXPECT_EQ(loaded.points[0].intensity, 255); // like a text file without intensities
    // Loading does not turn the height back: the file carries no such conversion for the reader,
    // so the store gets 79.75 and not the original 20.25.
    EXPECT_FLOAT_EQ(loaded.points[0].y, 79.75f);
}

TEST(PlyFile, OtherToolsFilesWithExtraPropertiesTypesAndFaces)
{
    // double positions, a colour and a confidence to skip, int intensity (one of them 0), faces after.
    std::string file = "ply\r\nformat binary_little_endian 1.0\r\ncomment made elsewhere\r\nelement vertex 2\r\n"
                       "property double x\r\nproperty double y\r\nproperty double z\r\nproperty uchar red\r\n"
                       "property float confidence\r\nproperty int intensity\r\n"
                       "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";
    // Writes one row in the order of the header's properties: three doubles, a colour byte, a
    // float and an int, 24 + 1 + 4 + 4 = 33 bytes. The reader has to step over the 5 bytes in the
    // middle by their declared sizes; a wrong size would shift the intensity and the whole second
    // row.
    auto vertex = [&](double x, double y, double z, std::int32_t intensity) {
        file.append(reinterpret_cast<const char *>(&x), 8);
        file.append(reinterpret_cast<const char *>(&y), 8);
        file.append(reinterpret_cast<const char *>(&z), 8);
        file += '\x7f';
        file += Floats({0.5f});
        file.append(reinterpret_cast<const char *>(&intensity), 4);
    };
    vertex(1.0, 2.0, 3.0, 1000); // clamped to 255
    vertex(4.0, 5.0, 6.0, 0);    // no point
    file += "\x03\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00";

    CData3D store(8);
    PlyContents contents;
    const FileResult r = LoadPlyFromMemory(store, file.data(), file.size(), &contents);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    // Vertices reports what the header declares, while amount_of_points counts the records kept.
    // They differ by the vertex with intensity 0.
    EXPECT_EQ(contents.Vertices, 2);
    ASSERT_EQ(store.amount_of_points, 1);
    EXPECT_EQ(store.points[0].x, 1.0f);
    // The file's y of 2 is the travel and becomes z; the file's z of 3 is the height and becomes
    // y.
    EXPECT_EQ(store.points[0].z, 2.0f);
    EXPECT_EQ(store.points[0].y, 3.0f);
    EXPECT_EQ(store.points[0].intensity, 255);
}

TEST(PlyFile, AsciiAndBigEndianFilesOfOtherTools)
{
    // The same two vertices: CR LF header lines, several blanks, both type names, comments and
    // obj_info, an element with a list before the vertices, a skipped property and faces after them.
    const std::string head = "comment made elsewhere\r\nobj_info scanner 7\r\nelement material 2\r\n"
                             "property list uint8 int32 ids\r\nproperty float32 shine\r\n"
                             "element vertex 2\r\nproperty  float32  x\r\nproperty float64 y\r\n"
                             "property uchar red\r\nproperty float z\r\nproperty uint16 intensity\r\n"
                             "property float nx\r\nproperty float ny\r\nproperty float nz\r\n"
                             "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n";
    // The first material row reads as a list of 2 (7 and 8) and shine 0.5, the second as an empty
    // list and shine 1. The vertex row then gives x 1.5, y -20, red 9, z 3, intensity 1000 and
    // normal 0 0 1. Exponents, repeated blanks and a leading tab have to be accepted on the way.
    const std::string ascii = "ply\r\nformat ascii 1.0\r\n" + head +
                              "2 7 8 0.5\r\n0 1\r\n"
                              "1.5   -2e1 9 3 1000 0 0 1\r\n\t-4 5 9 6 0 0 1 0\r\n3 0 1 1\r\n";
    // Reverses the host's bytes, which gives big-endian values on a little-endian machine. The
    // argument's type fixes the width, so each call must match the header: be(-20.0) is 8 bytes
    // for float64, be(3.0f) is 4 for float.
    auto be = [](auto v) {
        std::string bytes(reinterpret_cast<const char *>(&v), sizeof v);
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    std::string big = "ply\r\nformat  binary_big_endian  1.0\r\n" + head;
    // The two material rows differ in length, 1 + 8 + 4 = 13 bytes against 1 + 4 = 5. The start of
    // the vertices can therefore be found only by reading each list count, not by multiplying a
    // row size.
    big += std::string("\x02", 1) + be(std::int32_t{7}) + be(std::int32_t{8}) + be(0.5f);
    // The explicit length keeps the zero byte; as a plain C string the literal would be empty and
    // the count would vanish from the data.
    big += std::string("\x00", 1) + be(1.0f);
    big += be(1.5f) + be(-20.0) + "\x09" + be(3.0f) + be(std::uint16_t{1000}) + be(0.0f) + be(0.0f) + be(1.0f);
    big += be(-4.0f) + be(5.0) + "\x09" + be(6.0f) + be(std::uint16_t{0}) + be(0.0f) + be(1.0f) + be(0.0f);

    for (const std::string &file : {ascii, big}) {
        CData3D store(8);
        PlyContents contents;
        const FileResult r = LoadPlyFromMemory(store, file.data(), file.size(), &contents);
        ASSERT_TRUE(r.Ok()) << r.Reason << " (line " << r.Line << ")";
        EXPECT_TRUE(contents.HasNormals && contents.HasIntensity);
        ASSERT_EQ(store.amount_of_points, 1); // the second vertex has intensity 0
        // Both encodings must give this one record. Intensity 1000 is clamped to 255, and the
        // file's normal (0, 0, 1) becomes (0, 1, 0) because normals swap y and z just as positions
        // do.
        const PointRecord expected = Record(1.5f, 3.0f, -20.0f, 255, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(std::memcmp(&store.points[0], &expected, sizeof expected), 0);
    }
}

TEST(PlyFile, AsciiFaultsCarryTheirLine)
{
    CData3D store(8);
    const std::string file = AsciiHeader + "1 2 3\r\n\r\n4 5 x\r\n";
    const FileResult r = LoadPlyFromMemory(store, file.data(), file.size());
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    // The blank line holds no vertex but still counts as a line, so the message leads to the place
    // an editor shows.
    EXPECT_EQ(r.Line, 10); // seven header lines, the first vertex, a blank line
}

// One malformed file and a fragment its message must contain. The fragment need not be the whole
// text, so wording around it can change without touching the table. The name becomes part of the
// test's name, where letters and digits are accepted.
struct BadPly {
    const char *name;
    std::string bytes;
    const char *reason;
};

class PlyRejects : public ::testing::TestWithParam<BadPly>
{
};

TEST_P(PlyRejects, WithAReasonAndTheStoreUnchanged)
{
    CData3D store(8);
    // A record present before the load makes a partial write visible: a reader that stored
    // vertices while still checking the file would change the count or this intensity of 42.
    store.points[0] = Record(7, 8, 9, 42);
    store.amount_of_points = 1;
    const BadPly &bad = GetParam();
    const FileResult r = LoadPlyFromMemory(store, bad.bytes.data(), bad.bytes.size());
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    // Checking the reason as well as the status shows that the file failed at the intended rule
    // and not at an earlier one.
    EXPECT_NE(r.Reason.find(bad.reason), std::string::npos) << r.Reason;
    EXPECT_EQ(store.amount_of_points, 1);
    EXPECT_EQ(store.points[0].intensity, 42);
}

// Some cases differ by one detail. HugeCount is 2^64 - 1, which fits 64 bits, but times 12 bytes
// per row would wrap, so it must be refused as longer than the file; CountOverflow does not fit at
// all and has its own message. MoreThanTheStore supplies all 9 * 3 = 27 bytes, leaving the store's
// 8 places as the sole obstacle. AsciiCut has 9 body bytes, too few for six numbers with
// separators, while the blanks in AsciiCutLate get past that size check and the missing value is
// found during parsing.
INSTANTIATE_TEST_SUITE_P(
    PlyFile, PlyRejects,
    ::testing::Values(
        BadPly{"Empty", "", "no \"end_header\""}, BadPly{"NotPly", "plx\nend_header\n", "not a PLY file"},
        BadPly{"UnknownFormat", "ply\nformat binary_middle_endian 1.0\nend_header\n",
               "\"binary_middle_endian\" is not known"},
        BadPly{"FormatVersion", "ply\nformat ascii 2.0\nend_header\n", "malformed PLY format line"},
        BadPly{"PropertyBeforeElement", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", "before any element"},
        BadPly{"NoFormat", "ply\nelement vertex 0\nproperty float x\nend_header\n", "no format line"},
        BadPly{"NoEnd", "ply\nformat binary_little_endian 1.0\nelement vertex 1\n", "no \"end_header\""},
        BadPly{"HeaderTooLong", "ply\nformat binary_little_endian 1.0\n" + std::string(70000, ' ') + "\nend_header\n",
               "64 KiB"},
        BadPly{"NulInHeader", std::string("ply\nformat binary_little_endian 1.0\ncomment a\0b\nend_header\n", 55),
               "NUL"},
        BadPly{"NoVertices", "ply\nformat binary_little_endian 1.0\nend_header\n", "no vertex element"},
        BadPly{"NoZ",
               "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
               "end_header\n",
               "lack x, y or z"},
        BadPly{"ListInVertex",
               "ply\nformat binary_little_endian 1.0\nelement vertex 0\n"
               "property list uchar int x\nend_header\n",
               "list properties"},
        BadPly{"UnknownType",
               "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float128 x\n"
               "end_header\n",
               "malformed PLY property"},
        BadPly{"RepeatedX",
               "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\n"
               "property float x\nend_header\n",
               "repeats"},
        BadPly{"HalfNormal",
               "ply\nformat binary_little_endian 1.0\nelement vertex 0\nproperty float x\n"
               "property float y\nproperty float z\nproperty float nx\nend_header\n",
               "incomplete normal"},
        BadPly{"ListBeyondFile",
               "ply\nformat binary_little_endian 1.0\nelement face 1\n"
               "property list uchar int vertex_indices\nelement vertex 0\n" +
                   XyzProperties + "end_header\n\x03\x01",
               "shorter than its 1 \"face\" elements"},
        BadPly{"FloatListCount",
               "ply\nformat binary_little_endian 1.0\nelement face 1\n"
               "property list float int vertex_indices\nelement vertex 0\n" +
                   XyzProperties + "end_header\n",
               "integer type"},
        BadPly{"NegativeListCount",
               "ply\nformat binary_big_endian 1.0\nelement face 1\n"
               "property list char int vertex_indices\nelement vertex 0\n" +
                   XyzProperties + "end_header\n\xff",
               "negative count"},
        BadPly{"AsciiListCount",
               "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
               "element vertex 0\n" +
                   XyzProperties + "end_header\n2.5 1 2\n",
               "not a whole number"},
        BadPly{"AsciiListCut",
               "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
               "element vertex 0\n" +
                   XyzProperties + "end_header\n3 1 2\n",
               "ends within a list"},
        BadPly{"AsciiWord", AsciiHeader + "1 2 3\n4 five 6\n", "PLY vertex 1: \"five\" is not a number"},
        BadPly{"AsciiCut", AsciiHeader + "1 2 3\n4 5", "shorter than its 2 vertices"},
        BadPly{"AsciiCutLate", AsciiHeader + "1 2 3\n4 5          \n", "ends within vertex 1 of 2"},
        BadPly{"AsciiNotFinite", AsciiHeader + "1 2 3\n4 inf 6\n", "not a finite float"},
        BadPly{"NegativeCount", "ply\nformat binary_little_endian 1.0\nelement vertex -1\nend_header\n",
               "malformed PLY element"},
        BadPly{"CountBeyondFile", XyzHeader + Floats({1, 2, 3, 4, 5}), "shorter than its 2 vertices"},
        BadPly{"HugeCount",
               "ply\nformat binary_little_endian 1.0\nelement vertex 18446744073709551615\n"
               "property float x\nproperty float y\nproperty float z\nend_header\n",
               "shorter than"},
        BadPly{"CountOverflow",
               "ply\nformat binary_little_endian 1.0\nelement vertex 99999999999999999999999\n"
               "property float x\nproperty float y\nproperty float z\nend_header\n",
               "is too large"},
        BadPly{"MoreThanTheStore",
               "ply\nformat binary_little_endian 1.0\nelement vertex 9\nproperty uchar x\n"
               "property uchar y\nproperty uchar z\nend_header\n" +
                   std::string(27, '\1'),
               "more vertices than the store holds"},
        BadPly{"NotFinite", XyzHeader + Floats({1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN(), 6}),
               "not a finite float"},
        BadPly{"UnknownLine", "ply\nformat binary_little_endian 1.0\nvertices 3\nend_header\n", "unknown PLY header"}),
    [](const ::testing::TestParamInfo<BadPly> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(PlyFile, UnwritableFileFailsToOpen)
{
    CData3D store(4);
    // Creating a file does not create its folder, so opening fails. The status is OpenFailed and
    // not Rejected, which the reader uses for bad content.
    EXPECT_EQ(SavePly(store, "/nonexistent-folder/x.ply", {}).Status, FileStatus::OpenFailed);
}

TEST(PlyFile, CloudHasNormalsOnlyForPointsWithANormal)
{
    CData3D store(4);
    store.points[0] = Record(1, 2, 3, 10);
    // Has a normal but intensity 0, so it must not count; otherwise an export would carry normal
    // columns without a single normal in them.
    store.points[1] = Record(1, 2, 3, 0, 1, 0, 0); // not a point
    store.amount_of_points = 2;
    EXPECT_FALSE(CloudHasNormals(store));
    // One component on one valid point is enough to turn the answer.
    store.points[0].nz = 1.0f;
    EXPECT_TRUE(CloudHasNormals(store));
}

// A source that writes over the records of an earlier surface; whether the export then has normals.
struct LaterSource {
    const char *name;
    // Gets the store with the surface still in it, plus the folder for files it needs to load.
    std::function<void(CData3D &, const TempDir &)> write;
    bool hasNormals;
};

// Sources that bring no normals reuse records in which a surface left some. CloudHasNormals looks
// at the records, so a source that does not overwrite the old normals would make them appear as
// its own.
class AfterASurface : public ::testing::TestWithParam<LaterSource>
{
};

TEST_P(AfterASurface, TheCloudHasNormalsOnlyWhenItsSourceHadThem)
{
    TempDir dir;
    CData3D store(64);
    const std::string surface = dir.File("surface.sur");
    // Each line is a position, a normal and an intensity: four corners of a unit square, all
    // facing along the file's z.
    WriteFile(surface, "0 0 0 0 0 1 255\n1 0 0 0 0 1 255\n0 1 0 0 0 1 255\n1 1 0 0 0 1 255\n");
    ASSERT_TRUE(LoadSurfaceFile(store, surface).Ok());
    // Without this the cases expecting false would pass even if the surface had never put a normal
    // into the store.
    ASSERT_TRUE(CloudHasNormals(store));

    GetParam().write(store, dir);
    // An empty store would also report no normals, so the source must have delivered points before
    // the answer means something. The check also catches a failed load inside write, since a fatal
    // assertion there leaves just that function and not this test.
    ASSERT_GT(store.amount_of_points, 0);
    EXPECT_EQ(CloudHasNormals(store), GetParam().hasNormals);
}

namespace
{
// Puts a single profile into the store along the linear or the rotary path. Both write records
// themselves, so each has to replace the old normals on its own.
void AppendProfile(CData3D &store, bool rotary)
{
    TProgramSettings settings;
    ProfileAppender appender(store, settings);
    appender.IsRotary = rotary;
    // Every sample has the same value, real part 5 and imaginary part 7; the test looks at
    // normals, not at where the points land.
    std::vector<std::complex<double>> profile(viewer::ProfilePoints, {5.0, 7.0});
    std::vector<unsigned char> intensity(viewer::ProfilePoints, 0);
    // Two samples get an intensity above 0 and so count as points, which the caller's check for a
    // filled store relies on.
    intensity[0] = intensity[1] = 200;
    if (rotary)
        appender.AppendRotary(profile.data(), intensity.data(), 10);
    else
        appender.Append(profile.data(), intensity.data(), 3.0);
}
} // namespace

// Three sources bring no normals and must answer false. AnotherSurface is the counterpart: it
// answers true, so a store that dropped normals on every load would fail here.
INSTANTIATE_TEST_SUITE_P(
    PlyFile, AfterASurface,
    ::testing::Values(
        LaterSource{"TextCloud",
                    [](CData3D &store, const TempDir &dir) {
                        // Three columns are positions alone; the two points take the places of the
                        // first records of the surface.
                        WriteFile(dir.File("cloud.txt"), "1 2 3\n4 5 6\n");
                        ASSERT_TRUE(LoadPointCloudText(store, dir.File("cloud.txt")).Ok());
                    },
                    false},
        LaterSource{"LinearProfile", [](CData3D &store, const TempDir &) { AppendProfile(store, false); }, false},
        LaterSource{"RotaryProfile", [](CData3D &store, const TempDir &) { AppendProfile(store, true); }, false},
        LaterSource{"AnotherSurface",
                    [](CData3D &store, const TempDir &dir) {
                        // Three points with normals along x, fewer than the four of the first
                        // surface, so the new cloud is shorter than the one it replaces.
                        WriteFile(dir.File("next.sur"), "0 0 0 1 0 0 255\n1 0 0 1 0 0 255\n"
                                                        "0 1 0 1 0 0 255\n");
                        ASSERT_TRUE(LoadSurfaceFile(store, dir.File("next.sur")).Ok());
                    },
                    true}),
    [](const ::testing::TestParamInfo<LaterSource> &paramInfo) { return std::string(paramInfo.param.name); });

// PCD reader and writer of the point store, and the round trip through every PLY and PCD kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PcdTestFiles.h"
#include "ViewerTestFiles.h"
#include "viewer/PcdFile.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{

// Joins the raw memory of the values in the host's byte order, with nothing between them. Callers
// spell out T because it fixes the width and encoding: Bytes<float>({1, 2, 3}) gives three 4-byte
// floats, whereas a bare {1, 2, 3} would be deduced as int.
template <typename T> std::string Bytes(std::initializer_list<T> values)
{
    std::string bytes;
    for (T v : values)
        bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

// Works on a copy and returns it, so it can wrap Record in one expression. The components are in
// the record's axes, where ny is the height and nz the travel, not in the order of the file.
PointRecord WithNormal(PointRecord r, float nx, float ny, float nz)
{
    r.nx = nx;
    r.ny = ny;
    r.nz = nz;
    return r;
}

// Loads from memory, so a test can hand over damaged or hand-built bytes without a temporary file.
FileResult LoadBytes(CData3D &store, const std::string &bytes, PcdContents *contents = nullptr)
{
    return LoadPcdFromMemory(store, bytes.data(), bytes.size(), contents);
}

// Kept as text because it is pasted into an ascii data line.
const std::string Nan = "nan";

} // namespace

TEST(PcdFile, SaveWritesTheHeaderPclWritesAndFileAxes)
{
    TempDir dir;
    CData3D store(8);
    store.points[0] = WithNormal(Record(1.5f, 20.25f, 300.0f, 7), 0.6f, 0.0f, 0.8f);
    store.points[1] = Record(9, 9, 9, 0); // no point: not written
    // Counts the used slots, the empty one included; the header below must therefore say WIDTH 1
    // and POINTS 1, not 2.
    store.amount_of_points = 2;
    PcdSaveOptions options;
    options.WithNormals = true;
    const std::string path = dir.File("c.pcd");
    ASSERT_TRUE(SavePcd(store, path, options).Ok());

    const std::string header = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n"
                               "FIELDS x y z intensity normal_x normal_y normal_z\nSIZE 4 4 4 4 4 4 4\n"
                               "TYPE F F F F F F F\nCOUNT 1 1 1 1 1 1 1\nWIDTH 1\nHEIGHT 1\n"
                               "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 1\nDATA binary\n";
    const std::string bytes = ReadFile(path);
    // Has to stop the test on a mismatch: the substr below throws if the file is shorter than the
    // header.
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // File y is the travel (record z), file z the height (record y); the same for the normal.
    EXPECT_EQ(bytes.substr(header.size()), Bytes<float>({1.5f, 300.0f, 20.25f, 7.0f, 0.6f, 0.8f, 0.0f}));

    CData3D loaded(8);
    PcdContents contents;
    ASSERT_TRUE(LoadPcd(loaded, path, &contents).Ok());
    EXPECT_TRUE(contents.HasIntensity && contents.HasNormals);
    ASSERT_EQ(loaded.amount_of_points, 1);
    // The whole record is compared byte for byte, so loading must swap the axes back and turn the
    // float 7.0 into intensity 7 again.
    EXPECT_EQ(std::memcmp(&loaded.points[0], &store.points[0], sizeof(PointRecord)), 0);
}

TEST(PcdFile, TextThroughEveryPlyAndPcdKindComesBackIdentical)
{
    TempDir dir;
    // Four decimals survive the store's floats at this size: near 512 neighbouring floats are
    // about 0.00003 apart, so 511.9999 is stored within 0.000015 and prints the same again.
    const std::string text = "1.5000   300.0000   20.2500   0255\n-47.0074   0.0000   17.9376   0001\n"
                             "511.9999   -12.5000   0.0001   0128\n0.0000   99.5000   -43.0614   0008\n";
    WriteFile(dir.File("in.txt"), text);
    CData3D store(64);
    ASSERT_TRUE(LoadPointCloudText(store, dir.File("in.txt")).Ok());

    const std::string ply = dir.File("c.ply");
    // Each round saves the store and loads the file back into the same store, so a deviation in
    // one format is carried into the next and shows up in the final text.
    for (PlyFormat format : {PlyFormat::Ascii, PlyFormat::BinaryLittleEndian, PlyFormat::BinaryBigEndian}) {
        PlySaveOptions options;
        options.Format = format;
        ASSERT_TRUE(SavePly(store, ply, options).Ok());
        PlyContents contents;
        const FileResult r = LoadPly(store, ply, &contents);
        ASSERT_TRUE(r.Ok()) << r.Reason;
        EXPECT_EQ(contents.Format, format);
        ASSERT_EQ(r.Points, 4);
    }
    const std::string pcd = dir.File("c.pcd");
    // SavePcd writes binary, which is kind 1 and stays as saved. Kinds 0 and 2 are made from that
    // file by RewritePcd, as ascii and compressed.
    for (int kind = 0; kind < 3; ++kind) {
        ASSERT_TRUE(SavePcd(store, pcd, {}).Ok());
        if (kind != 1)
            WriteFile(pcd, RewritePcd(ReadFile(pcd), kind == 0 ? PcdVariant::Ascii : PcdVariant::Compressed));
        PcdContents contents;
        const FileResult r = LoadPcd(store, pcd, &contents);
        ASSERT_TRUE(r.Ok()) << r.Reason;
        // Ties the loop's numbers to the enumerator values of contents.Data: 0 ascii, 1 binary, 2
        // compressed. Reordering that enum breaks this test.
        EXPECT_EQ(static_cast<int>(contents.Data), kind);
        ASSERT_EQ(r.Points, 4);
    }
    PointCloudSaveOptions textOptions;
    // Needed for the fourth column; without it the output could not equal the input text.
    textOptions.SaveIntensity = true;
    ASSERT_TRUE(SavePointCloudText(store, dir.File("out.txt"), textOptions).Ok());
    EXPECT_EQ(ReadFile(dir.File("out.txt")), text);
}

TEST(PcdFile, CompressedKeepsNormalsOfManyPoints)
{
    // Enough points for long LZF back references and columns that are not all alike.
    CData3D store(5000), loaded(5000);
    // x repeats every 7 points and the height is constant, which packs well, while the travel
    // keeps rising in steps of 0.5 that floats hold exactly. The intensity runs from 1 to 200 and
    // never reaches 0, which would mark a slot as no point and drop it on saving.
    for (int i = 0; i < 5000; ++i)
        store.points[i] =
            WithNormal(Record(static_cast<float>(i % 7), 2.0f, i * 0.5f, static_cast<std::uint8_t>(1 + i % 200)), 0.0f,
                       1.0f, 0.0f);
    store.amount_of_points = 5000;
    TempDir dir;
    PcdSaveOptions options;
    options.WithNormals = true;
    ASSERT_TRUE(SavePcd(store, dir.File("n.pcd"), options).Ok());
    // Only the packing differs from the saved file, so a mismatch below points to the compressed
    // path.
    const std::string packed = RewritePcd(ReadFile(dir.File("n.pcd")), PcdVariant::Compressed);
    const FileResult r = LoadBytes(loaded, packed);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    ASSERT_EQ(loaded.amount_of_points, 5000);
    EXPECT_EQ(std::memcmp(loaded.points, store.points, 5000 * sizeof(PointRecord)), 0);
}

TEST(PcdFile, OtherToolsFieldsTypesOrderAndHolesOfOrganisedClouds)
{
    // Fields in another order, skipped ones (rgb, a padding "_", a histogram of 3), x double, y int16,
    // z uint8, normals float, intensity uint16; a 2 x 2 organised cloud with a hole and a NaN normal.
    std::string file =
        "# from elsewhere\r\nVERSION .7\r\nFIELDS  rgb normal_z z intensity _ y hist x normal_x normal_y\r\n"
        "SIZE 4 4 1 2 1 2 4 8 4 4\r\nTYPE U F U U U I F F F F\r\nCOUNT 1 1 1 1 1 1 3 1 1 1\r\n"
        "WIDTH 2\r\nHEIGHT 2\r\nVIEWPOINT 0 0 0 1 0 0 0\r\nPOINTS 4\r\nDATA binary\r\n";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Takes x, y, z in their usual order but appends them in the order of FIELDS, so this
    // expression and the header must change together. A point takes 42 bytes: 4 + 4 + 1 + 2 + 1 +
    // 2 + 12 + 8 + 4 + 4. x starts at byte 26, which is no multiple of 8, so the reader cannot
    // rely on aligned doubles. The padding is the character '\0'; the string "\0" would append
    // nothing.
    auto point = [&](double x, std::int16_t y, std::uint8_t z, std::uint16_t intensity, float nx, float ny, float nz) {
        file += Bytes<std::uint32_t>({0xff0000u}) + Bytes<float>({nz}) + Bytes<std::uint8_t>({z}) +
                Bytes<std::uint16_t>({intensity}) + '\0' + Bytes<std::int16_t>({y}) + Bytes<float>({1, 2, 3}) +
                Bytes<double>({x}) + Bytes<float>({nx, ny});
    };
    point(1.0, -2, 3, 1000, 0.0f, 0.0f, 1.0f);
    point(std::nan(""), 0, 0, 5, 0.0f, 0.0f, 1.0f); // hole
    // A NaN normal does not make a hole: the point stays and its normal becomes zero.
    point(4.0, 5, 6, 0, nan, nan, nan);
    point(-7.5, 8, 9, 42, 1.0f, 0.0f, 0.0f);

    CData3D store(8);
    PcdContents contents;
    const FileResult r = LoadBytes(store, file, &contents);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    // Points counts what the header announces, holes included, so 4 less 1 skipped leaves the 3 in
    // the store.
    EXPECT_EQ(contents.Points, 4);
    EXPECT_EQ(contents.Skipped, 1);
    ASSERT_EQ(store.amount_of_points, 3);
    // The first point has file y -2 and z 3, which become travel -2 and height 3, and its file
    // normal (0, 0, 1) becomes (0, 1, 0) in the record. Intensity 1000 is clamped to 255, and the
    // 0 of the second is raised to 1, since 0 would mean no point.
    const PointRecord expected[3] = {WithNormal(Record(1.0f, 3.0f, -2.0f, 255), 0.0f, 1.0f, 0.0f),
                                     WithNormal(Record(4.0f, 6.0f, 5.0f, 1), 0.0f, 0.0f, 0.0f),
                                     WithNormal(Record(-7.5f, 9.0f, 8.0f, 42), 1.0f, 0.0f, 0.0f)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&store.points[i], &expected[i], sizeof(PointRecord)), 0) << i;
}

// One intensity column and the levels the store must hold for it. The column is given as a whole
// because the reading of a float value depends on the others in it.
struct IntensityCase {
    const char *name;
    const char *type; // "F 4", "U 2", ...
    std::vector<std::string> values;
    // One level for each entry of values, in the same order.
    std::vector<int> levels;
};

class PcdIntensity : public ::testing::TestWithParam<IntensityCase>
{
};

TEST_P(PcdIntensity, FollowsTheDocumentedRule)
{
    const IntensityCase &c = GetParam();
    // The first character becomes the TYPE and the text from index 2 the SIZE, so "U 2" gives TYPE
    // U and SIZE 2. The header has no COUNT or VIEWPOINT line, so these cases also need the reader
    // to do without them.
    const std::string type(c.type);
    std::string file = "VERSION 0.7\nFIELDS x y z intensity\nSIZE 4 4 4 " + type.substr(2) + "\nTYPE F F F " +
                       type.substr(0, 1) + "\nWIDTH " + std::to_string(c.values.size()) + "\nHEIGHT 1\nPOINTS " +
                       std::to_string(c.values.size()) + "\nDATA ascii\n";
    for (const std::string &v : c.values)
        file += "1 2 3 " + v + "\n";
    CData3D store(8);
    const FileResult r = LoadBytes(store, file);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    // Must hold before the loop, which indexes the points by level. It also shows that an
    // intensity of 0, a negative one or NaN does not drop the point.
    ASSERT_EQ(store.amount_of_points, static_cast<int>(c.levels.size()));
    for (std::size_t i = 0; i < c.levels.size(); ++i)
        EXPECT_EQ(store.points[i].intensity, c.levels[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    PcdFile, PcdIntensity,
    ::testing::Values(IntensityCase{"FloatNormalised", "F 4", {"0", "0.5", "1"}, {1, 128, 255}},
                      IntensityCase{"FloatLevels", "F 4", {"0", "12.4", "200", "300"}, {1, 12, 200, 255}},
                      IntensityCase{"FloatWholeZeroAndOne", "F 4", {"0", "1"}, {1, 1}},
                      IntensityCase{"FloatNanIsFull", "F 4", {Nan, "0.25"}, {255, 64}},
                      IntensityCase{"Unsigned16Clamped", "U 2", {"0", "77", "1000"}, {1, 77, 255}},
                      IntensityCase{"SignedClamped", "I 1", {"-5", "1"}, {1, 1}}),
    [](const ::testing::TestParamInfo<IntensityCase> &paramInfo) { return std::string(paramInfo.param.name); });

// One faulty file and a part of the message it must cause.
struct BadPcd {
    const char *name;
    // A std::string, since the contents may include NUL bytes.
    std::string bytes;
    const char *reason;
};

class PcdRejects : public ::testing::TestWithParam<BadPcd>
{
};

TEST_P(PcdRejects, WithAReasonAndTheStoreUnchanged)
{
    CData3D store(8);
    // Known records put in beforehand, so that a reader which changes the store before it finds
    // the fault is noticed.
    FillSentinel(store, 3);
    const BadPcd &bad = GetParam();
    const FileResult r = LoadBytes(store, bad.bytes);
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    // Only a part of the message has to match, so its wording may grow around the expected text.
    EXPECT_NE(r.Reason.find(bad.reason), std::string::npos) << r.Reason;
    EXPECT_TRUE(StoreHoldsSentinel(store, 3));
}

namespace
{
// A valid header of n float points x y z before DATA, with one line replaced when asked.
std::string Head(std::uint64_t n, const std::string &from = "", const std::string &to = "")
{
    // n goes into both WIDTH and POINTS while HEIGHT is 1, so the product rule holds until a case
    // breaks it on purpose.
    std::string h = "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " + std::to_string(n) +
                    "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(n) + "\n";
    // Replaces the first occurrence only, and an empty to removes the text. from must occur in the
    // header: otherwise find returns npos and replace throws.
    if (!from.empty())
        h.replace(h.find(from), from.size(), to);
    return h;
}
// The 12 bytes of one binary point as Head declares it.
const std::string Point = Bytes<float>({1, 2, 3});
} // namespace

// Compressed data starts with its packed and then its unpacked size. CompressedWrongSize states 13
// and 11, but one point needs 12. CompressedDamaged opens with a back reference while nothing has
// been unpacked yet. HugeWidth multiplies to 2^64, which wraps to 0 in 64 bits. HugePoint takes 12
// + 300000 * 4 = 1200012 bytes, above the 1048576 of 1 MiB. MoreThanTheStore has 9 points for 8
// slots. The blank lines of AsciiFewerPoints make the file long enough to get past the length
// check that AsciiTooShort meets. NulInHeader passes its length of 13, or the string would end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    PcdFile, PcdRejects,
    ::testing::Values(
        BadPcd{"Empty", "", "not a PCD file"}, BadPcd{"NoData", Head(1), "no DATA line"},
        BadPcd{"UnknownLine", "ply\nformat ascii 1.0\n", "unknown line \"ply\""},
        BadPcd{"Version", Head(1, "0.7", "0.6") + "DATA binary\n" + Point, "VERSION 0.6 is not supported"},
        BadPcd{"NoVersion", Head(1, "VERSION 0.7\n") + "DATA binary\n" + Point, "no VERSION line"},
        BadPcd{"NoWidth", Head(1, "WIDTH 1\n") + "DATA binary\n" + Point, "no WIDTH line"},
        BadPcd{"Twice", Head(1) + "HEIGHT 1\nDATA binary\n" + Point, "HEIGHT appears twice"},
        BadPcd{"SizeShort", Head(1, "SIZE 4 4 4", "SIZE 4 4") + "DATA binary\n" + Point,
               "FIELDS lists 3 names but SIZE has 2"},
        BadPcd{"TypeLong", Head(1, "TYPE F F F", "TYPE F F F F") + "DATA binary\n" + Point,
               "FIELDS lists 3 names but TYPE has 4"},
        BadPcd{"CountShort", Head(1, "COUNT 1 1 1", "COUNT 1") + "DATA binary\n" + Point,
               "FIELDS lists 3 names but COUNT has 1"},
        BadPcd{"FloatOfTwo", Head(1, "SIZE 4 4 4", "SIZE 4 4 2") + "DATA binary\n" + Point,
               "field \"z\" has TYPE F with SIZE 2"},
        BadPcd{"UnsignedOfThree", Head(1, "SIZE 4 4 4\nTYPE F F F", "SIZE 4 4 3\nTYPE F F U") + "DATA binary\n" + Point,
               "TYPE U with SIZE 3"},
        BadPcd{"UnknownType", Head(1, "TYPE F F F", "TYPE F F D") + "DATA binary\n" + Point, "is not F, I or U"},
        BadPcd{"ZeroCount", Head(1, "COUNT 1 1 1", "COUNT 1 1 0") + "DATA binary\n" + Point, "above 0"},
        BadPcd{"UsedFieldCount", Head(1, "COUNT 1 1 1", "COUNT 3 1 1") + "DATA binary\n" + Point,
               "field \"x\" has COUNT 3"},
        BadPcd{"HugePoint",
               Head(1, "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1",
                    "FIELDS x y z h\nSIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 300000") +
                   "DATA binary\n",
               "larger than 1 MiB"},
        BadPcd{"NoZ", Head(1, "FIELDS x y z", "FIELDS x y w") + "DATA binary\n" + Point, "lacks x, y or z"},
        BadPcd{"TwiceX", Head(1, "FIELDS x y z", "FIELDS x y x") + "DATA binary\n" + Point, "names field \"x\" twice"},
        BadPcd{"HalfNormal",
               Head(1, "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1",
                    "FIELDS x y z normal_x\nSIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 1") +
                   "DATA binary\n" + Point + Point,
               "incomplete normal"},
        BadPcd{"PointsNotWidthTimesHeight", Head(2, "POINTS 2", "POINTS 3") + "DATA binary\n" + Point + Point,
               "POINTS 3 is not WIDTH times HEIGHT (2 x 1)"},
        BadPcd{"ZeroHeight", Head(1, "HEIGHT 1", "HEIGHT 0") + "DATA binary\n" + Point, "HEIGHT is 0"},
        BadPcd{"NegativeWidth", Head(1, "WIDTH 1", "WIDTH -1") + "DATA binary\n" + Point, "WIDTH needs one whole"},
        BadPcd{"Viewpoint", Head(1, "0 0 0 1 0 0 0", "0 0 0 1 0 0") + "DATA binary\n" + Point,
               "VIEWPOINT needs 7 numbers"},
        BadPcd{"UnknownData", Head(1) + "DATA lzma\n" + Point, "DATA \"lzma\" is not known"},
        BadPcd{"NulInHeader", std::string("VERSION 0.7\0\n", 13), "NUL"},
        BadPcd{"HeaderTooLong", "#" + std::string(70000, 'x') + "\n", "longer than 64 KiB"},
        BadPcd{"BinaryShort", Head(2) + "DATA binary\n" + Point, "shorter than its 2 points of 12 bytes"},
        BadPcd{"HugeWidth", Head(1, "WIDTH 1\nHEIGHT 1", "WIDTH 4294967296\nHEIGHT 4294967296") + "DATA binary\n",
               "too large"},
        BadPcd{"MoreThanTheStore", Head(9) + "DATA binary\n" + std::string(9 * 12, '\0'), "more than the store holds"},
        BadPcd{"NotFinite", Head(1) + "DATA binary\n" + Bytes<float>({1, std::numeric_limits<float>::infinity(), 3}),
               "PCD point 0: field \"y\" is not a finite float"},
        BadPcd{"CompressedNoSizes", Head(1) + "DATA binary_compressed\n\x01", "no sizes"},
        BadPcd{"CompressedWrongSize",
               Head(1) + "DATA binary_compressed\n" + Bytes<std::uint32_t>({13, 11}) + "\x0b" + Point,
               "unpacks to 11 bytes, but 1 points of 12 bytes need 12"},
        BadPcd{"CompressedBeyondFile", Head(1) + "DATA binary_compressed\n" + Bytes<std::uint32_t>({99, 12}) + Point,
               "shorter than its 99 bytes of compressed data"},
        BadPcd{"CompressedTooMuch",
               Head(100) + "DATA binary_compressed\n" + Bytes<std::uint32_t>({2, 1200}) + std::string("\xe0\x00", 2),
               "2 bytes of compressed data cannot hold 1200"},
        BadPcd{"CompressedDamaged",
               Head(1) + "DATA binary_compressed\n" + Bytes<std::uint32_t>({3, 12}) + std::string("\x20\x05\x00", 3),
               "damaged"},
        BadPcd{"AsciiTooShort", Head(3) + "DATA ascii\n1 2 3\n", "too short for its 3 points"},
        BadPcd{"AsciiFewerPoints", Head(2) + "DATA ascii\n1 2 3\n\n\n\n\n\n", "POINTS is 2 but the file has 1"},
        BadPcd{"AsciiMorePoints", Head(1) + "DATA ascii\n1 2 3\n4 5 6\n", "more lines of numbers than POINTS 1"},
        BadPcd{"AsciiFewNumbers", Head(2) + "DATA ascii\n1 2 3\n4 5\n",
               "PCD point 1: 2 numbers, FIELDS and COUNT give 3"},
        BadPcd{"AsciiManyNumbers", Head(1) + "DATA ascii\n1 2 3 4\n", "more than the 3 numbers"},
        BadPcd{"AsciiWord", Head(1) + "DATA ascii\n1 2,5 3\n", "\"2,5\" is not a number"}),
    [](const ::testing::TestParamInfo<BadPcd> &paramInfo) { return std::string(paramInfo.param.name); });

TEST(PcdFile, AsciiFaultsCarryTheirLine)
{
    CData3D store(8);
    // The blank line is not taken for a point but still counts as a line, and the endings are
    // mixed: Head writes LF, the rest CRLF.
    const std::string file = Head(2) + "DATA ascii\r\n1 2 3\r\n\r\n4 x 6\r\n";
    const FileResult r = LoadBytes(store, file);
    EXPECT_EQ(r.Status, FileStatus::Rejected);
    EXPECT_EQ(r.Line, 13); // nine header lines, DATA, the first point, a blank line
}

// In LZF a control byte below 0x20 announces a literal run of that value plus 1 bytes. Otherwise
// its top three bits plus 2 are the length of a back reference, and its low five bits with the
// next byte are the distance less 1. Top bits of 7 add a further length byte before that distance
// byte.
TEST(PcdFile, LzfDecompressorChecksEveryReference)
{
    struct Case {
        std::string in;
        // The exact size the input must unpack to: filling less is a failure as much as writing
        // more.
        std::size_t outSize;
        bool ok;
        std::string out;
    };
    // In the first case 01 copies "ab", then 20 01 copies 1 + 2 = 3 bytes from 2 back, reading an
    // "a" it has just written. With 20 02 the distance is 3 while only 2 bytes exist; with 40 01
    // the length is 4, and 2 + 4 exceeds 5. The literals are split because "a" and "b" are hex
    // digits and would join the escape before them. The explicit lengths keep the NUL bytes.
    const Case cases[] = {
        {std::string("\x01"
                     "ab"
                     "\x20\x01",
                     5),
         5, true, "ababa"}, // overlapping back reference
        {std::string("\x00"
                     "a"
                     "\xe0\x01\x00",
                     5),
         11, true, "aaaaaaaaaaa"}, // long reference (7 + 1 + 2)
        {std::string("\x02"
                     "ab",
                     3),
         3, false, ""}, // literal run past the input
        {std::string("\x01"
                     "ab"
                     "\x20\x02",
                     5),
         5, false, ""}, // reference before the start
        {std::string("\x01"
                     "ab"
                     "\x40\x01",
                     5),
         5, false, ""}, // writes past the output
        {std::string("\x01"
                     "ab"
                     "\x20",
                     4),
         5, false, ""}, // reference cut short
        {std::string("\x01"
                     "ab",
                     3),
         3, false, ""}, // output not filled
    };
    for (const Case &c : cases) {
        // The spare byte lies beyond the size passed to the decompressor.
        std::vector<unsigned char> out(c.outSize + 1, 0);
        const bool ok =
            LzfDecompress(reinterpret_cast<const unsigned char *>(c.in.data()), c.in.size(), out.data(), c.outSize);
        EXPECT_EQ(ok, c.ok) << c.in.size();
        // After a failure the buffer may be partly written, so its contents are compared only on
        // success.
        if (ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data()), c.outSize), c.out);
        }
    }
}

/*
 * Checks STL reading at two levels: CStlLoader, which fills point and normal arrays owned by the
 * caller, and LoadStlIntoStore, which fills a CData3D. Facets written by the test itself as text
 * and as binary must come back with the same mapped axes, while fixture files cover damaged,
 * missing, empty and oversized input. The loader's int result is 0 for success and 1 for failure,
 * with the details in LastResult. A refused load must report no points at the first level and
 * leave the store's earlier contents alone at the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ViewerTestFiles.h"
#include "viewer/StlLoader.h"

using namespace viewer;
using namespace viewer_test;

namespace
{
// The arrays hold 64 entries, the capacity most tests pass in. The count starts at 99 so that a
// later 0 proves the loader wrote it.
struct Output {
    std::vector<structPoint3D> points = std::vector<structPoint3D>(64);
    std::vector<structNormal3D> normals = std::vector<structNormal3D>(64);
    unsigned count = 99;
};
} // namespace

// The cases bracket the threshold without fixing it: 1 unprintable byte in 100 still counts as
// text, 5 in 100 do not. Tabs and line ends must not count against a text, and no data at all is
// not ASCII.
TEST(StlLoader, DetectsAsciiFromThePrintableShare)
{
    const std::string text = "solid x\n  facet normal 0 0 1\n\touter loop\r\n";
    EXPECT_TRUE(CStlLoader::LooksLikeAscii(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
    std::string mostly(100, 'a');
    mostly[3] = '\x01'; // 1 % not printable: still ASCII
    EXPECT_TRUE(CStlLoader::LooksLikeAscii(reinterpret_cast<const unsigned char *>(mostly.data()), mostly.size()));
    std::string binary(100, 'a');
    for (int i = 0; i < 5; ++i)
        binary[i * 10] = '\x80'; // 5 %: binary
    EXPECT_FALSE(CStlLoader::LooksLikeAscii(reinterpret_cast<const unsigned char *>(binary.data()), binary.size()));
    EXPECT_FALSE(CStlLoader::LooksLikeAscii(nullptr, 0));
}

namespace
{
// A facet in the file's axes (z up): the normal, then three vertices.
struct Facet {
    // Plain floats with no gaps, because BinaryStl copies the normal as 12 bytes and the three
    // vertices as 36 straight from memory.
    float normal[3];
    float vertex[3][3];
};

// The fixture tetrahedron, and one triangle lying flat at z = 10.
const std::vector<Facet> Geometry = {
    {{0, 0, -1}, {{0, 0, 0}, {0, 20, 0}, {10, 0, 0}}}, {{0, -1, 0}, {{0, 0, 0}, {10, 0, 0}, {0, 0, 30}}},
    {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 30}, {0, 20, 0}}}, {{0.5f, 0.5f, 0.5f}, {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}}},
    {{0, 0, 1}, {{0, 0, 10}, {5, 0, 10}, {0, 5, 10}}},
};

// std::to_string writes six decimals, enough to carry the values in Geometry, such as 0.5, through
// the text unchanged.
std::string AsciiStl(const std::vector<Facet> &facets)
{
    std::string text = "solid test\n";
    auto vector = [](const float v[3]) {
        return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
    };
    for (const Facet &f : facets) {
        text += "  facet normal " + vector(f.normal) + "    outer loop\n";
        for (const auto &v : f.vertex)
            text += "      vertex " + vector(v);
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid test\n";
}

// An 80-byte header, a 4-byte count, then 50 bytes per facet: the five facets of Geometry give 84
// + 250 = 334 bytes. Numbers are copied in the host's byte order, so the result is valid STL on a
// little-endian machine.
std::string BinaryStl(const std::vector<Facet> &facets)
{
    std::string bytes(80, '\0');
    const auto count = static_cast<std::uint32_t>(facets.size());
    bytes.append(reinterpret_cast<const char *>(&count), 4);
    for (const Facet &f : facets) {
        bytes.append(reinterpret_cast<const char *>(f.normal), 12);
        bytes.append(reinterpret_cast<const char *>(f.vertex), 36);
        bytes.append(2, '\0');
    }
    return bytes;
}

struct StlEncoding {
    const char *name;
    std::string (*write)(const std::vector<Facet> &);
};

class StlEncodings : public ::testing::TestWithParam<StlEncoding>
{
};
} // namespace

// Both encodings are z up: the file's z becomes the store's height (y), its y the negative travel.
TEST_P(StlEncodings, MapTheSameGeometryToTheSameAxes)
{
    TempDir dir;
    const std::string path = dir.File("geometry.stl");
    WriteFile(path, GetParam().write(Geometry));
    CStlLoader loader;
    Output out;
    ASSERT_EQ(loader.getGeometryInput(path.c_str(), out.points.data(), out.normals.data(), out.count, 64), 0)
        << loader.LastResult.Reason;
    ASSERT_EQ(out.count, 3 * Geometry.size());
    // Three consecutive outputs belong to one facet. Output 7 is facet 2, vertex 1: the file's (0,
    // 0, 30) must arrive as (0, 30, 0). The facet's single normal is expected at each of its three
    // corners.
    for (unsigned i = 0; i < out.count; ++i) {
        const Facet &f = Geometry[i / 3];
        const float *v = f.vertex[i % 3];
        EXPECT_FLOAT_EQ(out.points[i].x, v[0]) << i;
        EXPECT_FLOAT_EQ(out.points[i].y, v[2]) << i;
        EXPECT_FLOAT_EQ(out.points[i].z, -v[1]) << i;
        EXPECT_FLOAT_EQ(out.normals[i].x, f.normal[0]) << i;
        EXPECT_FLOAT_EQ(out.normals[i].y, f.normal[2]) << i;
        EXPECT_FLOAT_EQ(out.normals[i].z, -f.normal[1]) << i;
    }
    // The triangle at z = 10 lies flat: all three corners at height 10, its normal pointing up.
    for (unsigned i = 12; i < 15; ++i)
        EXPECT_FLOAT_EQ(out.points[i].y, 10.0f) << i;
    EXPECT_FLOAT_EQ(out.normals[12].y, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(StlLoader, StlEncodings,
                         ::testing::Values(StlEncoding{"Ascii", AsciiStl}, StlEncoding{"Binary", BinaryStl}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

struct BadStl {
    const char *name;
    // Left empty, it makes the test use a path that does not exist instead of a fixture.
    std::string fixture;
    FileStatus status;
    // The text line the loader must name; 0 where the failure has no line, as for a binary file or
    // one that cannot be opened.
    std::int64_t line;
};

class StlRejects : public ::testing::TestWithParam<BadStl>
{
};

TEST_P(StlRejects, WithAReasonAndNoOverrun)
{
    CStlLoader loader;
    Output out;
    const std::string path = GetParam().fixture.empty() ? "/nonexistent.stl" : Fixture(GetParam().fixture);
    EXPECT_EQ(loader.getGeometryInput(path.c_str(), out.points.data(), out.normals.data(), out.count, 64), 1);
    EXPECT_EQ(loader.LastResult.Status, GetParam().status);
    EXPECT_EQ(loader.LastResult.Line, GetParam().line) << loader.LastResult.Reason;
    EXPECT_FALSE(loader.LastResult.Reason.empty());
    EXPECT_EQ(out.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StlRejects,
                         ::testing::Values(BadStl{"Truncated", "truncated_binary.stl", FileStatus::Rejected, 0},
                                           BadStl{"MissingLine", "missing_line_ascii.stl", FileStatus::Rejected, 13},
                                           BadStl{"Missing", "", FileStatus::OpenFailed, 0}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(StlLoader, CapacityBoundsTheOutput)
{
    CStlLoader loader;
    Output out;
    // The tetrahedron needs 4 x 3 = 12 vertices, so a capacity of 11 is one short. The load must
    // fail as a whole, not deliver the part that fits.
    EXPECT_EQ(loader.getGeometryInput(Fixture("tetra_binary.stl").c_str(), out.points.data(), out.normals.data(),
                                      out.count, 11),
              1);
    EXPECT_EQ(loader.getGeometryInput(Fixture("tetra_ascii.stl").c_str(), out.points.data(), out.normals.data(),
                                      out.count, 11),
              1);
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(loader.CountVertices(Fixture("tetra_binary.stl").c_str()), 12u);
    // For text only a lower bound is required, whereas the binary count must be exact.
    EXPECT_GE(loader.CountVertices(Fixture("tetra_ascii.stl").c_str()), 12u);
}

TEST(StlLoader, ZeroFacetsAndShortFiles)
{
    TempDir dir;
    CStlLoader loader;
    Output out;
    // Zero facets is a success with no points at this level; LoadStlIntoStore rejects the same
    // file, as RejectedFilesLeaveTheStore checks.
    EXPECT_EQ(loader.getGeometryInput(Fixture("zero_facets_binary.stl").c_str(), out.points.data(), out.normals.data(),
                                      out.count, 64),
              0);
    EXPECT_EQ(out.count, 0u);
    // The explicit length makes a file of exactly three bytes, far less than the 84 that precede
    // the first binary facet.
    WriteFile(dir.File("short.stl"), std::string("\x80\x81\x82", 3));
    EXPECT_EQ(
        loader.getGeometryInput(dir.File("short.stl").c_str(), out.points.data(), out.normals.data(), out.count, 64),
        1);
    WriteFile(dir.File("empty.stl"), "");
    EXPECT_EQ(
        loader.getGeometryInput(dir.File("empty.stl").c_str(), out.points.data(), out.normals.data(), out.count, 64),
        1);
    // A binary facet holding NaN is refused.
    std::string nanFacet = ReadFile(Fixture("tetra_binary.stl"));
    const float nan = NAN;
    // Byte 96 follows the header, the count and the first facet's normal, so the NaN becomes the x
    // of its first vertex.
    std::memcpy(&nanFacet[84 + 12], &nan, 4);
    WriteFile(dir.File("nan.stl"), nanFacet);
    EXPECT_EQ(
        loader.getGeometryInput(dir.File("nan.stl").c_str(), out.points.data(), out.normals.data(), out.count, 64), 1);
}

TEST(StlIntoStore, ThreeRecordsPerFacetWithNormals)
{
    CData3D store(100);
    // Set beforehand so that the check below shows the load clearing it.
    store.surface_generated = true;
    FileResult r = LoadStlIntoStore(store, Fixture("tetra_ascii.stl"));
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_EQ(store.get_amount_of_points(), 12);
    EXPECT_FALSE(store.surface_generated);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(store.points[i].intensity, 255);
    // Record 4 is facet 1, vertex 1, (10, 0, 0) in the file. Its normal's y of -1 becomes nz = 1
    // because the mapping negates y.
    EXPECT_FLOAT_EQ(store.points[4].x, 10.0f);
    EXPECT_FLOAT_EQ(store.points[4].nz, 1.0f);  // file normal (0, -1, 0)
    EXPECT_FLOAT_EQ(store.points[0].ny, -1.0f); // file normal (0, 0, -1)
}

TEST(StlIntoStore, BinaryFacetsEnterWithMappedAxes)
{
    CData3D store(100);
    FileResult r = LoadStlIntoStore(store, Fixture("tetra_binary.stl"));
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_EQ(store.get_amount_of_points(), 12);
    // Facet 0, vertex 1 is (0, 20, 0) in the file, so its y of 20 turns into z = -20.
    EXPECT_FLOAT_EQ(store.points[1].z, -20.0f);
    EXPECT_FLOAT_EQ(store.points[3].nz, 1.0f);
    EXPECT_EQ(store.points[11].intensity, 255);
}

TEST(StlIntoStore, RejectedFilesLeaveTheStore)
{
    for (const char *bad : {"truncated_binary.stl", "missing_line_ascii.stl", "zero_facets_binary.stl"}) {
        CData3D store(100);
        // The store begins with known contents, so a rejected load that cleared or partly
        // overwrote them would show.
        FillSentinel(store, 5);
        FileResult r = LoadStlIntoStore(store, Fixture(bad));
        EXPECT_EQ(r.Status, FileStatus::Rejected) << bad;
        EXPECT_TRUE(StoreHoldsSentinel(store, 5)) << bad;
    }
    // A sound file is refused too when the store is one record short of its 12, again without
    // touching the contents.
    CData3D small(11);
    FillSentinel(small, 5);
    EXPECT_EQ(LoadStlIntoStore(small, Fixture("tetra_binary.stl")).Status, FileStatus::Rejected);
    EXPECT_TRUE(StoreHoldsSentinel(small, 5));
}

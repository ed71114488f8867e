// Text and surface files against the store's capacity: a file the store holds loads whole, a file of
// more points is refused at the first point beyond it and the store keeps its cloud.
#include <gtest/gtest.h>

#include <string>

#include "ViewerTestFiles.h"
#include "viewer/FileIO.h"
#include "viewer/PointCloudFile.h"
#include "viewer/SurfaceFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{

// Small enough that files exactly at the limit, one point over it and several times over it are
// quick to write and load.
constexpr int SmallCapacity = 1000;

// TextInStretches is the text loader again, made to split the file into parts.
enum class CapacityLoader { Text, TextInStretches, Surface };

struct CapacityCase {
    const char *name;
    CapacityLoader loader;
    int points;        // lines of a point (intensity 255 for text)
    int leadingZeros;  // text lines of intensity 0 before them: read, never stored
    FileStatus status; // Ok: every point is in the store
    std::int64_t line; // the first point beyond the store, for a refusal
};

// Builds the file's lines: x, y, z and intensity for text, with a normal of 0 0 1 before the
// intensity for a surface. A point's x is its index, so the last record shows whether the whole
// file arrived.
std::string CapacityTestFile(const CapacityCase &c)
{
    std::string text;
    for (int i = 0; i < c.leadingZeros; ++i)
        text += std::to_string(i) + " 1 2 0\n";
    for (int i = 0; i < c.points; ++i)
        text += c.loader == CapacityLoader::Surface ? std::to_string(i) + " 1 2 0 0 1 7\n"
                                                    : std::to_string(i) + " 1 2 255\n";
    return text;
}

FileResult LoadForCapacity(const CapacityCase &c, CData3D &store, const std::string &path)
{
    switch (c.loader) {
    case CapacityLoader::Text:
        return LoadPointCloudText(store, path);
    case CapacityLoader::TextInStretches: {
        TextLoadSplit split;
        // A threshold of one byte makes even these small files take the split path, which is
        // otherwise chosen by size.
        split.ParallelFromBytes = 1;
        split.Stretches = 3;
        return LoadPointCloudText(store, path, {}, split);
    }
    case CapacityLoader::Surface:
        return LoadSurfaceFile(store, path);
    }
    return {};
}

class StoreCapacityLoad : public ::testing::TestWithParam<CapacityCase>
{
};

} // namespace

// The store holds a known cloud of three records before the load, so a refusal can be shown to
// leave it alone, even though the excess is only found after 1000 good points.
TEST_P(StoreCapacityLoad, HoldsTheWholeFileOrRefusesIt)
{
    const CapacityCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.File(c.loader == CapacityLoader::Surface ? "cloud.sur" : "cloud.txt");
    WriteFile(path, CapacityTestFile(c));
    CData3D store(SmallCapacity);
    FillSentinel(store, 3);

    const FileResult r = LoadForCapacity(c, store, path);
    ASSERT_EQ(r.Status, c.status) << r.Reason;
    if (c.status != FileStatus::Ok) {
        EXPECT_EQ(r.Reason, fileio::MorePointsThanTheStoreHoldsText(SmallCapacity));
        EXPECT_EQ(r.Line, c.line);
        EXPECT_TRUE(StoreHoldsSentinel(store, 3)) << "a refused file must leave the store as it was";
        return;
    }
    // Counts stored points and not lines: with seven leading lines of intensity 0 the file has
    // 1007 lines, but the result is 1000.
    EXPECT_EQ(r.Points, c.points);
    ASSERT_EQ(store.get_amount_of_points(), c.points);
    EXPECT_FLOAT_EQ(store.points[c.points - 1].x, static_cast<float>(c.points - 1)) << "the last point is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreCapacityLoad,
    ::testing::Values(
        CapacityCase{"TextFillsTheStore", CapacityLoader::Text, SmallCapacity, 0, FileStatus::Ok, 0},
        CapacityCase{"TextOneBeyond", CapacityLoader::Text, SmallCapacity + 1, 0, FileStatus::Rejected,
                     SmallCapacity + 1},
        CapacityCase{"TextIntensityZeroTakesNoRoom", CapacityLoader::Text, SmallCapacity, 7, FileStatus::Ok, 0},
        CapacityCase{"TextIntensityZeroThenOneBeyond", CapacityLoader::Text, SmallCapacity + 1, 7, FileStatus::Rejected,
                     SmallCapacity + 8},
        CapacityCase{"StretchesFillTheStore", CapacityLoader::TextInStretches, SmallCapacity, 0, FileStatus::Ok, 0},
        CapacityCase{"StretchesOneBeyond", CapacityLoader::TextInStretches, SmallCapacity + 1, 0, FileStatus::Rejected,
                     SmallCapacity + 1},
        CapacityCase{"StretchEachBeyond", CapacityLoader::TextInStretches, 4 * SmallCapacity, 0, FileStatus::Rejected,
                     SmallCapacity + 1},
        CapacityCase{"SurfaceFillsTheStore", CapacityLoader::Surface, SmallCapacity, 0, FileStatus::Ok, 0},
        CapacityCase{"SurfaceOneBeyond", CapacityLoader::Surface, SmallCapacity + 1, 0, FileStatus::Rejected,
                     SmallCapacity + 1}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Point-cloud files exchanged with the tools our users already have: PCL's command-line converter and
// CloudCompare's command line. Each case converts a known cloud through a peer and compares the points
// to the written precision (four decimals). A peer that is not installed skips its cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliProcess.h"

namespace
{

using clitest::Cli;
using clitest::Run;
using clitest::TempDir;

struct Point {
    double x, y, z;
    int intensity;
};

// A scan-like cloud: 40 profiles of 50 points, heights and intensities varying, negative values included.
std::vector<Point> KnownCloud()
{
    std::vector<Point> points;
    for (int p = 0; p < 40; ++p)
        for (int j = 0; j < 50; ++j)
            points.push_back(
                {-24.5 + j * 1.0375, p * 0.25, 3.125 + std::sin(j * 0.3 + p * 0.1) * 7.5, 1 + (j * 5 + p) % 255});
    return points;
}

void WriteText(const std::string &path, const std::vector<Point> &points)
{
    std::ofstream out(path);
    char line[128];
    for (const Point &p : points) {
        std::snprintf(line, sizeof line, "%0.4f   %0.4f   %0.4f   %d\n", p.x, p.y, p.z, p.intensity);
        out << line;
    }
}

// Lines of numbers: our text, CloudCompare's ASC export, or the data of an ASCII PCD (after its
// header). Columns x, y, z and, when present, intensity at intensityColumn.
std::vector<Point> ReadColumns(const std::string &path, int intensityColumn = 3)
{
    std::vector<Point> points;
    std::ifstream in(path);
    bool data = true;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# .PCD", 0) == 0 || line.rfind("VERSION", 0) == 0)
            data = false;
        if (!data) {
            data = line.rfind("DATA ascii", 0) == 0;
            continue;
        }
        std::istringstream fields(line);
        std::vector<double> values;
        for (double v; fields >> v;)
            values.push_back(v);
        if (values.size() < 3)
            continue;
        const int intensity = static_cast<int>(values.size()) > intensityColumn
                                  ? static_cast<int>(std::lround(values[intensityColumn]))
                                  : 255;
        points.push_back({values[0], values[1], values[2], intensity});
    }
    return points;
}

void ExpectSamePoints(const std::vector<Point> &got, const std::vector<Point> &expected, bool withIntensity)
{
    ASSERT_EQ(got.size(), expected.size());
    int faults = 0;
    for (std::size_t i = 0; i < got.size() && faults < 5; ++i) {
        const Point &a = got[i], &b = expected[i];
        const bool same = std::abs(a.x - b.x) < 1.5e-4 && std::abs(a.y - b.y) < 1.5e-4 &&
                          std::abs(a.z - b.z) < 1.5e-4 && (!withIntensity || a.intensity == b.intensity);
        if (!same) {
            ++faults;
            ADD_FAILURE() << "point " << i << ": " << a.x << " " << a.y << " " << a.z << " " << a.intensity
                          << ", expected " << b.x << " " << b.y << " " << b.z << " " << b.intensity;
        }
    }
}

bool Installed(const char *program)
{
    return clitest::Run("sh", {"-c", std::string("command -v ") + program}).code == 0;
}

clitest::ProcessRun CloudCompare(const std::string &in, const std::string &format, const std::string &out)
{
    return Run("CloudCompare",
               {"-SILENT", "-AUTO_SAVE", "OFF", "-O", in, "-C_EXPORT_FMT", format, "-SAVE_CLOUDS", "FILE", out});
}

clitest::ProcessRun PclConvert(const std::string &in, const std::string &out, const std::string &encoding)
{
    return Run("pcl_converter", {"-f", encoding, in, out});
}

class PeerInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud = KnownCloud();
        source = dir.File("source.txt");
        WriteText(source, cloud);
    }
    // Our cloud in the format of `name`'s extension, written by lumetra-cli from the known text.
    std::string Ours(const std::string &name, const std::vector<std::string> &options = {})
    {
        std::vector<std::string> args = {"convert", source, dir.File(name)};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = Cli(args);
        EXPECT_EQ(run.code, 0) << run.err;
        return dir.File(name);
    }
    // A peer's file read back by lumetra-cli into our text with intensity.
    std::vector<Point> ReadByUs(const std::string &file)
    {
        const std::string back = dir.File("back.txt");
        const auto run = Cli({"convert", file, back, "--intensity"});
        EXPECT_EQ(run.code, 0) << run.err;
        return ReadColumns(back);
    }

    TempDir dir;
    std::vector<Point> cloud;
    std::string source;
};

// ---- we write, the peers read ----

TEST_F(PeerInterop, PclReadsOurPly)
{
    if (!Installed("pcl_converter"))
        GTEST_SKIP() << "pcl-tools is not installed";
    const std::string pcd = dir.File("pcl.pcd");
    const auto run = PclConvert(Ours("ours.ply"), pcd, "ascii");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadColumns(pcd), cloud, false);
}

TEST_F(PeerInterop, CloudCompareReadsOurPly)
{
    if (!Installed("CloudCompare"))
        GTEST_SKIP() << "CloudCompare is not installed";
    const std::string asc = dir.File("cc.asc");
    const auto run = CloudCompare(Ours("ours.ply"), "ASC", asc);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadColumns(asc), cloud, true);
}

TEST_F(PeerInterop, PclReadsOurPcdAndAsciiPly)
{
    if (!Installed("pcl_converter"))
        GTEST_SKIP() << "pcl-tools is not installed";
    // Our PCD keeps its intensity through PCL (a float field named "intensity").
    const std::string fromPcd = dir.File("from_pcd.pcd");
    auto run = PclConvert(Ours("ours.pcd"), fromPcd, "ascii");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadColumns(fromPcd), cloud, true);
    const std::string fromPly = dir.File("from_ply.pcd");
    run = PclConvert(Ours("ascii.ply", {"--ply-ascii"}), fromPly, "ascii");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadColumns(fromPly), cloud, false);
}

// ---- the peers write, we read ----

TEST_F(PeerInterop, WeReadPclsPly)
{
    if (!Installed("pcl_converter"))
        GTEST_SKIP() << "pcl-tools is not installed";
    // PCL starts from a PCD it reads itself: an ASCII one written here.
    const std::string pcd = dir.File("start.pcd");
    {
        std::ofstream out(pcd);
        out << "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " << cloud.size()
            << "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " << cloud.size() << "\nDATA ascii\n";
        for (const Point &p : cloud)
            out << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    const std::string ply = dir.File("pcl.ply");
    const auto run = PclConvert(pcd, ply, "binary");
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadByUs(ply), cloud, false);
}

// PCL writes PCD in its three encodings and PLY in both: each reads back to the same points.
TEST_F(PeerInterop, WeReadPclsPcdAndPlyInEveryEncoding)
{
    if (!Installed("pcl_converter"))
        GTEST_SKIP() << "pcl-tools is not installed";
    const std::string ours = Ours("ours.pcd");
    struct Case {
        const char *file, *encoding;
        bool intensity;
    };
    for (const Case &c : {Case{"pcl_ascii.pcd", "ascii", true}, Case{"pcl_binary.pcd", "binary", true},
                          Case{"pcl_compressed.pcd", "binary_compressed", true}, Case{"pcl_ascii.ply", "ascii", false},
                          Case{"pcl_binary.ply", "binary", false}}) {
        SCOPED_TRACE(c.file);
        const auto run = PclConvert(ours, dir.File(c.file), c.encoding);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        ExpectSamePoints(ReadByUs(dir.File(c.file)), cloud, c.intensity);
    }
}

TEST_F(PeerInterop, WeReadCloudComparesPly)
{
    if (!Installed("CloudCompare"))
        GTEST_SKIP() << "CloudCompare is not installed";
    const std::string ply = dir.File("cc.ply");
    const auto run = CloudCompare(source, "PLY", ply);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    ExpectSamePoints(ReadByUs(ply), cloud, false);
}

} // namespace

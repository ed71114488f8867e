// A named pipe, a folder or a device where a file is expected is refused at once, with the reason: a
// pipe's open would otherwise wait for a writer for good, a device's reads might never end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "NonRegularFiles.h"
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

using test_files::NonRegularKind;

struct NonRegularCase {
    const char *name;
    NonRegularKind kind;
    const char *reason; // the refusal's reason
};

// Runs load on a thread of its own and waits a bounded time for it. A load still waiting in the open of a
// named pipe is then released by opening the pipe's writing end, so that the test ends either way.
bool ReturnsInTime(const std::function<FileResult()> &load, const std::string &path, FileResult &result)
{
    auto done = std::make_shared<std::promise<FileResult>>();
    std::future<FileResult> outcome = done->get_future();
    std::thread([load, done] { done->set_value(load()); }).detach();
    if (outcome.wait_for(std::chrono::seconds(3)) == std::future_status::ready) {
        result = outcome.get();
        return true;
    }
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    return false;
}

using Loader = std::function<FileResult(CData3D &, const std::string &)>;

FileResult Streamed(CData3D &, const std::string &path, bool ply)
{
    const auto ignore = [](const PointRecord *, int) { return true; };
    return ply ? StreamPly(path, ignore) : StreamPointCloudText(path, ignore);
}

struct Reader {
    const char *name;
    const char *file;
    Loader load;
};

const Reader Readers[] = {
    {"Txt", "cloud.txt", [](CData3D &s, const std::string &p) { return LoadPointCloudText(s, p); }},
    {"TxtStreamed", "cloud.txt", [](CData3D &s, const std::string &p) { return Streamed(s, p, false); }},
    {"Ply", "cloud.ply", [](CData3D &s, const std::string &p) { return LoadPly(s, p); }},
    {"PlyStreamed", "cloud.ply", [](CData3D &s, const std::string &p) { return Streamed(s, p, true); }},
    {"Pcd", "cloud.pcd", [](CData3D &s, const std::string &p) { return LoadPcd(s, p); }},
    {"Csv", "cloud.csv", [](CData3D &s, const std::string &p) { return LoadDelimitedText(s, p); }},
    {"Surface", "surface.sur", [](CData3D &s, const std::string &p) { return LoadSurfaceFile(s, p); }},
    {"Stl", "model.stl", LoadStlIntoStore},
};

const NonRegularCase Kinds[] = {
    {"Fifo", NonRegularKind::Fifo, "The file is a named pipe (FIFO), not a regular file."},
    {"Folder", NonRegularKind::Folder, "The file is a folder, not a regular file."},
    {"Device", NonRegularKind::Device, "The file is a device, not a regular file."},
};

class NonRegularFiles : public ::testing::TestWithParam<std::tuple<Reader, NonRegularCase>>
{
};

TEST_P(NonRegularFiles, AreRefusedAtOnceWithTheReasonAndLeaveTheStore)
{
    const auto &[reader, notRegular] = GetParam();
    TempDir dir;
    const std::string path = dir.File(reader.file);
    test_files::MakeNonRegularFile(notRegular.kind, path);
    auto store = std::make_shared<CData3D>(100);
    FillSentinel(*store, 5);
    FileResult r;
    const Loader load = reader.load;
    ASSERT_TRUE(ReturnsInTime([store, load, path] { return load(*store, path); }, path, r))
        << "the reader waits on " << notRegular.name;
    EXPECT_EQ(r.Status, FileStatus::OpenFailed);
    EXPECT_EQ(r.Reason, notRegular.reason);
    EXPECT_TRUE(StoreHoldsSentinel(*store, 5));
}

INSTANTIATE_TEST_SUITE_P(Readers, NonRegularFiles,
                         ::testing::Combine(::testing::ValuesIn(Readers), ::testing::ValuesIn(Kinds)),
                         [](const auto &paramInfo) {
                             return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
                         });

} // namespace

// Every writer replaces the file only when the new one is complete: a save that fails part-way (here
// at a file-size limit) or is cancelled leaves the file that was there, and no partial file behind.
#include "ViewerTestFiles.h"
#include "viewer/PlyFile.h"
#include "viewer/PointCloudFile.h"
#include "viewer/SurfaceFile.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

using namespace viewer;
using namespace viewer_test;

namespace
{

// A file-size limit for the scope of a test; a write past it fails with EFBIG instead of a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring the signal comes first: the default action of SIGXFSZ ends the process, so a
        // write past the limit would kill the whole test program instead of returning an error.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order, so the lowered limit is never in force while the signal has its
        // earlier handler back.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

using Save = std::function<FileResult(CData3D &, const std::string &, const ProgressCallback &)>;
struct Writer {
    const char *name;
    const char *file;
    Save save;
};

// The lambdas bring the savers to one signature; the surface saver takes no options, the other two
// get default ones.
const Writer Writers[] = {
    {"text", "cloud.txt",
     [](CData3D &s, const std::string &p, const ProgressCallback &c) { return SavePointCloudText(s, p, {}, c); }},
    {"ply", "cloud.ply",
     [](CData3D &s, const std::string &p, const ProgressCallback &c) { return SavePly(s, p, {}, c); }},
    {"surface", "cloud.sur",
     [](CData3D &s, const std::string &p, const ProgressCallback &c) { return SaveSurfaceFile(s, p, c); }},
};

// 200,000 points: several megabytes in every format.
void Fill(CData3D &store)
{
    store.amount_of_points = store.capacity();
    for (int i = 0; i < store.capacity(); ++i) {
        PointRecord &r = store.points[i];
        // Rows of 4096 points along x: point 5000 lies at x = 904, y = 1.
        r.x = static_cast<float>(i % 4096);
        r.y = static_cast<float>(i / 4096);
        r.z = 12.5f;
        r.intensity = 100;
    }
}

// Counts whatever entries the directory holds, so a leftover is noticed under any name.
int FilesIn(const TempDir &dir)
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::path(dir.File("")).parent_path()))
        ++count;
    return count;
}

class SafeSaves : public testing::TestWithParam<Writer>
{
};

TEST_P(SafeSaves, AFailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File(GetParam().file);
    WriteFile(path, "the operator's previous cloud\n");
    CData3D store(200000);
    Fill(store);
    FileResult result;
    {
        // 262,144 bytes is well below the million that ACompleteSaveReplacesTheFile requires of a
        // full save, so the write has to stop part-way. The inner scope lifts the limit before the
        // checks run.
        FileSizeLimit limit(256 * 1024);
        result = GetParam().save(store, path, {});
    }
    EXPECT_EQ(result.Status, FileStatus::WriteFailed);
    EXPECT_EQ(ReadFile(path), "the operator's previous cloud\n");
    EXPECT_EQ(FilesIn(dir), 1) << "a partial file was left behind";
}

TEST_P(SafeSaves, ACancelledSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File(GetParam().file);
    WriteFile(path, "the operator's previous cloud\n");
    CData3D store(200000);
    Fill(store);
    // Returning false asks the writer to stop, so the first progress report already cancels the
    // save.
    const FileResult result = GetParam().save(store, path, [](std::int64_t, std::int64_t) { return false; });
    EXPECT_EQ(result.Status, FileStatus::Cancelled);
    EXPECT_EQ(ReadFile(path), "the operator's previous cloud\n");
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST_P(SafeSaves, ACompleteSaveReplacesTheFile)
{
    TempDir dir;
    const std::string path = dir.File(GetParam().file);
    WriteFile(path, "the operator's previous cloud\n");
    CData3D store(200000);
    Fill(store);
    ASSERT_TRUE(GetParam().save(store, path, {}).Ok());
    // The old text is only a few bytes long, so this size can only come from the new cloud.
    EXPECT_GT(std::filesystem::file_size(path), 1000000u);
    EXPECT_EQ(FilesIn(dir), 1);
}

INSTANTIATE_TEST_SUITE_P(Writers, SafeSaves, testing::ValuesIn(Writers),
                         [](const testing::TestParamInfo<Writer> &paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

} // namespace

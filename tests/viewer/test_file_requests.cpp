/*
 * Runs load, save, import and export requests without any window and checks the files, the store
 * and the messages that result. A scripted operator stands in for the dialogs: it answers from
 * queues filled before the call and records what it was asked. The fixture passes one set of
 * request flags first to the point cloud service and then to the surface service, both working on
 * the same store, and merges their outcomes. An empty queue acts as a cancel or a no, so a test
 * that forgets an answer sees no file work rather than a hang.
 */
#include <gtest/gtest.h>

#include <deque>

#include "ViewerTestFiles.h"
#include "viewer/FileRequests.h"
#include "viewer/PointCloudFile.h"
#include "viewer/SurfaceFile.h"

using namespace viewer;
using namespace viewer_test;

namespace
{
// Answers the hand-over's questions from queues and records what was asked.
class ScriptedOperator : public FileRequestOperator
{
public:
    std::deque<int> savingAnswers; // -1 cancel (Escape), 0 "Save X Y Z ", 1 "Save X Y Z I"
    std::deque<std::string> fileAnswers;
    // Handed back through AskFile together with a chosen name, as if the operator had picked this
    // entry in the dialog's list of file types.
    int returnedFilterIndex = 1;
    std::vector<FileDialogKind> asked;
    std::vector<std::string> errors;
    std::vector<std::string> notices;
    // With no answer queued the reply is no, so an existing file is kept unless a test agrees to
    // replace it.
    std::deque<bool> replaceAnswers;
    std::vector<std::string> replaceQuestions;
    int savingQuestions = 0;
    int fileWork = 0; // file work started (a save or load ran)

    // An exhausted queue counts as Escape. On a cancel saveIntensity is left untouched, so the
    // caller has to go by the return value.
    bool AskSavingComponents(bool &saveIntensity) override
    {
        ++savingQuestions;
        const int answer = savingAnswers.empty() ? -1 : savingAnswers.front();
        if (!savingAnswers.empty())
            savingAnswers.pop_front();
        if (answer < 0)
            return false;
        saveIntensity = answer != 0;
        return true;
    }
    // An empty name means cancelled, whether it was queued or the queue ran out. The filter index
    // changes only along with a real name, which lets a test see that a cancelled dialog leaves
    // the caller's index alone.
    std::string AskFile(FileDialogKind kind, int &filterIndex) override
    {
        asked.push_back(kind);
        if (fileAnswers.empty())
            return {};
        std::string name = fileAnswers.front();
        fileAnswers.pop_front();
        if (!name.empty())
            filterIndex = returnedFilterIndex;
        return name;
    }
    void ShowError(const std::string &text) override { errors.push_back(text); }
    void ShowInformation(const std::string &text) override { notices.push_back(text); }
    // The bool adds 1 when work starts and 0 when it ends, so the sum counts starts.
    void Busy(bool busy) override { fileWork += busy; }
    bool cancelWork = false; // "Cancel" in the progress window
    int progressReports = 0;
    // Returning false asks the running work to stop; the reports are counted so a test can tell
    // that the work got far enough to ask.
    bool Progress(std::int64_t, std::int64_t) override
    {
        ++progressReports;
        return !cancelWork;
    }
    bool ConfirmReplace(const std::string &path) override
    {
        replaceQuestions.push_back(path);
        const bool answer = !replaceAnswers.empty() && replaceAnswers.front();
        if (!replaceAnswers.empty())
            replaceAnswers.pop_front();
        return answer;
    }
};

class FileHandOver : public ::testing::Test
{
protected:
    // Both services see the same flags, so a request meant for one also shows that the other
    // leaves it alone. Both calls finish before their results are combined, so the
    // short-circuiting || cannot skip the surface service.
    FileRequestOutcome Serve(const FileRequests &requests)
    {
        const auto afterLoad = [this] { ++afterLoadCalls; };
        const FileRequestOutcome points = SynchronizeLoadSave(requests, store, activeIndex, ui, afterLoad);
        const FileRequestOutcome surface = SynchronizeLoadSaveSurface(requests, store, ui, afterLoad);
        return {points.DataChanged || surface.DataChanged, points.StoreReplaced || surface.StoreReplaced};
    }
    // Takes a pointer to the flag member, which lets one test loop over several kinds of request;
    // the other fields keep their defaults.
    FileRequests Only(bool FileRequests::*flag)
    {
        FileRequests r;
        r.*flag = true;
        return r;
    }

    TempDir dir;
    CData3D store{64};
    ScriptedOperator ui;
    int activeIndex = 0;
    int afterLoadCalls = 0;
};
} // namespace

TEST_F(FileHandOver, SavingOptionsClosedWithEscapeWritesNothingAndAsksForNoFile)
{
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 255);
    store.amount_of_points = 1;
    // No saving answer is queued, which counts as Escape. A file name is queued all the same, so a
    // dialog opened by mistake would produce a file and be noticed.
    ui.fileAnswers = {dir.File("cloud.txt")};
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::Save));
    EXPECT_EQ(ui.savingQuestions, 1);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("cloud.txt")));
    EXPECT_FALSE(outcome.DataChanged);
}

TEST_F(FileHandOver, SaveWritesTheVariantChosenInSavingOptions)
{
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 255);
    store.amount_of_points = 1;
    FileRequests save = Only(&FileRequests::Save);
    // In scanner coordinates the height is written as HeightRange minus y: 100 - 20.25 = 79.75.
    // The travel from z stays in the second column.
    save.SaveInScannerCoordinates = true;
    save.HeightRange = 100.0;
    // The first save includes the intensity and the second does not; both queues are consumed in
    // step, one entry per Serve.
    ui.savingAnswers = {1, 0};
    ui.fileAnswers = {dir.File("with.txt"), dir.File("without")};
    Serve(save);
    Serve(save);
    EXPECT_EQ(ReadFile(dir.File("with.txt")), "1.5000   300.0000   79.7500   0255\n");
    // A chosen name without the extension gets it rather than being dropped.
    EXPECT_EQ(ReadFile(dir.File("without.txt")), "1.5000   300.0000   79.7500\n");
    EXPECT_EQ(ui.asked, (std::vector{FileDialogKind::SavePointCloud, FileDialogKind::SavePointCloud}));
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(FileHandOver, SaveCancelledAtTheFileDialogWritesNothing)
{
    store.points[0] = Record(1.5f, 20.25f, 300.0f, 255);
    store.amount_of_points = 1;
    for (bool FileRequests::*request : {&FileRequests::Save, &FileRequests::SaveSurface, &FileRequests::Export}) {
        // Refilled on each round, because a request that does not ask about the components leaves
        // its answer in the queue.
        ui.savingAnswers = {1};
        ui.fileAnswers = {""};
        Serve(Only(request));
    }
    // The list of dialogs adds up over the three rounds: one file dialog for each request, and no
    // file work started after any of them.
    EXPECT_EQ(ui.asked.size(), 3u);
    EXPECT_EQ(ui.fileWork, 0);
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(FileHandOver, LoadReplacesTheStoreKeepsTheFilterIndexAndCallsOnAfterLoad)
{
    WriteFile(dir.File("in.txt"), "1   2   3\n4   5   6\n");
    ui.fileAnswers = {dir.File("in.txt")};
    ui.returnedFilterIndex = 1;
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::Load));
    EXPECT_EQ(store.amount_of_points, 2);
    // The third number on the line is the height, which the store keeps in y. The file has no
    // intensity column, so 255 is filled in.
    EXPECT_EQ(store.points[0].y, 3.0f);
    EXPECT_EQ(store.points[0].intensity, 255);
    // The filter index returned by the dialog is written back to the caller's variable, which
    // started at 0.
    EXPECT_EQ(activeIndex, 1);
    // A single call shows that the surface service did not react to the point cloud's Load flag.
    EXPECT_EQ(afterLoadCalls, 1);
    EXPECT_TRUE(outcome.DataChanged);
    EXPECT_TRUE(outcome.StoreReplaced);
}

TEST_F(FileHandOver, RejectedOrCancelledLoadKeepsStoreAndLabels)
{
    FillSentinel(store, 5);
    ui.fileAnswers = {""};
    FileRequestOutcome outcome = Serve(Only(&FileRequests::Load));
    EXPECT_FALSE(outcome.DataChanged);
    EXPECT_EQ(afterLoadCalls, 0);
    EXPECT_EQ(activeIndex, 0);

    // This time a file is chosen, but its content is refused, unlike the cancelled dialog above.
    ui.fileAnswers = {Fixture("cloud_five_fields.txt")};
    outcome = Serve(Only(&FileRequests::Load));
    EXPECT_TRUE(StoreHoldsSentinel(store, 5));
    EXPECT_FALSE(outcome.StoreReplaced);
    // The two results differ here: DataChanged is set once a file was chosen, even if it is
    // refused, while StoreReplaced needs new records in the store. A caller that wants to know
    // whether the cloud is new must use StoreReplaced.
    EXPECT_TRUE(outcome.DataChanged);
    EXPECT_EQ(afterLoadCalls, 1); // called after every chosen file
    EXPECT_EQ(ui.errors.size(), 1u);
}

// The operator sees the progress of the file work and may cancel it: the store stays as it was, the
// saved file is not written, and no error box follows.
TEST_F(FileHandOver, CancelledFileWorkChangesNothingAndSaysNothing)
{
    TempDir workFolder;
    const std::string cloud = workFolder.File("many.txt");
    {
        std::string text;
        // Enough lines for progress to be reported before the load is over; a short file might
        // finish without the operator being asked.
        for (int i = 0; i < 300000; ++i)
            text += std::to_string(i) + " 1 2\n";
        WriteFile(cloud, text);
    }
    // The fixture's store holds 64 records, too few for this file, so the test brings its own.
    CData3D big{400000};
    FillSentinel(big, 5);
    // Calls the point cloud service directly, because Serve is tied to the fixture's store. No
    // function is passed for the step after a load.
    const auto serve = [&](bool FileRequests::*flag) {
        return SynchronizeLoadSave(Only(flag), big, activeIndex, ui, {});
    };
    ui.cancelWork = true;
    ui.fileAnswers = {cloud};
    const FileRequestOutcome outcome = serve(&FileRequests::Load);
    EXPECT_GT(ui.progressReports, 0);
    EXPECT_TRUE(StoreHoldsSentinel(big, 5));
    EXPECT_FALSE(outcome.StoreReplaced);
    EXPECT_TRUE(ui.errors.empty());

    // The same file loads once the cancel is lifted. This shows that the cancel alone stopped the
    // first attempt, and it supplies the records for the save that is cancelled next.
    ui.cancelWork = false;
    ui.fileAnswers = {cloud};
    serve(&FileRequests::Load);
    ASSERT_EQ(big.get_amount_of_points(), 300000);
    ui.cancelWork = true;
    ui.savingAnswers = {1};
    ui.fileAnswers = {workFolder.File("saved.txt")};
    serve(&FileRequests::Save);
    EXPECT_FALSE(std::filesystem::exists(workFolder.File("saved.txt")));
    EXPECT_TRUE(ui.errors.empty());
}

// Export writes PLY or PCD as the typed extension or the dialog's filter says; import reads each of
// the other tools' kinds back by its extension, like a load.
TEST_F(FileHandOver, ExportAndImportTheOtherToolsFormats)
{
    TempDir exportFolder;
    // The lock is held from the reset until the new count is set, so a reader that takes it cannot
    // meet a half-filled store.
    const auto fill = [&] {
        std::lock_guard guard(store.Lock());
        store.reset_array();
        for (int i = 0; i < 3; ++i)
            SetPointWithoutNormal(store.points[i], 1.5f * i, 2.0f + i, -3.25f * i, static_cast<std::uint8_t>(10 + i));
        store.amount_of_points = 3;
    };
    fill();
    struct Export {
        const char *answer;
        int filter;
        const char *written;
    };
    // A typed extension wins over the filter: "b.pcd" stays PCD although filter 1 stands for PLY.
    // A bare name gets its extension from the filter, .ply for 1 and .pcd for 2.
    for (const Export &e : {Export{"a", 2, "a.pcd"}, Export{"b.pcd", 1, "b.pcd"}, Export{"c", 1, "c.ply"}}) {
        ui.fileAnswers = {exportFolder.File(e.answer)};
        ui.returnedFilterIndex = e.filter;
        Serve(Only(&FileRequests::Export));
        EXPECT_TRUE(std::filesystem::exists(exportFolder.File(e.written))) << e.written;
    }
    EXPECT_EQ(ui.asked.back(), FileDialogKind::ExportPointCloud);
    // The same three points written by hand in file columns, with the travel second and the height
    // third: 1.5;-3.25;3;11 is the record x 1.5, y 3, z -3.25, intensity 11.
    WriteFile(exportFolder.File("d.csv"), "x;y;z;i\n0;0;2;10\n1.5;-3.25;3;11\n3;-6.5;4;12\n");
    WriteFile(exportFolder.File("broken.pcd"), "VERSION 0.7\nFIELDS x y\n");
    for (const char *file : {"a.pcd", "b.pcd", "c.ply", "d.csv"}) {
        // Overwrites the store before each import, so points left by the previous file cannot pass
        // for freshly loaded ones.
        FillSentinel(store, 5);
        ui.fileAnswers = {exportFolder.File(file)};
        const FileRequestOutcome outcome = Serve(Only(&FileRequests::Import));
        EXPECT_TRUE(outcome.StoreReplaced) << file;
        ASSERT_EQ(store.get_amount_of_points(), 3) << file;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(store.points[i].x, 1.5f * i) << file;
            EXPECT_FLOAT_EQ(store.points[i].y, 2.0f + i) << file;
            EXPECT_FLOAT_EQ(store.points[i].z, -3.25f * i) << file;
            EXPECT_EQ(store.points[i].intensity, 10 + i) << file;
        }
    }
    // One call for each of the four imports; the three exports made none.
    EXPECT_EQ(afterLoadCalls, 4);
    EXPECT_TRUE(ui.errors.empty());
    FillSentinel(store, 5);
    ui.fileAnswers = {exportFolder.File("broken.pcd")};
    EXPECT_FALSE(Serve(Only(&FileRequests::Import)).StoreReplaced);
    EXPECT_TRUE(StoreHoldsSentinel(store, 5));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("broken.pcd"), std::string::npos) << ui.errors[0];
}

TEST_F(FileHandOver, SurfaceMessagesAreExact)
{
    store.amount_of_points = 2;
    ui.fileAnswers = {dir.File("two.sur"), dir.File("missing.sur")};
    Serve(Only(&FileRequests::SaveSurface));
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::LoadSurface));
    // Two points are too few for a surface, and the second message comes from a file that does not
    // exist. The errors stand in the order of the two requests.
    EXPECT_EQ(ui.errors, (std::vector<std::string>{SurfaceTooSmallText, SurfaceOpenErrorText}));
    EXPECT_EQ(ReadFile(dir.File("two.sur")), "");
    EXPECT_FALSE(outcome.StoreReplaced);
    // A surface that could not be opened does not lead to the call after a load, whereas a refused
    // point cloud does.
    EXPECT_EQ(afterLoadCalls, 0);
    EXPECT_EQ(ui.asked, (std::vector{FileDialogKind::SaveSurface, FileDialogKind::OpenSurface}));
}

TEST_F(FileHandOver, SurfaceLoadSetsTheFlagAndCallsOnAfterLoad)
{
    ui.fileAnswers = {Fixture("surface_four.sur")};
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::LoadSurface));
    EXPECT_EQ(store.amount_of_points, 4);
    EXPECT_TRUE(store.surface_generated);
    EXPECT_TRUE(outcome.StoreReplaced);
    EXPECT_EQ(afterLoadCalls, 1);
}

TEST_F(FileHandOver, StlImportFillsTheStoreWithoutAskingForAFile)
{
    FileRequests stl = Only(&FileRequests::Stl);
    // Both flags are set on purpose: with Stl set, Load must not open the point cloud dialog as
    // well.
    stl.Load = true; // the import travels with the load name; no point-cloud dialog follows
    stl.StlFileName = Fixture("tetra_binary.stl");
    const FileRequestOutcome outcome = Serve(stl);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_GT(store.amount_of_points, 0);
    // Each triangle contributes its three corners as separate records, so the count is a multiple
    // of three.
    EXPECT_EQ(store.amount_of_points % 3, 0);
    EXPECT_FALSE(store.surface_generated);
    EXPECT_TRUE(outcome.StoreReplaced);
    EXPECT_TRUE(outcome.DataChanged);
}

// Erased, the cloud's records are still in memory: neither save brings them back.
TEST_F(FileHandOver, AfterAnEraseASaveSaysThereIsNothingToSaveAndWritesNothing)
{
    for (bool FileRequests::*request : {&FileRequests::Save, &FileRequests::Export}) {
        store.points[0] = Record(1.5f, 20.25f, 300.0f, 255);
        store.amount_of_points = 1;
        // Sets the count back to zero but leaves the record written above in memory; a save that
        // went by the memory instead of the count would write it out.
        store.reset_array();
        // A fresh operator for each request, so that the notice from the first round is not
        // counted in the second.
        ui = ScriptedOperator{};
        ui.savingAnswers = {1};
        ui.fileAnswers = {dir.File("erased.txt")};
        Serve(Only(request));
        EXPECT_EQ(ui.notices, std::vector<std::string>{NothingToSaveText});
        // The notice comes before any dialog: neither the components nor a file name is asked for,
        // although answers to both are queued.
        EXPECT_EQ(ui.savingQuestions, 0);
        EXPECT_TRUE(ui.asked.empty());
        EXPECT_TRUE(ui.errors.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("erased.txt")));
}

// The file dialog asks about replacing the name it returns; a name that gets its extension afterwards
// is asked about again, because it is the extended file that would be replaced.
struct ReplaceCase {
    const char *name;
    bool FileRequests::*request;
    const char *existing; // in the folder before the save
    const char *typed;    // what the file dialog returned
    bool answer;          // to the replace question
    // Whether the hand-over itself must ask. It is false when the typed name already carries its
    // extension, since the written file is then the one the dialog returned.
    bool asked;
    bool replaced;
};

// WithParamInterface adds the parameter without a second base of type Test; TestWithParam would
// bring in its own beside the fixture's.
class SaveOverAnExistingFile : public FileHandOver, public ::testing::WithParamInterface<ReplaceCase>
{
};

TEST_P(SaveOverAnExistingFile, AsksAboutTheNameThatIsWritten)
{
    const ReplaceCase &c = GetParam();
    // Three points, because the surface cases need more than two to get as far as writing.
    store.points[0] = Record(1, 2, 3, 255);
    store.points[1] = Record(4, 5, 6, 255);
    store.points[2] = Record(7, 8, 9, 255);
    store.amount_of_points = 3;
    const std::string existing = dir.File(c.existing);
    // The old content works as a marker: the file was replaced if it reads differently afterwards.
    WriteFile(existing, "old");
    ui.savingAnswers = {0};
    ui.fileAnswers = {dir.File(c.typed)};
    ui.replaceAnswers = {c.answer};
    Serve(Only(c.request));
    EXPECT_EQ(ui.replaceQuestions, c.asked ? std::vector<std::string>{existing} : std::vector<std::string>{});
    EXPECT_EQ(ReadFile(existing) != "old", c.replaced);
    EXPECT_TRUE(ui.errors.empty());
}

// In DialogAskedAlready the queued answer is no, yet the file must be replaced. This proves that
// the question was not put a second time, because asking would have kept the old file.
INSTANTIATE_TEST_SUITE_P(
    FileHandOver, SaveOverAnExistingFile,
    ::testing::Values(ReplaceCase{"CloudKept", &FileRequests::Save, "cloud.txt", "cloud", false, true, false},
                      ReplaceCase{"CloudReplaced", &FileRequests::Save, "cloud.txt", "cloud", true, true, true},
                      ReplaceCase{"DialogAskedAlready", &FileRequests::Save, "cloud.txt", "cloud.txt", false, false,
                                  true},
                      ReplaceCase{"SurfaceKept", &FileRequests::SaveSurface, "part.sur", "part", false, true, false},
                      ReplaceCase{"PlyKept", &FileRequests::Export, "cloud.ply", "cloud", false, true, false}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A refused load tells the operator what was wrong, in which file and on which line.
struct RefusedLoad {
    const char *name;
    bool FileRequests::*request;
    const char *file;
    const char *content;
    const char *message; // "@" stands for the file's path
};

class LoadRefused : public FileHandOver, public ::testing::WithParamInterface<RefusedLoad>
{
};

TEST_P(LoadRefused, NamesTheFileTheLineAndTheFault)
{
    const RefusedLoad &c = GetParam();
    const std::string path = dir.File(c.file);
    WriteFile(path, c.content);
    FileRequests requests = Only(c.request);
    // The STL import takes its path from the request and the other loads take it from the dialog.
    // Both are filled in, so one test body serves all the cases.
    requests.StlFileName = path;
    ui.fileAnswers = {path};
    Serve(requests);
    std::string expected = c.message;
    // Each message must contain an "@": without one, find returns npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find('@'), 1, path);
    // Compares the complete list, so a second error box for the same file would fail the test as
    // well.
    EXPECT_EQ(ui.errors, std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    FileHandOver, LoadRefused,
    ::testing::Values(
        RefusedLoad{"ShortLine", &FileRequests::Load, "cloud.txt", "1 2 3\n4 5\n",
                    "Could not load \"@\", line 2.\nExpected 3 numbers, as on the first line."},
        RefusedLoad{"FiveValues", &FileRequests::Load, "five.txt", "1 2 3 4 5\n",
                    "Could not load \"@\", line 1.\nThe first line holds 5 values; a point cloud line holds 3 (x, "
                    "travel, height) or 4 (with the intensity)."},
        RefusedLoad{"IntensityNotWhole", &FileRequests::Load, "cloud.txt", "1 2 3 4\n1 2 3 x\n",
                    "Could not load \"@\", line 2.\nThe intensity (the fourth number) is not a whole number."},
        RefusedLoad{"NotNamedTxt", &FileRequests::Load, "cloud.xyz", "1 2 3\n",
                    "Could not load \"@\".\nThe file name does not contain \".txt\"."},
        RefusedLoad{"SurfaceLine", &FileRequests::LoadSurface, "part.sur", "1 2 3 0 0 1 255\n1 2 x\n",
                    "Could not load \"@\", line 2.\nExpected 6 numbers (position and normal) and an intensity on the "
                    "line."},
        RefusedLoad{"StlVertex", &FileRequests::Stl, "part.stl",
                    "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0\n",
                    "Could not load \"@\", line 5.\nExpected \"vertex\" and three numbers."}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

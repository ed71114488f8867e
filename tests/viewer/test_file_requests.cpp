#include <gtest/gtest.h>

#include <deque>

#include "ViewerTestFiles.h"
#include "viewer/FileRequests.h"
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
    int returnedFilterIndex = 1;
    std::vector<FileDialogKind> asked;
    std::vector<std::string> errors;
    int savingQuestions = 0;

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
};

class FileHandOver : public ::testing::Test
{
protected:
    FileRequestOutcome Serve(const FileRequests &requests)
    {
        const auto afterLoad = [this] { ++afterLoadCalls; };
        const FileRequestOutcome points = SynchronizeLoadSave(requests, store, activeIndex, ui, afterLoad);
        const FileRequestOutcome surface = SynchronizeLoadSaveSurface(requests, store, ui, afterLoad);
        return {points.DataChanged || surface.DataChanged, points.StoreReplaced || surface.StoreReplaced};
    }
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
    save.SaveInScannerCoordinates = true;
    save.HeightRange = 100.0;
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
    ui.savingAnswers = {1};
    ui.fileAnswers = {""};
    Serve(Only(&FileRequests::Save));
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(FileHandOver, LoadReplacesTheStoreKeepsTheFilterIndexAndCallsOnAfterLoad)
{
    WriteFile(dir.File("in.txt"), "1   2   3\n4   5   6\n");
    ui.fileAnswers = {dir.File("in.txt")};
    ui.returnedFilterIndex = 1;
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::Load));
    EXPECT_EQ(store.amount_of_points, 2);
    EXPECT_EQ(store.points[0].y, 3.0f);
    EXPECT_EQ(store.points[0].intensity, 255);
    EXPECT_EQ(activeIndex, 1);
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

    ui.fileAnswers = {Fixture("cloud_five_fields.txt")};
    outcome = Serve(Only(&FileRequests::Load));
    EXPECT_TRUE(StoreHoldsSentinel(store, 5));
    EXPECT_FALSE(outcome.StoreReplaced);
    EXPECT_TRUE(outcome.DataChanged);
    EXPECT_EQ(afterLoadCalls, 1); // called after every chosen file
    EXPECT_EQ(ui.errors.size(), 1u);
}

TEST_F(FileHandOver, SurfaceMessagesAreExact)
{
    store.amount_of_points = 2;
    ui.fileAnswers = {dir.File("two.sur"), dir.File("missing.sur")};
    Serve(Only(&FileRequests::SaveSurface));
    const FileRequestOutcome outcome = Serve(Only(&FileRequests::LoadSurface));
    EXPECT_EQ(ui.errors, (std::vector<std::string>{SurfaceTooSmallText, SurfaceOpenErrorText}));
    EXPECT_EQ(ReadFile(dir.File("two.sur")), "");
    EXPECT_FALSE(outcome.StoreReplaced);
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
    stl.Load = true; // the import travels with the load name; no point-cloud dialog follows
    stl.StlFileName = Fixture("tetra_binary.stl");
    const FileRequestOutcome outcome = Serve(stl);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_GT(store.amount_of_points, 0);
    EXPECT_EQ(store.amount_of_points % 3, 0);
    EXPECT_FALSE(store.surface_generated);
    EXPECT_TRUE(outcome.StoreReplaced);
    EXPECT_TRUE(outcome.DataChanged);
}

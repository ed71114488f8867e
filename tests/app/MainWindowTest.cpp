/*
 * Tests the main window and the forms around it on one program object that a global test
 * environment builds before the first test and destroys after the last. They cover the creation
 * order, menu captions, logo placement, the rules that enable menu entries, the source dialog and
 * the error for a missing surface. Because the forms are shared, a test that changes the selected
 * source has to put it back. The enabling rules are plain functions of flags and a source layout,
 * so they are checked without opening an acquisition window.
 */
#include "app/forms/MainWindow.h"
#include "app/forms/AboutBox.h"
#include "app/forms/AllForms.h"
#include "app/forms/ClickableImage.h"
#include "app/forms/MenuRules.h"
#include "app/forms/Program.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "app/forms/SelectSource.h"
#include "platform/ui/UserDialogs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
// Empty until the environment's SetUp() has run, so App() must not be used during static
// initialisation.
std::unique_ptr<Program> program;
Program &App()
{
    return *program;
}

// Builds the forms in SetUp(), which googletest calls from RUN_ALL_TESTS(), and not in a
// constructor: widgets need a QApplication, which does not exist yet while statics are
// initialised. TearDown() destroys them before main() goes on.
struct FormsEnvironment : testing::Environment {
    void SetUp() override
    {
        // Starts without a settings file, so values saved by an earlier run cannot affect the
        // tests.
        std::remove((testing::TempDir() + "/forms-test.ini").c_str());
        program = std::make_unique<Program>(testing::TempDir() + "/forms-test.ini");
        program->CreateForms();
    }
    void TearDown() override { program.reset(); }
};
// The variable exists only to have the registration run before main(). Googletest takes ownership
// of the environment, so it must not be deleted here.
const auto *const environment = testing::AddGlobalTestEnvironment(new FormsEnvironment);

// Leaves separators out, so the expected lists hold only real entries, in menu order.
QStringList Captions(const QList<QAction *> &actions)
{
    QStringList captions;
    for (QAction *action : actions)
        if (!action->isSeparator())
            captions << action->text();
    return captions;
}
} // namespace

TEST(Startup, CreatesEveryFormOnceInOrder)
{
    const std::vector<std::string> expected = {"TDlgMainWindow",
                                               "TDlgProgramSettings",
                                               "TDlgNewScannerWindow",
                                               "TDlgDefineScanner",
                                               "TDlgScannerSettings",
                                               "TDlgAboutBox",
                                               "TDlgScannerMatrixSettings",
                                               "TDlgSelectSource",
                                               "TDlgInitFacetorProcess",
                                               "TDlgFacetor",
                                               "TDlgTCPClientWindow",
                                               "TDlgFacetorSettings",
                                               "TDlgShape3DCameraPicture",
                                               "TDlgPassword",
                                               "TDlgBroadCast",
                                               "TDlgSelectSavingComponents",
                                               "TDlgResetSensorProgress"};
    // Comparing the whole list catches a form that is missing, created twice or out of order.
    EXPECT_EQ(App().FormCreationOrder(), expected);
    EXPECT_NE(App().DlgResetSensorProgress, nullptr);
    EXPECT_EQ(App().DlgSelectSource->SelectedSource, 0);
}

TEST(MainWindow, MenuCaptionsAreExact)
{
    EXPECT_EQ(App().DlgMainWindow->windowTitle(), "Lumetra Duzu 3D");
    EXPECT_EQ(Captions(App().DlgMainWindow->menuBar()->actions()), (QStringList{"File", "Edit", "About"}));
    EXPECT_EQ(Captions(App().DlgMainWindow->NewScanner1->actions()),
              (QStringList{"     Connect", "     Load 3D point cloud...", "     Load 3D surface...",
                           "     Import point cloud...", "     Save 3D point cloud...",
                           "     Save 3D point cloud in scanner coordinate system...", "     Export point cloud...",
                           "     Save 2D point cloud", "     Save 3D surface...", "     Record raw data...",
                           "Import stl file", "     Exit"}));
    EXPECT_EQ(Captions(App().DlgMainWindow->Edit1->actions()),
              (QStringList{"     Program options...", "     2D-/3D-Profile Sensor..."}));
}

TEST(MainWindow, ShowSetsTheVersionAndCentresTheLogo)
{
    App().DlgMainWindow->resize(1000, 700);
    App().DlgMainWindow->show();
    // Lets pending show and resize events run, so the positions read below are final.
    QApplication::processEvents();
    EXPECT_EQ(App().DlgAboutBox->LabelSoftVersion->text(), " Ver: 1.6.0");
    const QWidget *panel = App().DlgMainWindow->PanelParentLogo;
    const QLabel *logo = App().DlgMainWindow->ImageLogo;
    // Both halves are rounded down separately. A panel of 1000 and a logo of 401 give 500 - 200 =
    // 300, while (1000 - 401) / 2 would give 299.
    EXPECT_EQ(logo->x(), panel->width() / 2 - logo->width() / 2);
    EXPECT_EQ(logo->y(), panel->height() / 2 - logo->height() / 2);
    // The connect picture ends 5 pixels short of the logo's right edge: a logo at 300 that is 400
    // wide and a picture of 60 give 300 + 400 - 60 - 5 = 635.
    EXPECT_EQ(App().DlgMainWindow->ImageConnectBig->x(),
              logo->x() + logo->width() - App().DlgMainWindow->ImageConnectBig->width() - 5);
    EXPECT_EQ(App().DlgMainWindow->ImageConnectBig->y(), logo->y() + 110);
    App().DlgMainWindow->grab().save(QString::fromStdString(testing::TempDir() + "/main-window.png"));
}

struct FileMenuCase {
    bool windowOpen, renderThread;
    int source; // the stored number; -1 no source
    FileMenuEnabling expected;
};

// A number with no kind, such as -1, gives a default layout, so the rules can be tested for the
// case of no source.
acquisition::SourceLayout LayoutOf(int source)
{
    const ISourceKind *kind = App().Sources.Find(source);
    return kind != nullptr ? kind->Layout() : acquisition::SourceLayout{};
}

class FileMenuRules : public testing::TestWithParam<FileMenuCase>
{
};

TEST_P(FileMenuRules, EnableEntries)
{
    const FileMenuCase &c = GetParam();
    const FileMenuEnabling rule = FileMenuRule(c.windowOpen, c.renderThread, LayoutOf(c.source));
    EXPECT_EQ(rule.save3DFile, c.expected.save3DFile);
    EXPECT_EQ(rule.scannerSettings, c.expected.scannerSettings);
    EXPECT_EQ(rule.save2DFile, c.expected.save2DFile);
}

// With the window closed everything is off. The two open-window rows for source 0 differ only in
// the render thread, and losing it turns off just the first flag. Source 2 behaves like source 0,
// while source 1 gets the same result as no source.
INSTANTIATE_TEST_SUITE_P(MainWindow, FileMenuRules,
                         testing::Values(FileMenuCase{false, false, 0, {false, false, false}},
                                         FileMenuCase{false, true, 0, {false, false, false}},
                                         FileMenuCase{true, true, 0, {true, true, true}},
                                         FileMenuCase{true, false, 0, {false, true, true}},
                                         FileMenuCase{true, true, 1, {true, false, false}},
                                         FileMenuCase{true, true, 2, {true, true, true}},
                                         FileMenuCase{true, true, -1, {true, false, false}}));

TEST(MainWindow, EditRuleAllowsProfileSensorSettingsOnlyForARunningProfileSensor)
{
    EXPECT_TRUE(EditScannerSettingsRule(true, LayoutOf(0)));
    EXPECT_FALSE(EditScannerSettingsRule(false, LayoutOf(0)));
    // Neither a missing source nor the other two kinds may open these settings, even while the
    // first argument is true.
    for (int source : {-1, 1, 2})
        EXPECT_FALSE(EditScannerSettingsRule(true, LayoutOf(source)));
}

TEST(MainWindow, CancelInTheSourceDialogChangesNothing)
{
    // Starts from a value other than the default 0, so a cancel that reset the choice would be
    // noticed.
    App().DlgSelectSource->SelectedSource = 2;
    // Queued beforehand because Connect1Click() does not return while the modal dialog is open;
    // the timer fires inside the dialog's own event loop and rejects it.
    QTimer::singleShot(0, [] { App().DlgSelectSource->reject(); });
    App().DlgMainWindow->Connect1Click();
    EXPECT_EQ(App().DlgSelectSource->SelectedSource, 2);
    EXPECT_FALSE(App().DlgNewScannerWindow->IsOpen());
    // Restores the shared form, since other tests expect source 0.
    App().DlgSelectSource->SelectedSource = 0;
}

TEST(MainWindow, ClickingASourcePictureChoosesIt)
{
    // Queued before exec() for the same reason: the click has to arrive while the dialog is
    // running.
    QTimer::singleShot(0, [] { emit App().DlgSelectSource->ImageTCPServer->clicked(); });
    EXPECT_EQ(App().DlgSelectSource->exec(), QDialog::Accepted);
    EXPECT_EQ(App().DlgSelectSource->ChosenSource, 2);
    EXPECT_EQ(App().DlgSelectSource->SelectedSource, 0); // only a completed connect changes the source in use
}

TEST(MainWindow, SaveSurfaceWithoutSurfaceComplains)
{
    // Catches the error message, which would otherwise open a real box and wait for a user.
    platform::ScopedScriptedDialogs scripted;
    App().DlgMainWindow->Savesurface1Click();
    ASSERT_EQ(scripted.dialogs.messages.size(), 1u);
    EXPECT_EQ(scripted.dialogs.messages[0].text,
              "There is no surface generated\nPlease activate surface before scanning or load surface from file");
    EXPECT_EQ(scripted.dialogs.messages[0].caption, "Error");
}

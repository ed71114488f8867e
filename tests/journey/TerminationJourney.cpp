// The program ended from outside (a logout, shutdown or service stop) closes as "Exit" does and keeps its
// settings; a settings file that cannot be written at exit is reported, not lost silently.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/ProgramSettingsDialog.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace journey;

class Termination : public testing::TestWithParam<int>
{
};

TEST_P(Termination, SignalSavesTheSettings)
{
    ProgramRun run("termination");
    std::filesystem::remove(run.SettingsFile);
    run.Run([] {
        App().DlgProgramSettings->ProgramSettings.MaxAmountOfProfiles = 1234567;
        std::raise(GetParam());
        // The program closes from its message loop; the script's own close afterwards finds it closed.
        ASSERT_TRUE(WaitUntil([] { return !App().DlgMainWindow->isVisible(); }, 5000));
    });
    EXPECT_EQ(run.SavedValue("MaxAmountOfProfiles"), "1234567");
    EXPECT_TRUE(run.Dialogs.dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Journey, Termination, testing::Values(SIGTERM, SIGINT));

TEST(Journey, SettingsThatCannotBeSavedAtExitAreReported)
{
    ProgramRun run("termination-unsaved");
    run.SettingsFile = run.Folder / "no-such-folder" / "ProgramSettings.ini";
    run.Run([] {});
    ASSERT_EQ(run.Dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(run.Dialogs.dialogs.messages[0].caption, "Error");
    EXPECT_NE(run.Dialogs.dialogs.messages[0].text.indexOf("no-such-folder"), -1);
}

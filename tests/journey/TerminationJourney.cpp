// The program ended from outside (a logout, shutdown or service stop) closes as "Exit" does and keeps its
// settings; a settings file that cannot be written at exit is reported, not lost silently.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/ProgramSettingsDialog.h"

#include <csignal>
#include <filesystem>
#include <fstream>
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

// Ended from outside, nobody may be there to answer a box: a settings file that cannot be written is
// traced and the program ends.
TEST(Journey, SignalWithSettingsThatCannotBeSavedEndsWithoutABox)
{
    ProgramRun run("termination-unsaved-signal");
    run.SettingsFile = run.Folder / "no-such-folder" / "ProgramSettings.ini";
    run.Run([] {
        std::raise(SIGTERM);
        ASSERT_TRUE(WaitUntil([] { return !App().DlgMainWindow->isVisible(); }, 5000));
    });
    EXPECT_TRUE(run.Dialogs.dialogs.messages.empty());
}

// A settings file that cannot be read is told about once, at start, and kept; the exit writes a new one.
TEST(Journey, UnreadableSettingsAreToldOnceAndKept)
{
    ProgramRun run("termination-unreadable-settings");
    std::filesystem::create_directories(run.SettingsFile.parent_path());
    const std::string garbage(5u << 20, 'x');
    std::ofstream(run.SettingsFile, std::ios::binary) << garbage;
    run.Run([] {});
    ASSERT_EQ(run.Dialogs.dialogs.messages.size(), 1u);
    const QString text = run.Dialogs.dialogs.messages[0].text;
    EXPECT_NE(text.indexOf("cannot be read (it is larger than 4 MiB)"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf(".unreadable-"), -1) << text.toStdString();
    EXPECT_EQ(run.SavedValue("TCPClientPort"), "63333");
}

// A read-only settings file is read, left as it is, and its changes are not saved: told once at start.
TEST(Journey, ReadOnlySettingsAreToldOnceAndLeftAlone)
{
    ProgramRun run("termination-read-only-settings");
    run.Seed({{"MaxAmountOfProfiles", "2345"}});
    std::filesystem::permissions(run.SettingsFile, std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
    run.Run([] { App().DlgProgramSettings->ProgramSettings.MaxAmountOfProfiles = 1234567; });
    ASSERT_EQ(run.Dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(run.Dialogs.dialogs.messages[0].text.toStdString(),
              "The settings file " + run.SettingsFile.string() + " is read-only: the settings are not saved.");
    EXPECT_EQ(run.SavedValue("MaxAmountOfProfiles"), "2345");
    EXPECT_EQ(std::filesystem::status(run.SettingsFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);
}

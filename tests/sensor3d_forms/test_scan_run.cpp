// Scan runs and the support package of the device object against a real sl3d-sensor-sim process.
// Without a Qt application the thread's hand-overs run on the thread itself.
#include "ScanRunFixture.h"
#include "sensor3d/FacetorCommandSink.h"
#include "settings/ProgramSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using sensor3d::scan::ButtonsIdle;
using sensor3d::scan::ButtonsWhileRunning;

// The parameter is the CalculateSurface setting, so the same single scan runs once with plain
// points and once with a surface.
class ScanRunTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(ScanRunTest, SingleScanFillsTheStoreAndReturnsTheButtonsToIdle)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    // Set before the run starts, as the scan thread works with this setting.
    rig.rig.settings.CalculateSurface = GetParam();
    rig.rig.device.DoScanInThread(true, false);
    ASSERT_TRUE(rig.WaitForRunEnd());
    // The run has already ended by itself, so StopScanThread also has to cope with a finished
    // thread.
    rig.rig.device.StopScanThread();

    EXPECT_EQ(rig.rig.device.ScanCounter.load(), 1);
    EXPECT_GT(rig.store.amount_of_points, 0);
    EXPECT_EQ(rig.store.surface_generated, GetParam());
    const auto buttons = rig.Buttons();
    // Guards front() and back() and requires separate states for start and end.
    ASSERT_GE(buttons.size(), 2u);
    EXPECT_TRUE(SameButtons(buttons.front(), ButtonsWhileRunning(false)));
    EXPECT_TRUE(SameButtons(buttons.back(), ButtonsIdle()));
    EXPECT_EQ(rig.Requests("SetTriggerSoftware").size(), 1u);
    // A single scan has to switch the acquisition off by itself, as its last request.
    EXPECT_NE(rig.LastRequest().find("SetAcquisitionStart=0"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(PlainAndSurface, ScanRunTest, ::testing::Bool());

TEST(ScanRun, FiveFailedScansInARowEndAnEndlessRun)
{
    // The simulator refuses the trigger, so no scan succeeds. The run gives up after the fifth
    // attempt, which gives 5 logged triggers, while ScanCounter stays 0 because it counts only
    // successful scans.
    ScanRig rig({"--refuse", "SetTriggerSoftware"});
    ASSERT_TRUE(rig.rig.Open());
    rig.rig.device.DoScanInThread(false, false);
    ASSERT_TRUE(rig.WaitForRunEnd());
    rig.rig.device.StopScanThread();

    EXPECT_EQ(rig.Requests("SetTriggerSoftware").size(), 5u);
    EXPECT_EQ(rig.rig.device.ScanCounter.load(), 0);
    EXPECT_EQ(rig.store.amount_of_points, 0);
    EXPECT_TRUE(SameButtons(rig.Buttons().back(), ButtonsIdle()));
}

TEST(ScanRun, StopWhileAnEndlessRunPausesStopsTheSensor)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    rig.rig.device.ScanPause = 50;
    rig.rig.device.DoScanInThread(false, false);
    // Three finished scans show that the run really repeats before it is interrupted.
    ASSERT_TRUE(ScanRig::WaitUntil([&] { return rig.rig.device.ScanCounter.load() >= 3; }, 10000));
    EXPECT_TRUE(rig.rig.device.ScanThreadRunning());
    rig.rig.device.StopScanThread();

    EXPECT_FALSE(rig.rig.device.ScanThreadRunning());
    EXPECT_EQ(rig.rig.device.ScanRate.load(), 0);
    EXPECT_NE(rig.LastRequest().find("SetAcquisitionStart=0"), std::string::npos);
    EXPECT_TRUE(SameButtons(rig.Buttons().back(), ButtonsIdle()));
    // The wait of 150 ms is three times the pause of 50 ms, so a thread that was still scanning
    // would raise the counter.
    const int counted = rig.rig.device.ScanCounter.load();
    platform::SleepMs(150);
    EXPECT_EQ(rig.rig.device.ScanCounter.load(), counted);
}

TEST(ScanRun, TheScanButtonStartsAnEndlessRunWithItsPauseAndModeAndStopsIt)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    // The first argument tells a start (0) from a stop (1), and 200 is the pause in milliseconds.
    // The start also sends the acquisition mode, which is expected exactly once in the log.
    rig.rig.device.ButtonScanPointCloudClick(0, 200, 1, true);
    EXPECT_EQ(rig.Requests("SetStackAcquisitionMode=2").size(), 1u);
    platform::SleepMs(700);
    rig.rig.device.ButtonScanPointCloudClick(1, 200, 1, true);
    EXPECT_FALSE(rig.rig.device.ScanThreadRunning());
    // A pause of 200 ms: about one scan per 200 ms plus scan time.
    const int scans = rig.rig.device.ScanCounter.load();
    // In 700 ms, scans starting every 200 ms begin at about 0, 200, 400 and 600, which makes at
    // most 4. The range from 2 to 5 leaves room for scan time and slow machines, yet a run that
    // ignored the pause would be expected to exceed it.
    EXPECT_GE(scans, 2);
    EXPECT_LE(scans, 5);
}

TEST(ScanRun, AFailedStopIsReportedWithItsCode)
{
    ScanRig rig({"--refuse", "SetAcquisitionStart=0"});
    ASSERT_TRUE(rig.rig.Open());
    rig.rig.device.DoScanInThread(true, false);
    ASSERT_TRUE(rig.WaitForRunEnd());
    rig.rig.device.StopScanThread();

    const auto &messages = rig.rig.dialogs.dialogs.messages;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Could not stop the sensor, error code = "));
    // The text must carry a real error code. A 0 would mean that the code was lost before the
    // message was built.
    EXPECT_NE(messages[0].text, "Could not stop the sensor, error code = 0");
    EXPECT_EQ(messages[0].caption, "Error");
}

TEST(ScanRun, StartingAFailingAcquisitionEndsTheRunSilently)
{
    ScanRig rig({"--refuse", "SetAcquisitionStart=1"});
    ASSERT_TRUE(rig.rig.Open());
    rig.rig.device.DoScanInThread(false, false);
    ASSERT_TRUE(rig.WaitForRunEnd());
    rig.rig.device.StopScanThread();
    // Without a started acquisition no scan may be triggered. The user gets no message, but the
    // buttons still have to return to idle.
    EXPECT_TRUE(rig.Requests("SetTriggerSoftware").empty());
    EXPECT_TRUE(rig.rig.dialogs.dialogs.messages.empty());
    EXPECT_TRUE(SameButtons(rig.Buttons().back(), ButtonsIdle()));
}

TEST(ScanRun, ScanWithoutAnOpenSensorSucceedsAndWritesNothing)
{
    ScanRig rig;
    // With no open sensor, Scan returns true without doing anything, so callers cannot take true
    // as proof that points were stored.
    EXPECT_TRUE(rig.rig.device.Scan(false, false, ""));
    EXPECT_EQ(rig.store.amount_of_points, 0);
}

TEST(SupportPackage, AppearsInTheChosenFolder)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    TempFolder target;
    // SaveImageStack asks for the folder during the call, so the answer is queued first.
    rig.rig.dialogs.dialogs.folderAnswers.push_back(QString::fromStdString(target.path.string()));
    rig.rig.device.SaveImageStack();

    EXPECT_FALSE(std::filesystem::is_empty(target.path));
    // The package includes a scan of its own, which also fills the store.
    EXPECT_GT(rig.store.amount_of_points, 0);
    const auto labels = rig.Labels();
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front(), "Generating support package, \nplease wait...");
    // The label has to return to its normal text on each way out; the failed and the cancelled
    // package below check the same.
    EXPECT_EQ(labels.back(), "Generate support package...");
    EXPECT_NE(rig.LastRequest().find("SetAcquisitionStart=0"), std::string::npos);
}

TEST(SupportPackage, AFailedScanStillStopsAcquisitionAndSavesNothing)
{
    ScanRig rig({"--refuse", "SetTriggerSoftware"});
    ASSERT_TRUE(rig.rig.Open());
    TempFolder target;
    rig.rig.dialogs.dialogs.folderAnswers.push_back(QString::fromStdString(target.path.string()));
    rig.rig.device.SaveImageStack();

    EXPECT_TRUE(std::filesystem::is_empty(target.path));
    // The service data is requested only after a successful scan. The acquisition stop, however,
    // must be sent on this path too.
    EXPECT_TRUE(rig.Requests("SetSaveServiceData").empty());
    EXPECT_EQ(rig.Labels().back(), "Generate support package...");
    EXPECT_NE(rig.LastRequest().find("SetAcquisitionStart=0"), std::string::npos);
}

TEST(SupportPackage, CancelledFolderSendsNothing)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    rig.rig.dialogs.dialogs.folderAnswers.push_back(QString());
    // Compared with the count before the call, because SetCameraMode may already have been sent
    // while opening.
    const auto before = rig.Requests("SetCameraMode").size();
    rig.rig.device.SaveImageStack();
    EXPECT_EQ(rig.Requests("SetCameraMode").size(), before);
    EXPECT_EQ(rig.Labels().back(), "Generate support package...");
}

TEST(CommandSink, SendsSettingCommandsThroughTheDevice)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    sensor3d::FacetorCommandSink sink(rig.rig.device);
    EXPECT_TRUE(sink.IsDeviceOpened());
    // The pair is sent as one request, name and value joined by an equals sign:
    // SetExposureTime=1234.
    sink.SendSettingCommands({{"SetExposureTime", "1234"}});
    EXPECT_EQ(rig.Requests("SetExposureTime=1234").size(), 1u);
    // The command must go out during the call and not stay queued for a later scan.
    EXPECT_TRUE(rig.rig.device.PendingCommands.empty());
}

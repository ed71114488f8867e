// The 3D sensor's endless scan against a slow sensor: a double click on "Stop scanning..." during the
// slow stop, and a new Connect while the scan runs, which ends the scan before the new opening starts.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"

#include "app/forms/ClickableImage.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <gtest/gtest.h>

using namespace journey;

namespace
{
void Choose3DSensor(ModalScript &script)
{
    script.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageFacetor); });
    script.Expect(App().DlgDefineScanner, [] {
        TypeInto(App().DlgDefineScanner->Edit1, "127");
        TypeInto(App().DlgDefineScanner->Edit2, "0");
        TypeInto(App().DlgDefineScanner->Edit3, "0");
        TypeInto(App().DlgDefineScanner->Edit4, "2");
        Click(App().DlgDefineScanner->Button1);
    });
    script.Expect(App().DlgInitFacetorProcess, [] {});
}

QPushButton *ScanButton()
{
    return App().DlgNewScannerWindow->findChild<QPushButton *>("ButtonScanPointCloud");
}

void StartEndlessScan()
{
    auto *endless = App().DlgNewScannerWindow->findChild<QCheckBox *>("CheckBoxScanInfinite");
    ASSERT_NE(endless, nullptr);
    endless->setChecked(true);
    const int scans = App().DlgFacetor->ScanCounter.load();
    Click(ScanButton());
    ASSERT_TRUE(WaitUntil([&] { return App().DlgFacetor->ScanCounter.load() > scans; }, 20000));
    ASSERT_TRUE(App().DlgFacetor->ScanThreadRunning());
}

std::vector<std::string> LogLines(const std::filesystem::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(Journey, Sensor3DSwitch)
{
    ProgramRun run("sensor-3d-switch");
    const std::filesystem::path log = run.Folder / "sim.log";
    std::filesystem::remove(log);
    ChildProcess sim;
    ASSERT_TRUE(sim.Start("sl3d-sensor-sim", {"--address", "127.0.0.2", "--port", "0", "--grid", "64x48", "--slow-ms",
                                              "2500", "--slow-match", "SetTriggerSoftware", "--log", log.string()}));
    run.Seed({{"Port", std::to_string(sim.Port())}});

    run.Run([&] {
        ModalScript first;
        Choose3DSensor(first);
        ConnectWith(first);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitUntil([] { return StatusPanelText(1) == "Status connected  "; }, 10000));

        // Two clicks on "Stop scanning..." 0.4 s apart while the sensor answers slowly: the second runs after
        // the first stop is done, never inside it.
        StartEndlessScan();
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(ScanButton()->text(), "Stop scanning...");
        QTimer::singleShot(400, [] { Click(ScanButton()); });
        Click(ScanButton());
        EXPECT_FALSE(App().DlgFacetor->ScanThreadRunning());
        Wait(600);
        // The second click met the idle button and started a new run: stop it.
        if (App().DlgFacetor->ScanThreadRunning())
            Click(ScanButton());
        ASSERT_TRUE(WaitUntil([] { return !App().DlgFacetor->ScanThreadRunning(); }, 10000));
        EXPECT_EQ(ScanButton()->text(), "Scan 3D point cloud");

        // A new Connect to the 3D sensor during an endless scan ends the scan before the sensor is opened
        // again: after the new connection's first request no scan command arrives.
        StartEndlessScan();
        if (testing::Test::HasFatalFailure())
            return;
        ModalScript again;
        Choose3DSensor(again);
        ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Connect1);
        ASSERT_TRUE(WaitUntil([&] { return again.Finished(); }, 30000));
        ASSERT_TRUE(
            WaitUntil([] { return App().DlgNewScannerWindow->IsOpen() && App().DlgFacetor->IsDeviceOpened(); }, 10000));
        EXPECT_FALSE(App().DlgFacetor->ScanThreadRunning());
        Wait(1000);
        const std::vector<std::string> lines = LogLines(log);
        std::size_t lastHello = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("HELLO", 0) == 0)
                lastHello = i;
        ASSERT_GT(lastHello, 0u);
        for (std::size_t i = lastHello; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("SetTriggerSoftware"), std::string::npos) << "line " << i << ": " << lines[i];
            EXPECT_NE(lines[i].rfind("CLOUD", 0), 0u) << "line " << i << ": " << lines[i];
        }
        ScreenshotNotBlank(run, "reconnected");
    });
    EXPECT_TRUE(run.Dialogs.dialogs.messages.empty())
        << "message box: " << run.Dialogs.dialogs.messages.front().text.toStdString();
}

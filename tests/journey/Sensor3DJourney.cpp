// The operator's journey with the structured-light 3D sensor (sl3d-sensor-sim on 127.0.0.2): connect,
// type the address, the opening dialog, one scan with the window's button, save, erase, load, pick, colours, exit.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"

#include "app/forms/ClickableImage.h"
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace journey;

// Runs the program against a simulated 3D sensor and checks, in order, the connection, one
// finished scan, the shared save-to-exit steps and the settings left on disk. Dialog answers are
// queued in a ModalScript before ConnectWith starts the connection that opens those dialogs. The
// simulator picks its own port, which reaches the program through the seeded settings, while the
// address is typed. The saved values are read only after Run has returned.
TEST(Journey, Sensor3D)
{
    ChildProcess sim;
    ASSERT_TRUE(sim.Start("sl3d-sensor-sim", {"--address", "127.0.0.2", "--port", "0", "--grid", "640x480"}));
    ProgramRun run("sensor-3d");
    run.Seed({{"Port", std::to_string(sim.Port())}});

    run.Run([&] {
        ScreenshotNotBlank(run, "main-window", false);
        ModalScript dialogs;
        dialogs.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageFacetor); });
        dialogs.Expect(App().DlgDefineScanner, [] {
            TypeInto(App().DlgDefineScanner->Edit1, "127");
            TypeInto(App().DlgDefineScanner->Edit2, "0");
            TypeInto(App().DlgDefineScanner->Edit3, "0");
            TypeInto(App().DlgDefineScanner->Edit4, "2");
            Click(App().DlgDefineScanner->Button1);
        });
        // The opening dialog closes by itself once the sensor is open.
        dialogs.Expect(App().DlgInitFacetorProcess,
                       [&] { run.Shots.TakeWidget(App().DlgInitFacetorProcess, "opening-device"); });
        ConnectWith(dialogs);
        // An ASSERT that fails inside a helper returns only from that helper, so without this
        // check the script would go on with no sensor connected.
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(App().DlgFacetor->IsDeviceOpened());
        ASSERT_TRUE(WaitUntil([] { return StatusPanelText(1) == "Status connected  "; }, 10000));
        EXPECT_TRUE(App().DlgNewScannerWindow->OnReconnectToFacetor) << "the main window hands over its reconnect";

        // One scan through the acquisition window's "Scan 3D point cloud" button.
        auto *scanButton = App().DlgNewScannerWindow->findChild<QPushButton *>("ButtonScanPointCloud");
        ASSERT_NE(scanButton, nullptr);
        ASSERT_EQ(scanButton->text(), "Scan 3D point cloud");
        Click(scanButton);
        // Both conditions are needed: before the scan starts no thread is running either, so only
        // the counter tells a finished scan from one not yet begun.
        ASSERT_TRUE(WaitUntil(
            [] { return App().DlgFacetor->ScanCounter.load() >= 1 && !App().DlgFacetor->ScanThreadRunning(); }, 20000));
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 10000; }, 5000)) << "points " << ShownPointCount();
        ScreenshotNotBlank(run, "scan-done");

        SaveEraseLoadPickColoursExit(run);
    });

    // The last address field typed above, the 2 of 127.0.0.2.
    EXPECT_EQ(run.SavedValue("IPAdresses0D"), "2");
    EXPECT_EQ(run.SavedValue("UseIntensityAsColor"), "1");
    EXPECT_EQ(run.SavedValue("PointPicking"), "1");
    EXPECT_TRUE(run.Dialogs.dialogs.messages.empty())
        << "message box: " << run.Dialogs.dialogs.messages.front().text.toStdString();
}

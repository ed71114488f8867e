// The operator's journey with the profile sensor (profile-sensor-sim): connect, type the address, live
// profiles stacked by the encoder, save, erase, load, pick, colours, exit; the settings file keeps it.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "profile_sensor/forms/CreateScannerWindow.h"

#include "app/forms/AboutBox.h"
#include "app/forms/ClickableImage.h"
#include "app/forms/MainWindow.h"
#include "app/forms/ProgramSettingsDialog.h"
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace journey;

TEST(Journey, ProfileSensor)
{
    ChildProcess sim;
    ASSERT_TRUE(sim.Start("profile-sensor-sim", {"--port", "0", "--rate", "500"}));
    ProgramRun run("profile-sensor");
    // The simulator listens on a free port; the program takes the port from its settings.
    run.Seed({{"Port", std::to_string(sim.Port())}});

    run.Run([&] {
        ScreenshotNotBlank(run, "main-window", false);
        ModalScript dialogs;
        dialogs.Expect(App().DlgSelectSource, [&] {
            run.Shots.TakeWidget(App().DlgSelectSource, "select-source");
            Click(App().DlgSelectSource->ImageLaserScanner);
        });
        dialogs.Expect(App().DlgDefineScanner, [&] {
            TypeInto(App().DlgDefineScanner->Edit1, "127");
            TypeInto(App().DlgDefineScanner->Edit2, "0");
            TypeInto(App().DlgDefineScanner->Edit3, "0");
            TypeInto(App().DlgDefineScanner->Edit4, "1");
            run.Shots.TakeWidget(App().DlgDefineScanner, "address-dialog");
            Click(App().DlgDefineScanner->Button1);
        });
        ConnectWith(dialogs);
        if (testing::Test::HasFatalFailure())
            return;

        // Live data with the default encoder stepping: connected, the rate is met (good picture), the
        // sensor's rate shows, and with room for more than 5000 points the cloud grows.
        ASSERT_TRUE(WaitUntil([] { return StatusPanelText(1) == "Status connected  "; }, 10000));
        ASSERT_TRUE(App().DlgNewScannerWindow->RadioButtonUseEncoder->isChecked());
        SetMaxAmountOfPoints("2000000");
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 50000; }, 15000)) << "points " << ShownPointCount();
        const int before = ShownPointCount();
        ASSERT_TRUE(WaitUntil([&] { return ShownPointCount() > before; }, 5000)) << "points stay at " << before;
        EXPECT_EQ(StatusPanelText(2), "Measuring rate");
        EXPECT_TRUE(WaitUntil([] { return StatusPanelImage(2) == 0; }, 3000))
            << "measuring-rate picture " << StatusPanelImage(2) << " (0 good, 1 bad, 2 no data)";
        ScreenshotNotBlank(run, "live-profiles");

        // The "2D" page with the latest profile, then back to "3D".
        QTabBar *tabs = App().DlgNewScannerWindow->PageControl2D3DParent->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        ASSERT_EQ(App().DlgNewScannerWindow->PageControl2D3DParent->currentIndex(), 0);
        ScreenshotNotBlank(run, "live-profile-2d", false);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());

        // The program options and the about box, looked at and closed.
        ModalScript options;
        options.Expect(App().DlgProgramSettings, [&] {
            run.Shots.TakeWidget(App().DlgProgramSettings, "program-options");
            App().DlgProgramSettings->reject();
        });
        ChooseMenuItem(App().DlgMainWindow->Edit1, App().DlgMainWindow->Settings1);
        ASSERT_TRUE(WaitUntil([&] { return options.Finished(); }, 5000));
        ModalScript about;
        about.Expect(App().DlgAboutBox, [&] {
            run.Shots.TakeWidget(App().DlgAboutBox, "about");
            App().DlgAboutBox->reject();
        });
        App().DlgMainWindow->About1->trigger();
        ASSERT_TRUE(WaitUntil([&] { return about.Finished(); }, 5000));

        StopAccumulating();
        if (testing::Test::HasFatalFailure())
            return;
        SaveEraseLoadPickColoursExit(run);
    });

    EXPECT_EQ(run.SavedValue("IPAdresses0A"), "127");
    EXPECT_EQ(run.SavedValue("IPAdresses0B"), "0");
    EXPECT_EQ(run.SavedValue("IPAdresses0C"), "0");
    EXPECT_EQ(run.SavedValue("IPAdresses0D"), "1");
    EXPECT_EQ(run.SavedValue("MaxAmountOfProfiles"), "2000000");
    EXPECT_EQ(run.SavedValue("UseIntensityAsColor"), "1");
    EXPECT_EQ(run.SavedValue("AutoscaleColor"), "0"); // the two colour modes exclude each other
    EXPECT_EQ(run.SavedValue("PointPicking"), "1");
    EXPECT_EQ(run.SavedValue("Port"), std::to_string(sim.Port()));
}

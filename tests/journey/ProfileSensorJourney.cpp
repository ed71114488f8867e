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
#include "viewer/render/MeasuringPanel.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/Viewer3DTools.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace journey;

namespace
{

// Pixels of the height colours' violet to magenta end (the belt's colour by height); the deviation
// colours have no red and blue together.
int VioletPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            count += qRed(c) > 60 && qBlue(c) > 100 && qGreen(c) < 60 ? 1 : 0;
        }
    return count;
}

// The measuring page on the live cloud: a plane dragged over the view, deviation colours on, and the
// profiles that arrive afterwards take them too.
void MeasureOnTheGrowingCloud(ProgramRun &run)
{
    TDlgNewScannerWindow &window = *App().DlgNewScannerWindow;
    window.RightTools->setCurrentWidget(window.PanelMeasure);
    EXPECT_GT(VioletPixels(Screenshots::GrabRenderPanel()), 0) << "the belt should show in height colours";
    Click(window.PanelMeasure->ButtonPlaneRectangle);
    ASSERT_EQ(window.Measuring->Armed(), MeasuringSession::Tool::PlaneRectangle);
    QWindow *panel = RenderPanelWindow();
    ASSERT_NE(panel, nullptr);
    const long long before = window.Measuring->Completed();
    const QPoint from(panel->width() / 10, panel->height() / 10), to(panel->width() * 9 / 10, panel->height() * 9 / 10);
    QTest::mousePress(panel, Qt::LeftButton, {}, from);
    QTest::mouseMove(panel, (from + to) / 2);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
    ASSERT_TRUE(WaitUntil([&] { return window.Measuring->Completed() > before; }, 20000));
    ASSERT_TRUE(window.Measuring->PlaneResult().Valid) << window.Measuring->LastError().toStdString();
    EXPECT_GT(window.PanelMeasure->TableResults->rowCount(), 0);
    Click(window.PanelMeasure->CheckBoxDeviation);
    ASSERT_TRUE(window.Measuring->DeviationShown());
    const int grown = ShownPointCount() + 100000;
    ASSERT_TRUE(WaitUntil([&] { return ShownPointCount() > grown; }, 20000)) << "points " << ShownPointCount();
    EXPECT_TRUE(WaitUntil([] { return VioletPixels(Screenshots::GrabRenderPanel()) == 0; }, 10000))
        << "new points keep their height colours";
    ScreenshotNotBlank(run, "measure-deviation");
    Click(window.PanelMeasure->ButtonClearPlane);
    EXPECT_FALSE(window.Measuring->DeviationShown());
    window.RightTools->setCurrentWidget(window.Panel3dTools);
}

} // namespace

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
        MeasureOnTheGrowingCloud(run);
        if (testing::Test::HasFatalFailure())
            return;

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

// The settings dialog opened beside a running acquisition window: the acquisition thread feeds its
// pictures and statistics, and the window sets its exposure bars from the driver.
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "settings/ProgramSettings.h"
#include "tests/acquisition/WindowTestHelpers.h"

#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

int MatrixPointsShown(const TDlgScannerSettings &dialog)
{
    int count = 0;
    for (const auto &point : dialog.MatrixPoints)
        count += point != std::complex<double>(0, 0);
    return count;
}

TEST(ScannerSettingsWithAcquisition, LiveDataComesThroughTheAcquisitionThread)
{
    platform::ScopedScriptedDialogs dialogs;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "500", "--encoder-speed", "40"}));

    TProgramSettings &settings = App().Settings;
    settings = TProgramSettings();
    settings.TypeOfEncoder = 1;
    settings.UseAdminMode = true; // the statistics and the matrix view are shown
    TDlgScannerSettings dialog(App().DaxScanner[0], settings);
    App().DlgScannerSettings = &dialog;

    TDlgNewScannerWindow window(AcquisitionWindowContext(App()), nullptr);
    App().DlgNewScannerWindow = &window;
    window.ConfigureForSource(App().Sources.Find(0));
    ProfileSensor().StartThread(0, "127.0.0.1", sim.Port());
    window.LoadIniFile();
    window.ShowInside(nullptr);
    ASSERT_TRUE(PumpUntil([] { return App().DaxScanner[0].LinDat.MatrixWidth > 0; }, 8000));

    // The window puts the driver's exposure times on the dialog's bars.
    App().DaxScanner[0].ShutterTime = 90;
    App().DaxScanner[0].ShutterTime2 = 45;
    ProfileSensor().SyncExposureBars();
    EXPECT_EQ(dialog.ScrollBarShutter0->value(), 90);
    EXPECT_EQ(dialog.ScrollBarShutter2->value(), 45);
    EXPECT_EQ(MatrixPointsShown(dialog), 0); // nothing is handed over while the dialog is closed

    // Opened modally as the main window's menu does; the checks run inside its event loop.
    bool live = false;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.ButtonResetROIClick(); // scripted "Yes": the whole matrix is the search ROI
        live = PumpUntil(
            [&] { return MatrixPointsShown(dialog) > 1000 && dialog.LabelAmountOfPointsInROI->text().toInt() > 1000; },
            8000);
        Pump(300); // a few more frames of both pictures
        dialog.grab().save(LUMETRA_BIN_DIR "/profile-sensor-settings.png");
        dialog.done(1);
    });
    dialogs.dialogs.messageAnswers.push_back(platform::DialogResult::Yes);
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(live);
    EXPECT_FALSE(dialog.DialogVisible);

    window.CloseWindow();
    App().DlgNewScannerWindow = nullptr;
    App().DlgScannerSettings = nullptr;
}

} // namespace

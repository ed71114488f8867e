// The acquisition window with the real simulated profile sensor: connect, profiles into the store,
// status bar and info list, sensor lost and back, closing while the sensor is away.
#include "WindowTestHelpers.h"
#include "app/acquisition/InfoListView.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/StatusBarPanels.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/SimProcess.h"
#include "settings/ProgramSettings.h"
#include "viewer/render/OpenGLThread.h"

#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

// Returns the value of the first row whose caption matches exactly, leading spaces included. A
// missing row gives an empty string, so the polling checks below keep waiting instead of reading a
// row that does not exist.
QString RowValue(const TDlgNewScannerWindow &window, const QString &caption)
{
    for (int row = 0; row < window.ListViewScannerInfo->RowCount(); ++row)
        if (window.ListViewScannerInfo->Caption(row) == caption)
            return window.ListViewScannerInfo->Value(row);
    return {};
}

// Repaints before reading, because repaint() paints at once while update() would only queue the
// work; the text then belongs to the present state, not to the last frame.
std::string SensorPanelText(TDlgNewScannerWindow &window)
{
    window.StatusBar1->repaint();
    return window.StatusBar1->Drawn[1].Text;
}

TEST(AcquisitionWindowWithSensor, ConnectsAcquiresLosesAndRegainsTheSensor)
{
    platform::ScopedScriptedDialogs dialogs;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "500", "--points", "1024"}));
    // Kept for the restart further down: the simulator must come back on the port that the
    // acquisition thread was given.
    const int port = sim.Port();

    TProgramSettings &settings = App().Settings;
    // App() is one static object for the whole test program, so values left by an earlier test are
    // wiped first.
    settings = TProgramSettings();
    settings.TypeOfEncoder = 1; // time stepping: every profile is stacked
    settings.MaxAmountOfProfiles = 5000000;
    TDlgNewScannerWindow window(AcquisitionWindowContext(App()), nullptr);
    // The window is a local while App() outlives it, so this pointer has to be cleared again
    // before the test returns.
    App().DlgNewScannerWindow = &window;
    window.ConfigureForSource(App().Sources.Find(0));
    ProfileSensor().StartThread(0, "127.0.0.1", port);
    window.LoadIniFile();
    window.ShowInside(nullptr);
    window.SpeedButtonShowHideLeftClick();

    // With 1024 points a profile, 19 profiles give 19456 points and 20 give 20480, so passing this
    // takes at least 20 profiles.
    ASSERT_TRUE(PumpUntil([&] { return App().Data3D.get_amount_of_points() > 20000; }, 10000));
    // Compared exactly, including the two trailing spaces.
    ASSERT_TRUE(PumpUntil([&] { return SensorPanelText(window) == "Status connected  "; }, 3000));
    // The info list holds the sensor's own rows and the live figures.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return RowValue(window, "     -Measurement rate").endsWith(" Hz") &&
                   RowValue(window, "     -Measurement rate") != "0 Hz";
        },
        4000));
    EXPECT_EQ(RowValue(window, "     -serial"), "SIM00001");
    EXPECT_EQ(window.ListViewScannerInfo->Caption(0), "SENSOR");
    EXPECT_EQ(RowValue(window, "     -Cursor X"), "0");
    EXPECT_EQ(window.LabelAmountOfPoints->text().toInt() > 0, true);
    // The render thread keeps drawing frames while profiles stream in.
    const long long frames = App().OpenGLThread->FramesDrawn;
    // Needs at least three more frames, so one that was already under way when the counter was
    // read is not enough.
    EXPECT_TRUE(PumpUntil([&] { return App().OpenGLThread->FramesDrawn > frames + 2; }, 8000))
        << "frames " << frames << " -> " << App().OpenGLThread->FramesDrawn;
    EXPECT_TRUE(SaveScreenshot(LUMETRA_BIN_DIR "/acquisition-window-sensor-3d.png"));
    window.PageControl2D3DParent->setCurrentIndex(0);
    // Gives the newly chosen page time to draw before the screen is grabbed.
    Pump(600);
    EXPECT_TRUE(SaveScreenshot(LUMETRA_BIN_DIR "/acquisition-window-sensor-2d.png"));
    window.PageControl2D3DParent->setCurrentIndex(1);

    sim.Stop();
    ASSERT_TRUE(PumpUntil([&] { return SensorPanelText(window) == "Status disconnected"; }, 8000));
    EXPECT_EQ(window.StatusBar1->Drawn[1].Image, 1);
    ASSERT_TRUE(PumpUntil([&] { return window.State.MeasuringRateStatus == 2; }, 3000));

    ASSERT_TRUE(sim.Start({"--rate", "500", "--points", "1024"}, port));
    const int before = App().Data3D.get_amount_of_points();
    ASSERT_TRUE(PumpUntil([&] { return SensorPanelText(window) == "Status connected  "; }, 8000));
    // Tests for a different count, not a larger one, so a store that starts again from fewer
    // points also passes.
    EXPECT_TRUE(PumpUntil([&] { return App().Data3D.get_amount_of_points() != before; }, 8000));

    // Closing while the sensor is away still stops every thread promptly.
    sim.Stop();
    // Waits for the flag so that closing really begins in the disconnected state.
    ASSERT_TRUE(PumpUntil([&] { return window.State.SensorDisconnected[0].load(); }, 8000));
    const auto started = std::chrono::steady_clock::now();
    window.CloseWindow();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // Checked straight after CloseWindow() with no event pumping in between, so the threads must
    // be gone by the time it returns.
    EXPECT_EQ(ProfileSensor().Thread(0), nullptr);
    EXPECT_EQ(App().OpenGLThread, nullptr);
    EXPECT_EQ(window.SaveWaitThread, nullptr);
    EXPECT_EQ(window.DrawingThread2D, nullptr);
    App().DlgNewScannerWindow = nullptr;
}

} // namespace

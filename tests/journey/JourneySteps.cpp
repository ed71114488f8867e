/*
 * Runs the whole program once under a test's script and supplies the steps such a script is built
 * from. Run queues the script on a zero timer and then enters the program, whose callback stores
 * the Program that App() hands to the steps. Settings travel through one ini file: Seed writes it
 * before Run, and SavedValue reads it back afterwards. A failed ASSERT leaves just the function it
 * stands in, so the calling script carries on. Answers for dialogs must be queued before the click
 * that opens them.
 */
#include "JourneySteps.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSavingComponents.h"
#include "app/forms/SelectSource.h"
#include "platform/IniFile.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/Viewer3DTools.h"

#include "app/forms/ClickableImage.h"
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace journey
{

namespace
{
const char *const Section = "PROGRAM_SETTINGS";

// Red of the picking labels' background (white text on red).
bool HasLabelRed(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 40 && c.blue() < 40)
                return true;
        }
    return false;
}

// The store's own count; the label read by ShownPointCount can lag behind it, so some steps wait
// for both.
int StoreCount()
{
    return App().Data3D.get_amount_of_points();
}
} // namespace

// Shots is declared before the two paths, so it is built first: it empties the folder and then
// gives its path to both.
ProgramRun::ProgramRun(const std::string &journeyName)
    : Shots(journeyName), SettingsFile(Shots.Folder() / "ProgramSettings.ini"), Folder(Shots.Folder())
{
}

void ProgramRun::Seed(const std::map<std::string, std::string> &keys)
{
    platform::IniFile ini;
    for (const auto &[key, value] : keys)
        ini.WriteString(Section, key, value);
    ASSERT_TRUE(ini.Save(SettingsFile.string()));
}

namespace
{
// Null until RunProgram hands over its Program and again after Run, so App() may be called only in
// between.
Program *running = nullptr;
}

Program &App()
{
    return *running;
}

void ProgramRun::Run(const std::function<void()> &script)
{
    // The timer fires only once an event loop runs. Capturing script by reference holds because
    // Run doesn't return before the program has ended.
    QTimer::singleShot(0, [&script] {
        script();
        // Rejecting one dialog can uncover another beneath it, so this is tried up to five times,
        // with 100 ms each time to unwind.
        for (int i = 0; i < 5 && QApplication::activeModalWidget() != nullptr; ++i) {
            if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                open->reject();
            Wait(100);
        }
        if (App().DlgMainWindow != nullptr && App().DlgMainWindow->isVisible())
            App().DlgMainWindow->close();
    });
    RunProgram(*qobject_cast<QApplication *>(QCoreApplication::instance()), SettingsFile.string(),
               [](Program &program) { running = &program; });
    running = nullptr;
}

std::string ProgramRun::SavedValue(const std::string &key) const
{
    platform::IniFile ini;
    if (!ini.Load(SettingsFile.string()))
        return "<no file>";
    return ini.ReadString(Section, key, "<missing>");
}

void ScreenshotNotBlank(ProgramRun &run, const std::string &step, bool renderPanelShown)
{
    if (renderPanelShown && App().OpenGLThread != nullptr) {
        // Two whole frames after this moment (or a still picture that is current), so the panel shows
        // the latest state.
        const TOpenGLThread &render = *App().OpenGLThread;
        // A frame may be half drawn when the counters are read, so one more is not enough: from 40
        // frames the wait goes on to 42. StillChecks serves the same purpose for a picture that
        // doesn't change.
        const long long frames = render.FramesDrawn, checks = render.StillChecks;
        EXPECT_TRUE(
            WaitUntil([&] { return render.FramesDrawn >= frames + 2 || render.StillChecks >= checks + 2; }, 10000))
            << "the render thread draws no frames at " << step;
    }
    const QImage shot = run.Shots.Take(step);
    EXPECT_FALSE(Screenshots::IsBlank(shot)) << "blank screenshot at " << step;
    if (renderPanelShown) {
        // The window's other controls could keep the whole shot from being blank, so the panel is
        // checked by itself.
        EXPECT_FALSE(Screenshots::IsBlank(Screenshots::GrabRenderPanel())) << "blank 3D panel at " << step;
    }
}

void ChooseMenuItem(QMenu *menu, QAction *item)
{
    // Opening the menu runs its enabling rules, as for the operator.
    menu->popup(App().DlgMainWindow->menuBar()->mapToGlobal(QPoint(0, App().DlgMainWindow->menuBar()->height())));
    Wait(150);
    const bool enabled = item->isEnabled();
    menu->hide();
    Wait(50);
    ASSERT_TRUE(enabled) << item->text().toStdString() << " is disabled";
    // trigger() does nothing on a disabled action, hence the assertion first. If the item runs a
    // modal dialog, this call returns only after that dialog has closed.
    item->trigger();
}

void ConnectWith(ModalScript &script)
{
    Click(App().DlgMainWindow->ImageConnectBig);
    // Finished() is also true after a timeout, so the failures are listed and tested next.
    ASSERT_TRUE(WaitUntil([&] { return script.Finished(); }, 30000));
    for (const std::string &failure : script.Failures)
        ADD_FAILURE() << failure;
    ASSERT_TRUE(script.Failures.empty());
    ASSERT_TRUE(WaitUntil([] { return App().DlgNewScannerWindow->IsOpen() && App().OpenGLThread != nullptr; }, 5000));
}

bool TryToConnect(SimulatedSource source, int tcpPort)
{
    ModalScript dialogs;
    if (source == SimulatedSource::TcpServer) {
        dialogs.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageTCPServer); });
        dialogs.Expect(App().DlgTCPClientWindow, [tcpPort] {
            TypeInto(App().DlgTCPClientWindow->EditIP, "127.0.0.1");
            TypeInto(App().DlgTCPClientWindow->EditPort, QString::number(tcpPort));
            Click(App().DlgTCPClientWindow->Button1);
        });
    } else {
        const bool profile = source == SimulatedSource::ProfileSensor;
        dialogs.Expect(App().DlgSelectSource, [profile] {
            Click(profile ? App().DlgSelectSource->ImageLaserScanner : App().DlgSelectSource->ImageFacetor);
        });
        dialogs.Expect(App().DlgDefineScanner, [profile] {
            TypeInto(App().DlgDefineScanner->Edit1, "127");
            TypeInto(App().DlgDefineScanner->Edit2, "0");
            TypeInto(App().DlgDefineScanner->Edit3, "0");
            TypeInto(App().DlgDefineScanner->Edit4, profile ? "1" : "2");
            Click(App().DlgDefineScanner->Button1);
        });
    }
    Click(App().DlgMainWindow->ImageConnectBig);
    // The conditions run left to right: a dialog that did not come up gives false without the
    // further wait for the window.
    return WaitUntil([&] { return dialogs.Finished(); }, 20000) && dialogs.Failures.empty() &&
           WaitUntil([] { return App().DlgNewScannerWindow->IsOpen(); }, 10000);
}

int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    // rfind with position 0 tests the start of the line. The 8 characters skipped are "Threads:",
    // and atoi passes over the blank that follows, so a line ending in 12 gives 12.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

void SetMaxAmountOfPoints(const QString &amount)
{
    TDlgNewScannerWindow &window = *App().DlgNewScannerWindow;
    // The button toggles the tools, so it is clicked only when they are hidden.
    if (!window.GroupBoxTools->isVisible())
        Click(window.SpeedButtonShowHideLeft);
    ASSERT_TRUE(window.EditMaxAmountOfProfiles->isVisible());
    TypeInto(window.EditMaxAmountOfProfiles, amount);
    Click(window.ButtonMaxAmountOfProfiles);
    EXPECT_EQ(window.EditMaxAmountOfProfiles->text(), amount);
}

void StopAccumulating()
{
    TDlgNewScannerWindow &window = *App().DlgNewScannerWindow;
    Click(window.RadioButtonTimeBases);
    ASSERT_TRUE(window.ButtonPauseTime->isEnabled());
    // The button toggles: with "Continue" on it, the click would start collecting again instead of
    // stopping it.
    ASSERT_EQ(window.ButtonPauseTime->text(), "Stop");
    Click(window.ButtonPauseTime);
    EXPECT_EQ(window.ButtonPauseTime->text(), "Continue");
    // Settled: the count stays the same for a second.
    int last = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // last starts at -1, which no count equals, so it takes two readings. With a steady
            // 1200, the first is compared with -1 and followed by a second's wait; the next finds
            // 1200 again and ends it.
            const int now = StoreCount();
            const bool same = now == last;
            last = now;
            if (!same)
                Wait(1000);
            return same;
        },
        10000));
}

void SaveEraseLoadPickColoursExit(ProgramRun &run)
{
    TDlgNewScannerWindow &window = *App().DlgNewScannerWindow;
    const int collected = StoreCount();
    ASSERT_GT(collected, 0);

    // Save.
    const std::filesystem::path cloudFile = run.Folder / "cloud.txt";
    // Queued before the menu item is chosen, since the save dialog takes its answer from this
    // list.
    run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(cloudFile.string()));
    ModalScript savingOptions;
    savingOptions.Expect(App().DlgSelectSavingComponents, [] {
        Click(App().DlgSelectSavingComponents->ComponentItems->button(1)); // "Save X Y Z I"
        Click(App().DlgSelectSavingComponents->Button1);
    });
    ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Save3Dfile1);
    ASSERT_TRUE(WaitUntil([&] { return savingOptions.Finished(); }, 5000)) << "no \"Saving options\"";
    ASSERT_TRUE(savingOptions.Failures.empty());
    ASSERT_TRUE(WaitUntil([&] { return run.Dialogs.dialogs.fileAnswers.empty(); }, 5000)) << "no save dialog";
    // The file may still be growing, so it is counted anew on each try until it matches.
    ASSERT_TRUE(WaitUntil([&] { return CountPointLines(cloudFile) == collected; }, 20000))
        << "saved " << CountPointLines(cloudFile) << " of " << collected;
    EXPECT_EQ(run.Dialogs.dialogs.fileDialogsOffTheUiThread, 0) << "a file dialog asked from the render thread";

    // Erase.
    if (!window.GroupBoxTools->isVisible())
        Click(window.SpeedButtonShowHideLeft);
    ASSERT_EQ(window.Button1->text(), "Erase 3D-point cloud");
    Click(window.Button1);
    ASSERT_TRUE(WaitUntil([] { return StoreCount() == 0 && ShownPointCount() == 0; }, 5000));
    ScreenshotNotBlank(run, "erased");

    // Load it back.
    run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(cloudFile.string()));
    ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Load3Dfile1);
    ASSERT_TRUE(WaitUntil([&] { return StoreCount() == collected; }, 20000))
        << "loaded " << StoreCount() << " of " << collected;
    ASSERT_TRUE(WaitUntil([&] { return ShownPointCount() == collected; }, 3000));
    // Done before picking: the first pick aims at the middle of the panel, where the centred cloud
    // is expected.
    Click(window.Panel3dTools->Button5); // "Pivot to center of 3D object"
    ScreenshotNotBlank(run, "loaded");

    // Pick two points: two point labels and the distance label between them.
    Viewer3DTools &tools = *window.Panel3dTools;
    Click(tools.CheckBoxActivatePointPicking);
    ASSERT_TRUE(tools.CheckBoxActivatePointPicking->isChecked());
    QWindow *panel = RenderPanelWindow();
    ASSERT_NE(panel, nullptr);
    const QPoint centre(panel->width() / 2, panel->height() / 2);
    DoubleClickRenderPanel(centre);
    ASSERT_TRUE(WaitUntil([] { return App().OpenGLThread->PickedLabelCount() == 1; }, 5000));
    // Copied now, because the next pick replaces what LastPick() returns.
    const PickedPoint first = App().OpenGLThread->LastPick();
    // In a 960 x 640 panel the centre is (480, 320) and this second pick lands at (640, 400).
    DoubleClickRenderPanel(centre + QPoint(panel->width() / 6, panel->height() / 8));
    ASSERT_TRUE(WaitUntil([] { return App().OpenGLThread->PickedLabelCount() == 3; }, 5000))
        << "labels: " << App().OpenGLThread->PickedLabelCount();
    const PickedPoint second = App().OpenGLThread->LastPick();
    const double distance =
        std::sqrt(std::pow(first.x - second.x, 2) + std::pow(first.y - second.y, 2) + std::pow(first.z - second.z, 2));
    EXPECT_GT(distance, 0.0) << "both picks found the same point";
    // PickedLabelCount() alone doesn't show that anything was drawn, so the red is looked for in
    // the pixels.
    EXPECT_TRUE(WaitUntil([] { return HasLabelRed(Screenshots::GrabRenderPanel()); }, 5000))
        << "no label drawn in the 3D panel";
    ScreenshotNotBlank(run, "picked-two-points");

    // Colour modes: by height (the start), by intensity, autoscaled.
    const QImage byHeight = Screenshots::GrabRenderPanel();
    Click(tools.CheckBoxUseIntensityAsColor);
    ASSERT_TRUE(tools.CheckBoxUseIntensityAsColor->isChecked());
    ScreenshotNotBlank(run, "colour-by-intensity");
    EXPECT_NE(Screenshots::GrabRenderPanel(), byHeight) << "intensity colours look like height colours";
    Click(tools.CheckBoxUseIntensityAsColor);
    Click(tools.CheckBoxAutoscaleColor);
    ASSERT_TRUE(tools.CheckBoxAutoscaleColor->isChecked());
    EXPECT_FALSE(tools.CheckBoxUseIntensityAsColor->isChecked());
    ScreenshotNotBlank(run, "colour-autoscaled");
    Click(tools.CheckBoxUseIntensityAsColor); // left on, to find it in the settings file

    // Close the window and exit.
    ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Exit2);
    ASSERT_TRUE(WaitUntil([] { return App().DlgMainWindow == nullptr || !App().DlgMainWindow->isVisible(); }, 10000));
    // App() is still valid here: Run clears its pointer only after RunProgram has returned.
    EXPECT_EQ(App().OpenGLThread, nullptr) << "render thread still running after exit";
}

} // namespace journey

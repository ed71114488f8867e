// The acquisition window on a display: layout, show/close sequences, thread order, controls, hook.
#include "WindowTestHelpers.h"
#include "app/acquisition/InfoListView.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/StatusBarPanels.h"
#include "app/acquisition/UpDownButtons.h"
#include "app/acquisition/WindowSource.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "settings/ProgramSettings.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"
#include "viewer/render/Viewer3DTools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Each test gets one window built on default settings and registered in App(), as other parts of
// the program look it up there. Lifecycle steps reported by the window land in trace, so a test
// can compare the whole start and stop sequence at once.
class AcquisitionWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are reset before the window is built, so values stored by an earlier test
        // cannot reach the new window's controls.
        App().Settings = TProgramSettings();
        window = std::make_unique<TDlgNewScannerWindow>(AcquisitionWindowContext(App()), nullptr);
        App().DlgNewScannerWindow = window.get();
        window->LifecycleTrace = [this](const char *step) { trace.emplace_back(step); };
    }
    void TearDown() override
    {
        // The window goes before the global pointer is cleared, so code that runs during its
        // destruction still finds it through App(). A test may end with the window open; it is
        // then destroyed in that state.
        window.reset();
        App().DlgNewScannerWindow = nullptr;
    }
    // Opens the window on a numbered source: 0 is the profile sensor, 1 the 3D sensor. Settings a
    // test wants to see in the controls must be set before this call. The window may report itself
    // open only some time after ShowInside, so events are pumped until it does.
    void Open(int source)
    {
        window->ConfigureForSource(App().Sources.Find(source));
        window->LoadIniFile();
        window->StartedFromConnect = true;
        window->ShowInside(nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->IsOpen(); }, 3000));
    }
    // A repaint paints only once the window is exposed, which a busy display server may not have done yet.
    void PaintStatusBar()
    {
        // Emptying the recorded panels first makes sure that the text found below comes from a new
        // paint and not from one before the call.
        for (auto &panel : window->StatusBar1->Drawn)
            panel = {};
        EXPECT_TRUE(PumpUntil(
            [&] {
                // The repaint is part of the condition, so each try asks for painting again until
                // panel 0 has text.
                window->StatusBar1->repaint();
                return !window->StatusBar1->Drawn[0].Text.empty();
            },
            3000));
    }

    platform::ScopedScriptedDialogs dialogs;
    std::unique_ptr<TDlgNewScannerWindow> window;
    std::vector<std::string> trace;
};

// Threads of this process whose scheduling niceness is at least `niceness`.
static int ThreadsNiceAtLeast(int niceness)
{
    int count = 0;
    // Linux shows each thread of the process as a directory here, so threads started by libraries
    // are counted as well.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis start at the state (field 3); niceness is field 19.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        // The reading happens in the loop condition and the body stays empty. With i from 3 to 19,
        // 17 fields are taken, and the last one left in field is the niceness.
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        // A higher niceness means a lower priority, so this counts the threads that give way to
        // the others.
        if (!field.empty() && std::stoi(field) >= niceness)
            ++count;
    }
    return count;
}

// The drawing threads and the render thread's colour workers run below the acquisition.
TEST_F(AcquisitionWindow, DrawingThreadsRunBelowTheAcquisition)
{
    // Threads that already run at low priority before the window opens are taken out of the result
    // by this first count.
    const int before = ThreadsNiceAtLeast(10);
    Open(2);
    // An open window does not prove that its threads have already lowered their priority, so they
    // get some time before they are counted.
    Pump(300);
    // Two drawing threads plus the colour workers: with 4 workers the difference must be at least
    // 6. More is accepted, because on Linux a new thread inherits the niceness of the thread that
    // creates it.
    EXPECT_GE(ThreadsNiceAtLeast(10) - before, 1 + viewer::DefaultWorkerCount + 1);
    window->CloseWindow();
}

// Surfaces show as their vertices: the surface choice is hidden and off, and the render thread's
// after-load hook keeps it so.
TEST_F(AcquisitionWindow, LoadsKeepSurfacesDrawnAsVertices)
{
    Open(2);
    EXPECT_FALSE(window->CheckBoxGenerateSurface->isVisibleTo(window.get()));
    // The hook is called by hand below, so an unset one has to end the test here.
    ASSERT_TRUE(App().OpenGLThread->OnAfterLoad);
    App().Data3D.surface_enabled = true;
    App().OpenGLThread->OnAfterLoad();
    EXPECT_FALSE(App().Data3D.surface_enabled);
    window->CloseWindow();
}

// Runs the same window through ten open and close rounds, checking in each one the threads and
// timers, the exact step order and the window's own thread count. The process-wide count is
// compared only at the end, against the first round.
TEST_F(AcquisitionWindow, ShowStartsAndCloseStopsThreadsInOrderTenTimes)
{
    // A close ends every thread the window started. The GL driver keeps one set of threads per core
    // once a context existed, and Qt's raster painting fills its global pool up to one thread per
    // core (idle ones end after 30 s); the process as a whole grows by no more than that pool.
    const int ownBefore = OwnThreadCount();
    int threadsAfterFirst = 0;
    for (int round = 0; round < 10; ++round) {
        // Each round is compared with a complete sequence, so steps of the round before must not
        // remain.
        trace.clear();
        Open(2);
        EXPECT_NE(App().OpenGLThread, nullptr);
        EXPECT_NE(window->DrawingThread2D, nullptr);
        EXPECT_NE(window->SaveWaitThread, nullptr);
        EXPECT_TRUE(window->Timer->isActive());
        EXPECT_TRUE(window->TimerGetAmountOfPoints->isActive());
        // The first round runs longer so that threads which driver and Qt start once and keep are
        // already there when threadsAfterFirst is taken.
        Pump(round == 0 ? 300 : 30);
        EXPECT_GT(OwnThreadCount(), ownBefore) << "round " << round;
        window->CloseWindow();
        EXPECT_FALSE(window->IsOpen());
        EXPECT_EQ(App().OpenGLThread, nullptr);
        EXPECT_EQ(window->DrawingThread2D, nullptr);
        EXPECT_EQ(window->SaveWaitThread, nullptr);
        EXPECT_FALSE(window->Timer->isActive());
        // Closing is not the plain reverse of opening: the save-waiting thread and Timer stop
        // first, then both drawing threads are paused before either is deleted. A new lifecycle
        // step in the window must be added here and in the scripted source's list.
        const std::vector<std::string> expected = {"start point-count timer",
                                                   "start 2D drawing thread",
                                                   "start render thread",
                                                   "start Timer",
                                                   "start save-waiting thread",
                                                   "stop save-waiting thread",
                                                   "stop Timer",
                                                   "pause render and 2D drawing threads",
                                                   "delete render thread",
                                                   "delete 2D drawing thread"};
        ASSERT_EQ(trace, expected) << "round " << round;
        EXPECT_EQ(OwnThreadCount(), ownBefore) << "round " << round;
        if (round == 0)
            threadsAfterFirst = ThreadCount();
    }
    // With 60 threads after the first round and a pool limit of 8, up to 68 pass.
    EXPECT_LE(ThreadCount(), threadsAfterFirst + QThreadPool::globalInstance()->maxThreadCount());
}

// Type 1 selects time stepping, which enables the step, pause and stop-on-collect controls and
// disables the encoder ones. The stored 0.25 is shown with three decimals, and the profile limit
// of 90000000 is shown as 72000000, the largest the window accepts.
TEST_F(AcquisitionWindow, TimeSteppingFromSettingsEnablesItsControls)
{
    App().Settings.TypeOfEncoder = 1;
    App().Settings.MmStepTime = 0.25;
    App().Settings.MaxAmountOfProfiles = 90000000;
    Open(0);
    EXPECT_TRUE(window->RadioButtonTimeBases->isChecked());
    EXPECT_TRUE(window->EditMmStepTime->isEnabled());
    EXPECT_TRUE(window->ButtonPauseTime->isEnabled());
    EXPECT_TRUE(window->CheckBoxStopOnCollect->isEnabled());
    EXPECT_FALSE(window->ButtonEncoderReset->isEnabled());
    EXPECT_FALSE(window->RadioGroupEncoderType->isEnabled());
    EXPECT_FALSE(window->Stepping.UseEncoder);
    EXPECT_EQ(window->EditMmStepTime->text(), "0.250");
    EXPECT_EQ(window->EditMaxAmountOfProfiles->text(), "72000000");
    EXPECT_EQ(window->PageControl2D3DParent->currentWidget(), window->TabSheet3D);
    EXPECT_TRUE(window->PageControl2D3DParent->isTabVisible(0)); // "2D" for the profile sensor
    EXPECT_TRUE(window->GroupBoxTools->isHidden());

    // The choice reaches Stepping and the controls at once. The stored type is compared after the
    // close, where 0 means the encoder.
    window->RadioButtonUseEncoder->click();
    EXPECT_TRUE(window->Stepping.UseEncoder);
    EXPECT_FALSE(window->EditMmStepTime->isEnabled());
    window->CloseWindow();
    EXPECT_EQ(App().Settings.TypeOfEncoder, 0);
}

TEST_F(AcquisitionWindow, SettingsControlsStoreTheirValues)
{
    Open(0);
    // Leading digits count and the rest is dropped, so "5000abc" stores 5000, while a text without
    // digits stores 0. Neither brings up a message: the single one counted further down belongs to
    // the step time.
    window->EditMaxAmountOfProfiles->setText("5000abc");
    window->ButtonMaxAmountOfProfiles->click();
    EXPECT_EQ(App().Settings.MaxAmountOfProfiles, 5000);
    EXPECT_EQ(window->EditMaxAmountOfProfiles->text(), "5000");
    window->EditMaxAmountOfProfiles->setText("no digits");
    window->ButtonMaxAmountOfProfiles->click();
    EXPECT_EQ(App().Settings.MaxAmountOfProfiles, 0);

    // Time stepping is chosen first because its edit is disabled in encoder mode, and in Qt
    // click() does nothing on a disabled button.
    window->RadioButtonTimeBases->click();
    window->EditMmStepTime->setText("x1");
    window->ButtonMmStepTime->click(); // not a number: the conversion error, the setting stays
    EXPECT_EQ(App().Settings.MmStepTime, 1.0);
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    window->EditMmStepTime->setText("0.75");
    window->ButtonMmStepTime->click();
    EXPECT_EQ(App().Settings.MmStepTime, 0.75);

    // The caption names what the next click will do, so "Continue" goes with a pause tag of 1.
    window->ButtonPauseTime->click();
    EXPECT_EQ(window->ButtonPauseTime->text(), "Continue");
    EXPECT_EQ(window->PauseTag(), 1);
    window->ButtonPauseTime->click();
    EXPECT_EQ(window->ButtonPauseTime->text(), "Stop");
    window->CallStopGettingDataButtonFromOpenGLThread();
    EXPECT_EQ(window->ButtonPauseTime->text(), "Continue");

    window->CheckBoxStopOnCollect->click();
    EXPECT_TRUE(App().Settings.StopOnCollect);

    // Time stepping disables the encoder type group, so the encoder has to be selected again
    // before button 1, the rotary type, can be clicked.
    window->RadioButtonUseEncoder->click();
    window->EncoderTypeItems->button(1)->click();
    EXPECT_TRUE(window->Stepping.Rotary);
    EXPECT_FALSE(window->GroupBoxAngleSettings->isHidden());
    EXPECT_FALSE(window->GroupBoxRaduisSettings->isHidden());
    // One click up adds 0.5 to the stored offset: 2.0 becomes 2.5, in the setting and in the edit.
    App().Settings.RadiusOffset = 2.0;
    window->UpDownChangeRadius->Click(true);
    EXPECT_EQ(App().Settings.RadiusOffset, 2.5);
    EXPECT_EQ(window->EdtRadiusOffset->text(), "2.5");
    window->Edt3DAngle->setText("12.5");
    window->ButtonSet3DAngle->click();
    EXPECT_EQ(App().Settings.Angle3D, 12.5);

    window->State.MaxEncoderRate = 800;
    window->ResetEncoderStatisticClick();
    EXPECT_EQ(window->State.MaxEncoderRate.load(), 0.0);
    window->CloseWindow();
    // Closing must leave the angle entered above as it is.
    EXPECT_EQ(App().Settings.Angle3D, 12.5);
    EXPECT_EQ(App().Settings.TypeOfGitter, 0);
}

// The left tools start hidden and the right ones visible, so the first click has the opposite
// effect on each side. The same window is then reopened for sources 2 and 1, which shows that
// tabs, info list and status panels follow the new source.
TEST_F(AcquisitionWindow, SidePanelsToggleAndStatusBarShowsTheSource)
{
    Open(0);
    window->SpeedButtonShowHideLeft->click();
    EXPECT_TRUE(window->GroupBoxTools->isVisible());
    window->SpeedButtonShowHideLeft->click();
    EXPECT_FALSE(window->GroupBoxTools->isVisible());
    window->SpeedButtonShowHideRight->click();
    EXPECT_FALSE(window->Panel3dTools->isVisible());
    window->SpeedButtonShowHideRight->click();
    EXPECT_TRUE(window->Panel3dTools->isVisible());

    PaintStatusBar();
    EXPECT_EQ(window->StatusBar1->Drawn[1].Text, "Status disconnected");
    EXPECT_EQ(window->StatusBar1->Drawn[1].Image, 1);
    EXPECT_EQ(window->StatusBar1->Drawn[2].Text, "Measuring rate");
    EXPECT_EQ(window->StatusBar1->Drawn[2].Image, 2);
    EXPECT_EQ(window->StatusBar1->Drawn[0].Text, " Ver: 1.6.0");
    window->CloseWindow();

    Open(2);
    EXPECT_FALSE(window->ListViewScannerInfo->isVisible());
    EXPECT_FALSE(window->PageControl2D3DParent->isTabVisible(0));
    PaintStatusBar();
    EXPECT_EQ(window->StatusBar1->Drawn[1].Text, "Status disconnected");
    EXPECT_EQ(window->StatusBar1->Drawn[2].Text, "FPS: 0");
    EXPECT_TRUE(window->Timer1->isActive()); // started by the info-list initialisation
    window->CloseWindow();

    Open(1); // 3D sensor not open: "Error", and no reconnect notice without a connection seen before
    EXPECT_FALSE(window->PageControl2D3DParent->isTabVisible(0));
    EXPECT_FALSE(window->GroupBoxFacetorControl->isHidden());
    PaintStatusBar();
    EXPECT_EQ(window->StatusBar1->Drawn[1].Text, "Error");
    EXPECT_EQ(window->StatusBar1->Drawn[1].Image, 1);
    EXPECT_FALSE(window->TimerReconnect->isActive());
}

// A source the window knows only through its interface: it reports fixed panels and rows, and notes
// in the window's trace when it is asked to feed the window's threads and to stop.
class ScriptedSource : public acquisition::IWindowSource
{
public:
    // The tests pass the fixture's trace, so calls to the source and steps of the window end up in
    // one list and their relative order can be compared. Only a reference is kept, so that list
    // must outlive the source.
    explicit ScriptedSource(std::vector<std::string> &calls) : trace(calls) {}
    acquisition::SourceLayout Layout() const override { return {.SensorInfo = true, .Profiles = true}; }
    acquisition::StatusPanelContent StatusPanel(int panel) override
    {
        // The image number equals the panel number, so content drawn in the wrong panel is
        // noticed.
        return {.Image = panel, .Text = "scripted panel " + std::to_string(panel)};
    }
    // The caption serves as the key for live values, so its leading spaces must match the text
    // compared in LiveInfoValue exactly.
    std::vector<acquisition::InfoRow> InfoRows() override { return {{"SENSOR", ""}, {"     -ticks", "none"}}; }
    bool LiveInfoValue(const std::string &caption, std::string &value) override
    {
        if (caption != "     -ticks")
            return false;
        // Counting up before the answer makes the first live value "1", which differs from the
        // initial "none".
        value = std::to_string(++ticks);
        return true;
    }
    void WindowOpened(pointstream::IStreamSink &sink) override
    {
        trace.emplace_back("window opened");
        // Only the address is kept, for comparison with the window's own sink; nothing is sent to
        // it.
        fed = &sink;
    }
    // Polls are counted and not traced, because their number depends on timing and would upset the
    // exact comparison of the trace.
    void Poll() override { ++polls; }
    void WindowClosing() override { trace.emplace_back("window closing"); }
    void SteppingChanged(const acquisition::SteppingControls &stepping) override
    {
        useEncoder = stepping.UseEncoder;
        paused = stepping.PauseTag != 0;
    }
    void ResetEncoder() override { ++encoderResets; }
    bool SaveCurrentProfile2D(const std::function<bool(std::string &)> &askFileName) override
    {
        std::string name;
        // When no file name is given nothing is recorded. The result is true either way, as the
        // source has dealt with the save itself.
        if (askFileName(name))
            saved.push_back(name);
        return true;
    }

    std::vector<std::string> &trace;
    pointstream::IStreamSink *fed = nullptr;
    int ticks = 0, encoderResets = 0, polls = 0;
    // Both start with the opposite of what the test expects after its clicks, so the expected
    // values can only come from SteppingChanged.
    bool useEncoder = true, paused = false;
    std::vector<std::string> saved;
};

// The source must hear "window opened" only after the last thread has started, and "window
// closing" before the drawing threads are paused and deleted, so what it feeds exists for the
// whole time between the two calls.
TEST_F(AcquisitionWindow, TheSourceInUseIsFedAndPolledOnlyWhileTheWindowsThreadsExist)
{
    ScriptedSource source(trace);
    window->ConfigureForSource(&source);
    window->ShowInside(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->IsOpen(); }, 3000));
    EXPECT_EQ(source.fed, &window->Parts);
    EXPECT_TRUE(PumpUntil([&] { return source.polls >= 2; }, 3000));
    window->CloseWindow();
    // The count is taken after the close and must stay the same while events run for another 300
    // ms.
    const int pollsWhileOpen = source.polls;
    Pump(300);
    EXPECT_EQ(source.polls, pollsWhileOpen);
    // The source is a local object and the window lives on until TearDown, so it is detached
    // before it goes out of scope.
    window->ConfigureForSource(nullptr);
    const std::vector<std::string> expected = {"start point-count timer",
                                               "start 2D drawing thread",
                                               "start render thread",
                                               "start Timer",
                                               "start save-waiting thread",
                                               "window opened",
                                               "stop save-waiting thread",
                                               "stop Timer",
                                               "window closing",
                                               "pause render and 2D drawing threads",
                                               "delete render thread",
                                               "delete 2D drawing thread"};
    EXPECT_EQ(trace, expected);
}

TEST_F(AcquisitionWindow, TheSourceInUseFillsStatusBarAndInfoListAndHearsTheControls)
{
    ScriptedSource source(trace);
    window->ConfigureForSource(&source);
    window->ShowInside(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->IsOpen(); }, 3000));
    PaintStatusBar();
    EXPECT_EQ(window->StatusBar1->Drawn[1], (acquisition::StatusPanelContent{1, "scripted panel 1"}));
    EXPECT_EQ(window->StatusBar1->Drawn[2], (acquisition::StatusPanelContent{2, "scripted panel 2"}));

    // The source's thread asks for the list once it is connected; the rows then follow its live values.
    window->Feeds().FillInfoList();
    ASSERT_EQ(window->ListViewScannerInfo->RowCount(), 2);
    EXPECT_EQ(window->ListViewScannerInfo->Caption(0), "SENSOR");
    EXPECT_TRUE(PumpUntil([&] { return window->ListViewScannerInfo->Value(1) == "1"; }, 3000));

    // The reset is clicked before time stepping is chosen, since that mode disables this button;
    // the pause button needs the mode and follows it.
    window->ButtonEncoderReset->click();
    EXPECT_EQ(source.encoderResets, 1);
    window->RadioButtonTimeBases->click();
    EXPECT_FALSE(source.useEncoder);
    window->ButtonPauseTime->click();
    EXPECT_TRUE(source.paused);

    // A source that writes its own profile gets the window's file dialog, which adds ".txt".
    dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(testing::TempDir() + "scripted-profile"));
    window->Save2DPointCloud();
    EXPECT_EQ(source.saved, std::vector<std::string>{testing::TempDir() + "scripted-profile.txt"});
    window->CloseWindow();
    window->ConfigureForSource(nullptr);
}

TEST_F(AcquisitionWindow, ReplacingTheAcquisitionThreadWhileOpenKeepsTheSaveWaitingThread)
{
    Open(0);
    ProfileSensor().StartThread(0, "127.0.0.1", 1); // nothing listens there
    ASSERT_NE(ProfileSensor().Thread(0), nullptr);
    // A second start for the same sensor replaces its thread. The save-waiting thread belongs to
    // the window and must survive that, while the close ends both.
    ProfileSensor().StartThread(0, "127.0.0.1", 1);
    EXPECT_NE(window->SaveWaitThread, nullptr);
    window->CloseWindow();
    EXPECT_EQ(ProfileSensor().Thread(0), nullptr);
    EXPECT_EQ(window->SaveWaitThread, nullptr);
}

// The wheel zooms the 3D view only over it, and only with a vertical part; elsewhere (the Info list)
// the event goes on to the widget under the pointer.
TEST_F(AcquisitionWindow, WheelZoomsTheRenderViewOnlyOverIt)
{
    // An angle delta of 120 is one notch of an ordinary wheel. Both events carry the same
    // position, so the receiving object and the direction alone decide the outcome.
    QWheelEvent away(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QWheelEvent sideways(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    // Without an open window there is no render view to zoom, so the event is passed on; the same
    // is checked again after the close.
    EXPECT_FALSE(window->ApplicationEventsMessage(window.get(), &away));
    Open(0);
    QObject *renderWindow = App().OpenGLThread->Window();
    const double before = App().OpenGLThread->View().Scale().x;
    EXPECT_FALSE(window->ApplicationEventsMessage(window->ListViewScannerInfo, &away));
    EXPECT_FALSE(window->ApplicationEventsMessage(renderWindow, &sideways));
    EXPECT_EQ(App().OpenGLThread->View().Scale().x, before);
    EXPECT_TRUE(window->ApplicationEventsMessage(renderWindow, &away));
    const TScaleTriple scale = App().OpenGLThread->View().Scale();
    EXPECT_GT(scale.x, before);
    // One notch scales x and z by the same amount, so the view keeps its proportions on these
    // axes.
    EXPECT_EQ(scale.x, scale.z);
    window->CloseWindow();
    EXPECT_FALSE(window->ApplicationEventsMessage(window.get(), &away));
}

TEST_F(AcquisitionWindow, ScreenshotsOfBothTabs)
{
    // Source 0 is used because the 2D tab, index 0, is hidden for the other two. No sensor is
    // connected, so the info rows are filled in by hand.
    Open(0);
    window->SpeedButtonShowHideLeft->click();
    window->ListViewScannerInfo->AddRows(
        {{"SENSOR", ""}, {"     -serial", "1234"}, {"ADDITIONAL INFO", ""}, {"     -Measurement rate", "0 Hz"}});
    Pump(800);
    EXPECT_TRUE(SaveScreenshot(LUMETRA_BIN_DIR "/acquisition-window-3d.png"));
    window->PageControl2D3DParent->setCurrentIndex(0);
    Pump(500);
    EXPECT_TRUE(SaveScreenshot(LUMETRA_BIN_DIR "/acquisition-window-2d.png"));
    window->CloseWindow();
}

} // namespace

TEST(AcquisitionWindowDebugFile, AnExistingDebugFileIsEmptiedAtCreation)
{
    const std::string path = LUMETRA_BIN_DIR "/Debug.txt";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the window is created.
    std::ofstream(path) << "old trace";
    {
        // The inner block ends the window before the file is read back, so that anything it wrote
        // would be seen.
        TDlgNewScannerWindow window(AcquisitionWindowContext(App()), nullptr);
        EXPECT_TRUE(window.DebugFileExists);
        EXPECT_NE(window.DebugFile, nullptr);
    }
    std::ifstream file(path);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "");
    // With the file removed, the second window must report that none exists, and later windows do
    // not find one left by this test.
    std::remove(path.c_str());
    TDlgNewScannerWindow window(AcquisitionWindowContext(App()), nullptr);
    EXPECT_FALSE(window.DebugFileExists);
}

#pragma once
#include "app/acquisition/ProgramContext.h"
#include "app/acquisition/ScannerWindowParts.h"
#include "app/acquisition/WindowLogic.h"
#include "app/acquisition/WindowSource.h"
#include "profile_sensor/acquisition/AcquisitionLogic.h"
#include "profile_sensor/acquisition/AcquisitionState.h"

#include <QWidget>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class CWaitingFor2ScannsThread;
class TScannerDrawingThread2D;
class ReplayBar;
class Chart2D;
class Viewer3DTools;
class ViewNavigator;
class MeasuringSession;
class MeasuringPanel;
class SectionChart;

namespace sensor3d
{
class FacetorControlPanel;
}

namespace acquisition
{
class InfoListView;
class StatusBarPanels;
class UpDownButtons;
} // namespace acquisition

// The acquisition window: shown as a maximised, borderless child of the main window while a source is
// connected. It owns the render, 2D and save-waiting threads, holds the latest profile and shows what
// the source in use reports of its connection, rate and encoder.
// Owner: the UI thread. The sources' threads write State and read Stepping; the save-waiting thread
// reads State; those members are documented where declared.
class TDlgNewScannerWindow : public QWidget
{
    // The settings, the store, the render-thread slot and what the window asks of other forms.
    acquisition::ProgramContext program;

public:
    TDlgNewScannerWindow(acquisition::ProgramContext program, QWidget *parent);
    ~TDlgNewScannerWindow() override;

    // ---- Called by the main window ----
    // Loads the window's own settings before it is shown (the view and stepping values are taken
    // from the settings record at show).
    void LoadIniFile();
    // Set by the connect sequence before showing.
    bool StartedFromConnect = false;
    // The main window's reconnect to the 3D sensor (close it, open it again, restart this window). Kept for
    // the window's controls; none calls it yet: the disconnection notice points to the connect command.
    std::function<void()> OnReconnectToFacetor;
    // Makes the window a borderless child filling `host` (the main window's panel; null: a top-level
    // window, maximised) and shows it, which runs the show sequence.
    void ShowInside(QWidget *host);
    // Runs the close sequence (stops every thread) when the window is open, and hides it.
    void CloseWindow();
    bool IsOpen() const { return WindowShown; }
    // Shows the controls of the source in use (null: none) and remembers it for the window's rules, its
    // status bar and Info list, and its threads.
    void ConfigureForSource(acquisition::IWindowSource *source);
    acquisition::IWindowSource *SourceInUse() const { return sourceInUse; }
    const acquisition::SourceLayout &Layout() const { return layout; }
    // Where the source in use delivers, and the window's hooks around its threads.
    acquisition::WindowFeeds &Feeds() { return feeds; }
    // Resumes or pauses the render and 2D drawing threads by the active tab (also after the sensor
    // settings dialog).
    void ContinnueOrPauseThreadsFromControl();
    // "     Save 2D point cloud": the next profile goes to the chosen file through the save-waiting
    // thread, unless the source writes its current one itself (the point stream does).
    void Save2DPointCloud();
    // The render thread's stop callback, run on the UI thread when the store is full and
    // StopOnCollect is set: the pause button goes into its paused state.
    void CallStopGettingDataButtonFromOpenGLThread();
    // After a file load: surfaces are drawn lit only when the surface choice is on (it is kept off).
    void EnableDisableSurface();
    // The sensor info list as "Property: value" lines (empty while it is not filled).
    std::string SensorInfoText() const;
    // No 3D scan run or live picture in progress (the about box offers the support package then).
    bool AcquisitionIdle() const;

    // ---- Shared with the worker threads ----
    acquisition::AcquisitionState State;
    acquisition::SteppingControls Stepping;
    CWaitingFor2ScannsThread *SaveWaitThread = nullptr;
    TScannerDrawingThread2D *DrawingThread2D = nullptr;
    acquisition::ScannerWindowParts Parts{*this, program};

    // ---- Window state ----
    bool WindowShown = false;
    bool DebugFileExists = false;
    std::FILE *DebugFile = nullptr;
    bool MiddleButtonNavigation = false;
    // Mouse and wheel navigation of the 3D view.
    std::unique_ptr<ViewNavigator> Navigator;
    // Lifecycle steps as they happen ("start render thread", "stop Timer", ...), for tests and traces.
    std::function<void(const char *)> LifecycleTrace;

    // ---- Controls (named as in the form) ----
    // Pause, speed and position of a playing recording; shown only while one plays.
    ReplayBar *BarReplay = nullptr;
    QTabWidget *PageControl2D3DParent = nullptr;
    QWidget *TabSheet2D = nullptr;
    QWidget *TabSheet3D = nullptr;
    ::Chart2D *Chart2D = nullptr;
    QWidget *PnlOpenGLTime = nullptr;
    // The 3D page's tools: colours with the gradient bars, grid, picking, navigation, point size.
    Viewer3DTools *Panel3dTools = nullptr;
    // The measuring tools: the session, their page beside the view's tools, and the section chart
    // under the view (shown once a section exists).
    MeasuringSession *Measuring = nullptr;
    QTabWidget *RightTools = nullptr;
    MeasuringPanel *PanelMeasure = nullptr;
    SectionChart *ChartSection = nullptr;
    QWidget *ResultsRow = nullptr;
    QMenu *PopupMenuPicking = nullptr;
    QLabel *LabelAmountOfPoints = nullptr;
    QLabel *Label3DFps = nullptr;
    QGroupBox *GroupBoxTools = nullptr;
    acquisition::InfoListView *ListViewScannerInfo = nullptr;
    QMenu *PopupMenuInfo = nullptr;
    QGroupBox *GroupBox3DSettings = nullptr;
    QGroupBox *GroupBoxSurface = nullptr;
    QCheckBox *CheckBoxGenerateSurface = nullptr;
    QRadioButton *RadioButtonUseEncoder = nullptr;
    QRadioButton *RadioButtonTimeBases = nullptr;
    QGroupBox *RadioGroupEncoderType = nullptr;
    QButtonGroup *EncoderTypeItems = nullptr;
    QGroupBox *GroupBoxRaduisSettings = nullptr;
    QLineEdit *EdtRadiusOffset = nullptr;
    QPushButton *ButtonActivateRadiusOffset = nullptr;
    acquisition::UpDownButtons *UpDownChangeRadius = nullptr;
    QGroupBox *GroupBoxAngleSettings = nullptr;
    QLineEdit *Edt3DAngle = nullptr;
    QPushButton *ButtonSet3DAngle = nullptr;
    acquisition::UpDownButtons *ChangeAngle = nullptr;
    QPushButton *ButtonEncoderReset = nullptr;
    QPushButton *ButtonPauseTime = nullptr;
    QLineEdit *EditMmStepTime = nullptr;
    QPushButton *ButtonMmStepTime = nullptr;
    QCheckBox *CheckBoxStopOnCollect = nullptr;
    QLineEdit *EditMaxAmountOfProfiles = nullptr;
    QPushButton *ButtonMaxAmountOfProfiles = nullptr;
    QPushButton *Button1 = nullptr;              // "Erase 3D-point cloud"
    QGroupBox *GroupBoxFacetorControl = nullptr; // "Facetor control"
    sensor3d::FacetorControlPanel *FacetorControls = nullptr;
    QToolButton *SpeedButtonShowHideLeft = nullptr;
    QToolButton *SpeedButtonShowHideRight = nullptr;
    acquisition::StatusBarPanels *StatusBar1 = nullptr;
    QTimer *Timer = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *TimerGetAmountOfPoints = nullptr;
    QTimer *TimerReconnect = nullptr;

    // ---- Handlers ----
    void FormCreate();
    void FormShow();
    void FormClose();
    void DeleteAllThreads();
    void PageControl2D3DParentChange();
    void InitListVewInfo();
    void TimerTimer();
    void Timer1Timer();
    void TimerGetAmountOfPointsTimer();
    void SpeedButtonShowHideLeftClick();
    void SpeedButtonShowHideRightClick();
    // Shows the measuring tools' results in the panel and the section chart.
    void MeasuringChanged();
    void RadioButtonUseEncoderClick();
    void RadioButtonTimeBasesClick();
    void RadioGroupEncoderTypeClick();
    void ButtonActivateRadiusOffsetClick();
    void UpDownChangeRadiusClick(bool up);
    void ButtonSet3DAngleClick();
    void ChangeAngleClick(bool up);
    void ButtonEncoderResetClick();
    void ButtonPauseTimeClick();
    void ButtonMmStepTimeClick();
    void CheckBoxStopOnCollectClick();
    void ButtonMaxAmountOfProfilesClick();
    void ResetEncoderStatisticClick();
    void Button1Click();
    // The application-wide hook: wheel zoom of the 3D view and middle-button release.
    bool ApplicationEventsMessage(QObject *target, QEvent *event);

    // Tag of ButtonPauseTime: 1 paused, 0 running.
    int PauseTag() const { return Stepping.PauseTag; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    QWidget *BuildLeftPanel();
    QWidget *Build3DSettings();
    QWidget *BuildTabs();
    void ConnectHandlers();
    void Trace(const char *step);
    void ApplyWindowEnabling();
    acquisition::StatusPanelContent DrawStatusPanel(int panel);
    void SetPaused(bool paused);
    void SetArrow(QToolButton *button, int image);
    void SetChartAxesForSource();
    // The 2D save dialog ("Text|*.txt"); true with a file name (8-bit, ending in .txt by default).
    bool SaveDialog2D(std::string &fileName);
    // Runs replace with the save-waiting thread away, and brings it back when it ran.
    void WithoutSaveWaiting(const std::function<void()> &replace);
    // The stepping controls changed: the source in use may read its own copy.
    void SteppingChanged();

    acquisition::IWindowSource *sourceInUse = nullptr;
    acquisition::SourceLayout layout;
    acquisition::WindowFeeds feeds{
        .State = State,
        .Stepping = Stepping,
        .Sink = Parts,
        .FillInfoList = [this] { InitListVewInfo(); },
        .ThreadEnded =
            [this] {
                if (DebugFile != nullptr) {
                    std::fclose(DebugFile);
                    DebugFile = nullptr;
                }
            },
        .WithoutSaveWaiting = [this](const std::function<void()> &replace) { WithoutSaveWaiting(replace); },
        .ScheduleDisconnectionNotice = [this] { TimerReconnect->start(); },
        .Trace = [this](const char *step) { Trace(step); }};
    std::unique_ptr<QObject> applicationHook;
};

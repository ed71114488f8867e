/*
 * Builds the acquisition window and runs its life cycle: widgets, timers, drawing threads and the
 * settings behind its controls. ConfigureForSource has to come before the window is shown, because
 * FormShow arranges the panels by the source's layout, creates the threads and then hands them to
 * the source. While the window is open, timers poll the source and refresh the figures, and the
 * controls pass their values to the source, to Parts and to the settings record. FormClose takes
 * this down in a fixed order, and WindowShown pairs each opening with one closing. Settings that
 * the appending threads read are changed under the point store's lock.
 */
#include "app/acquisition/NewScannerWindow.h"

#include "app/acquisition/InfoListView.h"
#include "app/acquisition/ReplayBar.h"
#include "app/acquisition/StatusBarPanels.h"
#include "app/acquisition/UpDownButtons.h"
#include "app/acquisition/WindowPictures.h"
#include "app/profile2d/WaitingFor2ScannsThread.h"
#include "app/profile2d/forms/Chart2D.h"
#include "platform/DebugOutput.h"
#include "platform/Tick.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "sensor3d/InitProgress.h"
#include "sensor3d/forms/FacetorControlPanel.h"
#include "settings/ProgramSettings.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/MeasuringPanel.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/SectionChart.h"
#include "viewer/render/ViewNavigator.h"
#include "viewer/render/Viewer3DTools.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>

#ifndef LUMETRA_PRODUCT_VERSION
// Fallback that lets the code compile when the build defines no version; FormShow puts the text
// into the status bar.
#define LUMETRA_PRODUCT_VERSION ""
#endif

using namespace acquisition;

namespace
{
// Height in pixels of the info list for sources with SensorInfo; FormShow sets the height to 0 for
// the others.
constexpr int InfoListHeight = 310;
const QColor WindowBackground(0x55, 0x55, 0x55); // colour value 5592405

// Forwards every event of the application to the window's hook.
class ApplicationHook : public QObject
{
public:
    // Keeps a plain reference, so the hook must not receive events once the window is gone. The
    // window's destructor removes it from the application first.
    explicit ApplicationHook(TDlgNewScannerWindow &hooked) : window(hooked) {}
    bool eventFilter(QObject *target, QEvent *event) override { return window.ApplicationEventsMessage(target, event); }

private:
    TDlgNewScannerWindow &window;
};

QPushButton *OkButton(const QString &caption = "Ok")
{
    auto *button = new QPushButton(caption);
    button->setFixedWidth(40);
    return button;
}
} // namespace

// The order matters: the handlers connect to widgets made by BuildLayout, and FormCreate works on
// those widgets too. The application hook goes in last, because from then on each wheel or mouse
// release in the program can reach members such as Navigator.
TDlgNewScannerWindow::TDlgNewScannerWindow(ProgramContext context, QWidget *parent)
    : QWidget(parent), program(std::move(context))
{
    setObjectName("DlgNewScannerWindow");
    setWindowFlag(Qt::FramelessWindowHint);
    BuildLayout();
    ConnectHandlers();
    FormCreate();
    applicationHook = std::make_unique<ApplicationHook>(*this);
    qApp->installEventFilter(applicationHook.get());
    hide();
}

TDlgNewScannerWindow::~TDlgNewScannerWindow()
{
    // The hook goes first, so that events raised during the teardown no longer enter this object.
    // A window destroyed while still open then gets the same FormClose as a closed one, which ends
    // its threads before the members vanish.
    qApp->removeEventFilter(applicationHook.get());
    if (WindowShown)
        FormClose();
    if (DebugFile != nullptr)
        std::fclose(DebugFile);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TDlgNewScannerWindow::BuildLayout()
{
    // The palette is inherited by the child widgets, which is why labels and group boxes come out
    // white on grey without settings of their own. Autofill is needed for the window to paint this
    // background itself.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, WindowBackground);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    BarReplay = new ReplayBar;
    BarReplay->hide();
    outer->addWidget(BarReplay);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(2, 2, 2, 2);
    body->setSpacing(2);
    body->addWidget(BuildLeftPanel());
    SpeedButtonShowHideLeft = new QToolButton;
    SpeedButtonShowHideLeft->setObjectName("SpeedButtonShowHideLeft");
    SpeedButtonShowHideLeft->setAutoRaise(true);
    SpeedButtonShowHideLeft->setFixedWidth(16);
    SpeedButtonShowHideLeft->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    SetArrow(SpeedButtonShowHideLeft, 1);
    body->addWidget(SpeedButtonShowHideLeft);
    body->addWidget(BuildTabs(), 1);
    outer->addLayout(body, 1);

    StatusBar1 = new StatusBarPanels;
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->DrawPanel = [this](int panel) { return DrawStatusPanel(panel); };
    outer->addWidget(StatusBar1);

    // The timers only get their intervals here, none is started: 100 ms for polling the source,
    // 1000 ms for the info values and for the point count. Timer and TimerGetAmountOfPoints start
    // in FormShow, Timer1 in InitListVewInfo.
    Timer = new QTimer(this);
    Timer->setInterval(100);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    TimerGetAmountOfPoints = new QTimer(this);
    TimerGetAmountOfPoints->setInterval(1000);
    TimerReconnect = new QTimer(this);
    TimerReconnect->setInterval(sensor3d::DisconnectionNotice::ReconnectTimerMs);
}

QWidget *TDlgNewScannerWindow::BuildLeftPanel()
{
    GroupBoxTools = new QGroupBox("Info");
    GroupBoxTools->setObjectName("GroupBoxTools");
    GroupBoxTools->setFixedWidth(300);
    auto *toolsLayout = new QVBoxLayout(GroupBoxTools);
    toolsLayout->setContentsMargins(4, 4, 4, 4);

    ListViewScannerInfo = new InfoListView;
    ListViewScannerInfo->setObjectName("ListViewScannerInfo");
    ListViewScannerInfo->setFixedHeight(InfoListHeight);
    ListViewScannerInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuInfo = new QMenu(this);
    PopupMenuInfo->addAction("Reset encoder statistic", this, [this] { ResetEncoderStatisticClick(); });
    // For a scroll area Qt reports the menu position relative to the viewport, not to the widget's
    // frame, so the viewport has to do the mapping to screen coordinates.
    connect(ListViewScannerInfo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuInfo->popup(ListViewScannerInfo->viewport()->mapToGlobal(at)); });
    toolsLayout->addWidget(ListViewScannerInfo);

    toolsLayout->addWidget(Build3DSettings());

    GroupBoxFacetorControl = new QGroupBox("Facetor control");
    GroupBoxFacetorControl->setObjectName("GroupBoxFacetorControl");
    auto *facetorLayout = new QVBoxLayout(GroupBoxFacetorControl);
    facetorLayout->setContentsMargins(2, 2, 2, 2);
    FacetorControls = new sensor3d::FacetorControlPanel;
    facetorLayout->addWidget(FacetorControls);
    GroupBoxFacetorControl->hide();
    toolsLayout->addWidget(GroupBoxFacetorControl);
    toolsLayout->addStretch(1);
    return GroupBoxTools;
}

QWidget *TDlgNewScannerWindow::Build3DSettings()
{
    GroupBox3DSettings = new QGroupBox("3D settings");
    GroupBox3DSettings->setObjectName("GroupBox3DSettings");
    auto *settingsLayout = new QVBoxLayout(GroupBox3DSettings);
    settingsLayout->setSpacing(3);

    RadioButtonUseEncoder = new QRadioButton("Using encoder");
    RadioButtonUseEncoder->setObjectName("RadioButtonUseEncoder");
    RadioButtonTimeBases = new QRadioButton("   Time based");
    RadioButtonTimeBases->setObjectName("RadioButtonTimeBases");
    RadioButtonUseEncoder->setChecked(true);
    auto *stepping = new QHBoxLayout;
    stepping->addWidget(RadioButtonUseEncoder);
    stepping->addWidget(RadioButtonTimeBases);
    settingsLayout->addLayout(stepping);

    RadioGroupEncoderType = new QGroupBox;
    RadioGroupEncoderType->setObjectName("RadioGroupEncoderType");
    auto *types = new QHBoxLayout(RadioGroupEncoderType);
    types->setContentsMargins(4, 2, 4, 2);
    EncoderTypeItems = new QButtonGroup(this);
    const char *items[] = {"LINEAR", "ROTARY"};
    // The loop index becomes the button id: 0 for LINEAR, 1 for ROTARY. RadioGroupEncoderTypeClick
    // tests for id 1, so a change of order here must be made there as well.
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(items[i]);
        EncoderTypeItems->addButton(item, i);
        types->addWidget(item);
    }
    EncoderTypeItems->button(0)->setChecked(true);
    ButtonEncoderReset = new QPushButton("Encoder reset");
    ButtonEncoderReset->setObjectName("ButtonEncoderReset");
    auto *encoderRow = new QHBoxLayout;
    encoderRow->addWidget(RadioGroupEncoderType, 1);
    encoderRow->addWidget(ButtonEncoderReset);
    settingsLayout->addLayout(encoderRow);

    // Builds one "edit, up/down, Ok" row in a titled box. The parameters are references to
    // pointers, so the call fills the window's own members with the new widgets.
    auto valueRow = [](const QString &title, QLineEdit *&edit, QPushButton *&button, UpDownButtons *&upDown,
                       QGroupBox *&box) {
        box = new QGroupBox(title);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(4, 2, 4, 2);
        edit = new QLineEdit;
        upDown = new UpDownButtons(0, 5000, 2500);
        button = OkButton();
        row->addWidget(edit, 1);
        row->addWidget(upDown);
        row->addWidget(button);
    };
    valueRow("Radius offset (mm)", EdtRadiusOffset, ButtonActivateRadiusOffset, UpDownChangeRadius,
             GroupBoxRaduisSettings);
    valueRow("Angle (degrees)", Edt3DAngle, ButtonSet3DAngle, ChangeAngle, GroupBoxAngleSettings);
    GroupBoxRaduisSettings->setObjectName("GroupBoxRaduisSettings");
    GroupBoxAngleSettings->setObjectName("GroupBoxAngleSettings");
    EdtRadiusOffset->setObjectName("EdtRadiusOffset");
    Edt3DAngle->setObjectName("Edt3DAngle");
    settingsLayout->addWidget(GroupBoxRaduisSettings);
    settingsLayout->addWidget(GroupBoxAngleSettings);
    // Both boxes matter for a rotary encoder only. They start hidden to agree with LINEAR being
    // preselected, and RadioGroupEncoderTypeClick shows or hides them from then on.
    GroupBoxRaduisSettings->hide();
    GroupBoxAngleSettings->hide();

    auto *stepLabel = new QLabel("Distance between profiles in time based mode (mm)");
    stepLabel->setWordWrap(true);
    settingsLayout->addWidget(stepLabel);
    EditMmStepTime = new QLineEdit;
    EditMmStepTime->setObjectName("EditMmStepTime");
    ButtonMmStepTime = OkButton();
    ButtonPauseTime = new QPushButton("Stop");
    ButtonPauseTime->setObjectName("ButtonPauseTime");
    auto *stepRow = new QHBoxLayout;
    stepRow->addWidget(EditMmStepTime, 1);
    stepRow->addWidget(ButtonMmStepTime);
    stepRow->addWidget(ButtonPauseTime);
    settingsLayout->addLayout(stepRow);

    CheckBoxStopOnCollect = new QCheckBox("Auto stop when data aquired");
    CheckBoxStopOnCollect->setObjectName("CheckBoxStopOnCollect");
    settingsLayout->addWidget(CheckBoxStopOnCollect);
    settingsLayout->addWidget(new QLabel("Max amount of points"));
    EditMaxAmountOfProfiles = new QLineEdit;
    EditMaxAmountOfProfiles->setObjectName("EditMaxAmountOfProfiles");
    ButtonMaxAmountOfProfiles = OkButton();
    auto *maxRow = new QHBoxLayout;
    maxRow->addWidget(EditMaxAmountOfProfiles, 1);
    maxRow->addWidget(ButtonMaxAmountOfProfiles);
    settingsLayout->addLayout(maxRow);
    Button1 = new QPushButton("Erase 3D-point cloud");
    Button1->setObjectName("Button1");
    settingsLayout->addWidget(Button1);
    // Surfaces are drawn as their vertices: the surface choice stays in a hidden group, its click does nothing.
    GroupBoxSurface = new QGroupBox;
    GroupBoxSurface->setObjectName("GroupBoxSurface");
    CheckBoxGenerateSurface = new QCheckBox("Generate surface", GroupBoxSurface);
    CheckBoxGenerateSurface->setObjectName("CheckBoxGenerateSurface");
    (new QVBoxLayout(GroupBoxSurface))->addWidget(CheckBoxGenerateSurface);
    settingsLayout->addWidget(GroupBoxSurface);
    GroupBoxSurface->hide();
    return GroupBox3DSettings;
}

QWidget *TDlgNewScannerWindow::BuildTabs()
{
    PageControl2D3DParent = new QTabWidget;
    PageControl2D3DParent->setObjectName("PageControl2D3DParent");
    // Tab captions in the application's colours, not in the window's white-on-grey.
    PageControl2D3DParent->tabBar()->setStyleSheet("QTabBar::tab { color: black; min-width: 60px; padding: 3px; }");

    TabSheet2D = new QWidget;
    auto *layout2D = new QVBoxLayout(TabSheet2D);
    layout2D->setContentsMargins(0, 0, 0, 0);
    // The member Chart2D hides the class of the same name inside this scope, hence the leading ::
    // for the type.
    Chart2D = new ::Chart2D;
    Chart2D->setObjectName("Chart2D");
    layout2D->addWidget(Chart2D);

    TabSheet3D = new QWidget;
    TabSheet3D->setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, WindowBackground);
    grey.setColor(QPalette::WindowText, Qt::white);
    TabSheet3D->setPalette(grey);
    auto *layout3D = new QHBoxLayout(TabSheet3D);
    layout3D->setContentsMargins(0, 0, 0, 0);
    layout3D->setSpacing(2);
    auto *viewColumn = new QVBoxLayout;
    PnlOpenGLTime = new QWidget;
    PnlOpenGLTime->setObjectName("PnlOpenGLTime");
    PnlOpenGLTime->setAutoFillBackground(true);
    QPalette black = PnlOpenGLTime->palette();
    black.setColor(QPalette::Window, Qt::black);
    PnlOpenGLTime->setPalette(black);
    PnlOpenGLTime->setMinimumSize(200, 200);
    // An empty layout without margins: FormShow passes this panel to CreateOpenGLThread, so the 3D
    // view has the panel's full area at its disposal.
    new QVBoxLayout(PnlOpenGLTime);
    PnlOpenGLTime->layout()->setContentsMargins(0, 0, 0, 0);
    viewColumn->addWidget(PnlOpenGLTime, 1);
    ResultsRow = new QWidget;
    ResultsRow->setObjectName("ResultsRow");
    ResultsRow->setFixedHeight(210);
    ResultsRow->hide();
    auto *resultsLayout = new QHBoxLayout(ResultsRow);
    resultsLayout->setContentsMargins(0, 2, 0, 0);
    ChartSection = new SectionChart;
    ChartSection->setObjectName("ChartSection");
    ChartSection->hide();
    viewColumn->addWidget(ResultsRow);
    auto *figures = new QHBoxLayout;
    LabelAmountOfPoints = new QLabel("0");
    LabelAmountOfPoints->setObjectName("LabelAmountOfPoints");
    Label3DFps = new QLabel("0");
    Label3DFps->setObjectName("Label3DFps");
    figures->addWidget(new QLabel("Points:"));
    figures->addWidget(LabelAmountOfPoints);
    figures->addSpacing(20);
    figures->addWidget(new QLabel("FPS:"));
    figures->addWidget(Label3DFps);
    figures->addStretch(1);
    viewColumn->addLayout(figures);
    layout3D->addLayout(viewColumn, 1);

    SpeedButtonShowHideRight = new QToolButton;
    SpeedButtonShowHideRight->setObjectName("SpeedButtonShowHideRight");
    SpeedButtonShowHideRight->setAutoRaise(true);
    SpeedButtonShowHideRight->setFixedWidth(16);
    SpeedButtonShowHideRight->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    SetArrow(SpeedButtonShowHideRight, 0);
    layout3D->addWidget(SpeedButtonShowHideRight);

    // The tools get a function instead of the thread pointer, because the render thread is created
    // at each show and deleted at each close. Asking at every use gives them the current thread,
    // or null while there is none. Navigator must exist before Panel3dTools, which takes a
    // reference to it.
    Navigator = std::make_unique<ViewNavigator>(program.Settings, [this] { return program.OpenGLThread; });
    Panel3dTools = new Viewer3DTools(program.Settings, *Navigator, [this] { return program.OpenGLThread; });
    Panel3dTools->setObjectName("Panel3dTools");
    Panel3dTools->SensorTrapezoid = [this](double &hz, double &wx) { return Parts.SensorTrapezoid(hz, wx); };
    Measuring = new MeasuringSession(
        program.Cloud, [this] { return program.OpenGLThread; }, this);
    PanelMeasure = new MeasuringPanel(*Measuring);
    PanelMeasure->setObjectName("PanelMeasure");
    RightTools = new QTabWidget;
    RightTools->setObjectName("RightTools");
    Panel3dTools->setFixedWidth(240);
    PanelMeasure->setFixedWidth(240);
    RightTools->addTab(Panel3dTools, "View");
    RightTools->addTab(PanelMeasure, "Measure");
    PanelMeasure->TableResults->setObjectName("TableResults");
    PanelMeasure->TableResults->setFixedWidth(340);
    // The table is created by PanelMeasure but shown below the 3D view. Adding it to this layout
    // gives it ResultsRow as its new parent, while PanelMeasure keeps its pointer and goes on
    // filling it.
    resultsLayout->addWidget(PanelMeasure->TableResults, 0, Qt::AlignLeft);
    PanelMeasure->TableResults->show();
    resultsLayout->addWidget(ChartSection, 1);
    layout3D->addWidget(RightTools);
    // The two directions of the measuring link: a change in the session redraws the panel and the
    // chart, and cursors moved in the chart go back into the session.
    Measuring->Changed = [this] { MeasuringChanged(); };
    ChartSection->OnCursorsMoved = [this](double a, double b) { Measuring->SetCursors(a, b); };
    PopupMenuPicking = new QMenu(this);
    PopupMenuPicking->addAction("Delete picked point", this, [this] {
        if (program.OpenGLThread != nullptr)
            program.OpenGLThread->DeleteLabelAtMouseDown();
    });

    PageControl2D3DParent->addTab(TabSheet2D, "2D");
    PageControl2D3DParent->addTab(TabSheet3D, "3D");
    return PageControl2D3DParent;
}

void TDlgNewScannerWindow::ConnectHandlers()
{
    // A tab can also change while the window is closed, for example when ConfigureForSource hides
    // the current page. There are no drawing threads to switch at that moment, so the change is
    // ignored; FormShow calls the handler itself once they exist.
    connect(PageControl2D3DParent, &QTabWidget::currentChanged, this, [this] {
        if (WindowShown)
            PageControl2D3DParentChange();
    });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(TimerGetAmountOfPoints, &QTimer::timeout, this, [this] { TimerGetAmountOfPointsTimer(); });
    Chart2D->OnDoubleClick = [this] {
        if (layout.SensorInfo)
            SetChartAxesForSource();
    };
    // The chart reports positions as numbers and the list finds its rows by caption. When the
    // source has supplied no cursor rows, SetValue returns false and the position is dropped.
    Chart2D->OnCursorMoved = [this](double x, double z) {
        ListViewScannerInfo->SetValue(RowCursorX, platform::FloatToFixed(x, 3));
        ListViewScannerInfo->SetValue(RowCursorZ, platform::FloatToFixed(z, 3));
    };
    // Makes the repeating timer act once. It is stopped before the notice appears, since a notice
    // that keeps an event loop running would otherwise let it fire again behind the dialog.
    connect(TimerReconnect, &QTimer::timeout, this, [this] {
        TimerReconnect->stop();
        sensor3d::DisconnectionNotice::ShowNotice();
    });
    connect(SpeedButtonShowHideLeft, &QToolButton::clicked, this, [this] { SpeedButtonShowHideLeftClick(); });
    connect(SpeedButtonShowHideRight, &QToolButton::clicked, this, [this] { SpeedButtonShowHideRightClick(); });
    // Connected to clicked and not to toggled: Qt sends clicked for user actions but not for
    // setChecked. Code that sets these buttons, such as FormShow, therefore has to call the
    // handler itself.
    connect(RadioButtonUseEncoder, &QRadioButton::clicked, this, [this] { RadioButtonUseEncoderClick(); });
    connect(RadioButtonTimeBases, &QRadioButton::clicked, this, [this] { RadioButtonTimeBasesClick(); });
    connect(EncoderTypeItems, &QButtonGroup::idClicked, this, [this] { RadioGroupEncoderTypeClick(); });
    connect(ButtonActivateRadiusOffset, &QPushButton::clicked, this, [this] { ButtonActivateRadiusOffsetClick(); });
    UpDownChangeRadius->OnClick = [this](bool up) { UpDownChangeRadiusClick(up); };
    connect(ButtonSet3DAngle, &QPushButton::clicked, this, [this] { ButtonSet3DAngleClick(); });
    ChangeAngle->OnClick = [this](bool up) { ChangeAngleClick(up); };
    connect(ButtonEncoderReset, &QPushButton::clicked, this, [this] { ButtonEncoderResetClick(); });
    connect(ButtonPauseTime, &QPushButton::clicked, this, [this] { ButtonPauseTimeClick(); });
    connect(ButtonMmStepTime, &QPushButton::clicked, this, [this] { ButtonMmStepTimeClick(); });
    connect(CheckBoxStopOnCollect, &QCheckBox::clicked, this, [this] { CheckBoxStopOnCollectClick(); });
    connect(ButtonMaxAmountOfProfiles, &QPushButton::clicked, this, [this] { ButtonMaxAmountOfProfilesClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// The profile sensor's chart spans its measuring range; the other sources' axes follow the data, 100
// pixels inside the plot's edges.
void TDlgNewScannerWindow::SetChartAxesForSource()
{
    if (!layout.SensorInfo) {
        Chart2D->SetAutomaticAxes(100);
        return;
    }
    const CDaxGLScanner &driver = program.ProfileSensor;
    Chart2D->SetAxes(profile2d::SensorRangeAxes(driver.XRangeAtEnd, driver.ZRange, driver.ZStart));
}

void TDlgNewScannerWindow::SetArrow(QToolButton *button, int image)
{
    button->setIcon(QIcon(ArrowPicture(image)));
}

// Optional observer of the order in which threads and timers start and stop. Without a
// LifecycleTrace callback the steps go unreported.
void TDlgNewScannerWindow::Trace(const char *step)
{
    if (LifecycleTrace)
        LifecycleTrace(step);
}

// ---------------------------------------------------------------------------------------------
// Calls of the main window

void TDlgNewScannerWindow::LoadIniFile()
{
    // Every value the window shows is read from the settings record at show; nothing to load ahead.
}

// Shows the window as a frameless top-level window when host is null, otherwise as a child filling
// the host. For a new host the event filter moves from the old parent to the new one, so only the
// current host's resizes are followed. Reparenting hides a widget in Qt, so show() is needed even
// if the window was visible before.
void TDlgNewScannerWindow::ShowInside(QWidget *host)
{
    if (host == nullptr) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        if (QScreen *display = QGuiApplication::primaryScreen())
            setGeometry(display->availableGeometry()); // also without a window manager
        showMaximized();
        return;
    }
    if (parentWidget() != host) {
        if (parentWidget() != nullptr)
            parentWidget()->removeEventFilter(this);
        setParent(host);
        setWindowFlags(Qt::Widget);
        host->installEventFilter(this);
    }
    setGeometry(host->rect());
    show();
    raise();
}

bool TDlgNewScannerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Stays maximised inside the host when the main window changes size.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TDlgNewScannerWindow::CloseWindow()
{
    // WindowShown is tested as well, because a window that was merely hidden still has its threads
    // running and needs closeEvent to end them.
    if (isVisible() || WindowShown)
        close();
}

// Takes over the source and arranges the panels for it; null gives the default layout. The pointer
// is kept, not owned, and used by timers and handlers until it is replaced, so the source must
// live that long. The layout is stored because FormShow, the tab change and the chart axes read it
// again later.
void TDlgNewScannerWindow::ConfigureForSource(IWindowSource *source)
{
    sourceInUse = source;
    layout = source != nullptr ? source->Layout() : SourceLayout{};
    PageControl2D3DParent->setTabVisible(PageControl2D3DParent->indexOf(TabSheet2D), layout.SensorInfo);
    ListViewScannerInfo->setVisible(layout.SensorInfo);
    GroupBox3DSettings->setVisible(!layout.ScanControls);
    GroupBoxFacetorControl->setVisible(layout.ScanControls);
    BarReplay->setVisible(layout.ReplayControls);
}

bool TDlgNewScannerWindow::SaveDialog2D(std::string &fileName)
{
    int filterIndex = 1;
    QString chosen;
    if (!platform::UserDialogs().SaveFile("Save 2D point cloud", "Text|*.txt", filterIndex, chosen) || chosen.isEmpty())
        return false;
    // The dialog asked about replacing the name as typed; with ".txt" added it names another file.
    if (chosen.lastIndexOf('.') <= chosen.lastIndexOf('/')) {
        chosen += ".txt";
        if (QFile::exists(chosen) && !platform::AskReplaceFile(chosen))
            return false;
    }
    fileName = chosen.toLocal8Bit().toStdString();
    return true;
}

// The source has the first chance to save its current profile and gets the file dialog as a
// callback. Only if it returns false is a name asked for here and given to the save-waiting
// thread. Without that thread, or after a cancelled dialog, nothing is saved.
void TDlgNewScannerWindow::Save2DPointCloud()
{
    if (sourceInUse != nullptr &&
        sourceInUse->SaveCurrentProfile2D([this](std::string &fileName) { return SaveDialog2D(fileName); }))
        return;
    std::string fileName;
    if (SaveDialog2D(fileName) && SaveWaitThread != nullptr)
        SaveWaitThread->BeginSave(fileName);
}

// Runs replace while no save-waiting thread exists, for changes to things that thread may be
// using. Whether it was running is noted before the delete, so a closed window does not end up
// with a thread it never had.
void TDlgNewScannerWindow::WithoutSaveWaiting(const std::function<void()> &replace)
{
    const bool saveWaitRunning = SaveWaitThread != nullptr;
    if (saveWaitRunning)
        Parts.DeleteSaveWaitThread();
    replace();
    if (saveWaitRunning)
        Parts.CreateSaveWaitThread();
}

void TDlgNewScannerWindow::CallStopGettingDataButtonFromOpenGLThread()
{
    // Sets the paused state outright instead of toggling it as the button does, so repeated calls
    // leave the data stopped.
    SetPaused(true);
}

std::string TDlgNewScannerWindow::SensorInfoText() const
{
    // One line per row: a row with a value reads "caption: value", a header without one reads just
    // "caption". The result is UTF-8, as toStdString delivers it.
    std::string text;
    for (int row = 0; row < ListViewScannerInfo->RowCount(); ++row) {
        const QString value = ListViewScannerInfo->Value(row);
        text += (value.isEmpty() ? ListViewScannerInfo->Caption(row) : ListViewScannerInfo->Caption(row) + ": " + value)
                    .toStdString() +
                "\n";
    }
    return text;
}

bool TDlgNewScannerWindow::AcquisitionIdle() const
{
    return FacetorControls->AcquisitionIdle();
}

// ---------------------------------------------------------------------------------------------
// Create, show and close

void TDlgNewScannerWindow::FormCreate()
{
    Chart2D->SetAutomaticAxes(0);

    // Debug output is switched on by the presence of Debug.txt beside the executable; the file is
    // never created here. Mode "w+" empties it at each start. The error_code overload keeps an
    // unreadable folder from throwing, and the destructor allows for an fopen that failed.
    const std::string debugPath = ExecutableFolder() + "Debug.txt";
    std::error_code error;
    DebugFileExists = std::filesystem::exists(debugPath, error);
    if (DebugFileExists)
        DebugFile = std::fopen(debugPath.c_str(), "w+");

    SaveWaitThread = nullptr;
    ApplyWindowEnabling();
    GroupBoxTools->hide();
    SetArrow(SpeedButtonShowHideLeft, 0);
}

void TDlgNewScannerWindow::ApplyWindowEnabling()
{
    const bool enabled = program.Settings.InterfaceEnabled;
    setEnabled(enabled);
    PageControl2D3DParent->setEnabled(enabled);
}

void TDlgNewScannerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Neither these nor a second show without a close may run FormShow again, because it
    // would create the threads twice.
    if (!WindowShown && !event->spontaneous())
        FormShow();
}

void TDlgNewScannerWindow::closeEvent(QCloseEvent *event)
{
    // A close that arrives after the teardown finds WindowShown false and skips it, so FormClose
    // runs once per opening.
    if (WindowShown)
        FormClose();
    event->accept();
}

void TDlgNewScannerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Parts.RenderResize();
}

void TDlgNewScannerWindow::EnableDisableSurface()
{
    // The same lock as in SetWhileAppendsRun: a thread that appends under it sees the flag change
    // between two profiles, not within one.
    std::lock_guard guard(program.Data3D.Lock());
    program.Data3D.surface_enabled = program.Settings.CalculateSurface;
}

// Opens the window in dependent steps: controls from the settings, then the drawing threads, then
// the values that go to those threads, then the source, and the visible page last. Each opening
// starts with surfaces off and a point size of 3, whatever the settings held.
void TDlgNewScannerWindow::FormShow()
{
    TProgramSettings &settings = program.Settings;

    program.Data3D.surface_enabled = false;
    settings.CalculateSurface = false;
    settings.PointSize = 3;
    Panel3dTools->UpdatePointSize();

    CheckBoxStopOnCollect->setChecked(settings.StopOnCollect);
    // A stored limit above MaxStorePoints is shown as MaxStorePoints; the setting itself changes
    // only when Ok is pressed.
    EditMaxAmountOfProfiles->setText(QString::number(std::min(settings.MaxAmountOfProfiles, MaxStorePoints)));

    ListViewScannerInfo->setVisible(layout.SensorInfo);
    ListViewScannerInfo->setFixedHeight(layout.SensorInfo ? InfoListHeight : 0);
    TimerGetAmountOfPoints->stop();
    FacetorControls->GroupBoxFacetorInfo->hide();
    // The links must be in place before FillSensor3DControls, and that call is made only for an
    // open 3D sensor. The point-count timer pauses meanwhile, since its handler updates the same
    // panel.
    FacetorControls->SetLinks(program.Sensor3DLinks());

    if (layout.ScanControls && program.Sensor3DOpen())
        FacetorControls->FillSensor3DControls();
    TimerGetAmountOfPoints->start();
    Trace("start point-count timer");
    FacetorControls->InstallSettingsSink();

    Panel3dTools->LoadFromSettings();
    GroupBoxFacetorControl->setEnabled(program.Sensor3DOpen());
    EditMmStepTime->setText(platform::FloatToFixed(settings.MmStepTime, 3));

    StatusBar1->PanelText0 = QString(" Ver: ") + LUMETRA_PRODUCT_VERSION;

    Parts.CreateScannerDrawingThread2D();
    Trace("start 2D drawing thread");
    Parts.CreateOpenGLThread(PnlOpenGLTime);
    Trace("start render thread");

    Timer->start();
    Trace("start Timer");

    EdtRadiusOffset->setText(platform::FloatToFixed(settings.RadiusOffset, 1));
    // Has to follow CreateOpenGLThread: the handler returns at once when there is no render
    // thread, and the stored offset would not reach it.
    ButtonActivateRadiusOffsetClick();
    Edt3DAngle->setText(platform::FloatToFixed(settings.Angle3D, 2));

    // Type 0 means encoder stepping, any other value time based. setChecked sends no clicked
    // signal, so the handler is called by hand to enable the right controls and inform the source
    // and Parts.
    if (settings.TypeOfEncoder == 0) {
        RadioButtonUseEncoder->setChecked(true);
        RadioButtonUseEncoderClick();
    } else {
        RadioButtonTimeBases->setChecked(true);
        RadioButtonTimeBasesClick();
    }

    // The source is told last, when the drawing and save-waiting threads it can reach through
    // Parts have all been created.
    Parts.CreateSaveWaitThread();
    Trace("start save-waiting thread");
    if (sourceInUse != nullptr)
        sourceInUse->WindowOpened(Parts);

    WindowShown = true; // the tab-change handler below acts only on a shown window
    {
        // Blocking the signal and calling the handler directly makes it run exactly once.
        // Otherwise it would run twice when the page really changes, because currentChanged would
        // fire as well.
        const QSignalBlocker quiet(PageControl2D3DParent);
        PageControl2D3DParent->setCurrentWidget(TabSheet3D);
    }
    PageControl2D3DParentChange();
    Navigator->ApplyPersistedView();

    if (!layout.SensorInfo)
        InitListVewInfo();
    PageControl2D3DParent->setTabVisible(PageControl2D3DParent->indexOf(TabSheet2D), layout.SensorInfo);
}

void TDlgNewScannerWindow::FormClose()
{
    TProgramSettings &settings = program.Settings;
    platform::DebugTrace("CLOSING FORM AND RELEASE RESOURCES");
    // The pivot reset and the legend positions are dealt with before DeleteAllThreads, while the
    // render thread that the 3D tools ask for still exists.
    Panel3dTools->ButtonResetPivotClick();
    settings.ScrollBoxStartGradient3D = Panel3dTools->Legend->StartPosition();
    settings.ScrollBoxEndGradient3D = Panel3dTools->Legend->EndPosition();
    // ApplyWindowEnabling may have disabled both. A child disabled explicitly stays so when its
    // parent is enabled again, so the tab widget needs its own call.
    setEnabled(true);
    PageControl2D3DParent->setEnabled(true);
    DeleteAllThreads();

    // Read quietly: a close must always finish, so a text that is no number keeps the old value.
    double value = 0.0;
    if (platform::TextToFloat(EdtRadiusOffset->text(), value))
        settings.RadiusOffset = value;
    if (platform::TextToFloat(Edt3DAngle->text(), value))
        settings.Angle3D = value;
    // Stores the stepping choice in the form FormShow reads it: 0 for encoder, 1 for time based.
    settings.TypeOfEncoder = RadioButtonTimeBases->isChecked() ? 1 : 0;
    settings.TypeOfGitter = 0;
    WindowShown = false;
}

// Stops the users before the things they use. The poll timer ends before WindowClosing, so Poll is
// no longer called on a source that has been told to close, and both drawing threads are paused
// before either is deleted.
void TDlgNewScannerWindow::DeleteAllThreads()
{
    Parts.DeleteSaveWaitThread();
    Trace("stop save-waiting thread");
    Timer->stop();
    Trace("stop Timer");
    // The source's threads (acquisition, 3D scan, stream hand-over) must not reach the threads deleted below.
    if (sourceInUse != nullptr)
        sourceInUse->WindowClosing();
    Parts.SetRenderPaused(true);
    Parts.Set2DPaused(true);
    Trace("pause render and 2D drawing threads");
    Parts.DeleteOpenGLThread();
    Trace("delete render thread");
    Parts.DeleteScannerDrawingThread2D();
    Trace("delete 2D drawing thread");
}

void TDlgNewScannerWindow::PageControl2D3DParentChange()
{
    const bool page3D = PageControl2D3DParent->currentWidget() == TabSheet3D;
    // Sources with ScanControls had this box hidden by ConfigureForSource in favour of the facetor
    // panel, so a tab change must not bring it back.
    if (!layout.ScanControls)
        GroupBox3DSettings->setVisible(page3D);
    ContinnueOrPauseThreadsFromControl();
}

void TDlgNewScannerWindow::ContinnueOrPauseThreadsFromControl()
{
    // Only the visible page draws. The thread being left is paused before the other one continues,
    // so the two do not run side by side during the switch. The 2D axes are set again on each
    // entry, which undoes any change made to them since.
    if (PageControl2D3DParent->currentWidget() == TabSheet2D) {
        SetChartAxesForSource();
        Parts.SetRenderPaused(true);
        Parts.Set2DPaused(false);
    } else {
        Parts.Set2DPaused(true);
        Parts.SetRenderPaused(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Info list, timers and status bar

void TDlgNewScannerWindow::InitListVewInfo()
{
    // Rows are added only to an empty list, so a second call cannot duplicate them.
    if (layout.SensorInfo && ListViewScannerInfo->RowCount() == 0)
        ListViewScannerInfo->AddRows(sourceInUse->InfoRows());
    Timer1->start();
}

void TDlgNewScannerWindow::TimerTimer()
{
    if (sourceInUse != nullptr)
        sourceInUse->Poll();
}

void TDlgNewScannerWindow::Timer1Timer()
{
    std::string value;
    // The source is asked by caption, but the text is set by row number, so rows with equal
    // captions each get their value. A false answer leaves the row as it was, which keeps headers
    // and fixed values intact.
    for (int row = 0; row < ListViewScannerInfo->RowCount(); ++row)
        if (sourceInUse != nullptr &&
            sourceInUse->LiveInfoValue(ListViewScannerInfo->Caption(row).toStdString(), value))
            ListViewScannerInfo->topLevelItem(row)->setText(1, QString::fromStdString(value));
    StatusBar1->update();
}

void TDlgNewScannerWindow::TimerGetAmountOfPointsTimer()
{
    // Stopped during the update and restarted at the end, so the next second counts from the end
    // of this work and slow updates cannot follow each other without a gap.
    TimerGetAmountOfPoints->stop();
    LabelAmountOfPoints->setText(QString::number(program.Data3D.get_amount_of_points()));
    if (Parts.RenderExists())
        Label3DFps->setText(QString::number(Parts.RenderFps()));
    FacetorControls->UpdateScanFigures(layout.ScanControls, program.Data3D.get_amount_of_points());
    TimerGetAmountOfPoints->start();
}

StatusPanelContent TDlgNewScannerWindow::DrawStatusPanel(int panel)
{
    return sourceInUse != nullptr ? sourceInUse->StatusPanel(panel) : StatusPanelContent{};
}

// ---------------------------------------------------------------------------------------------
// Side panels

void TDlgNewScannerWindow::SpeedButtonShowHideLeftClick()
{
    // isHidden reports only whether the panel itself was hidden, unlike isVisible, which is also
    // false while a parent is not shown. The value is thus already the new state: a hidden panel
    // gives true and is shown.
    const bool visible = GroupBoxTools->isHidden();
    GroupBoxTools->setVisible(visible);
    SpeedButtonShowHideLeft->setDown(false);
    SetArrow(SpeedButtonShowHideLeft, visible ? 1 : 0);
    // Toggling a side panel changes the width of the 3D view but not of the window, so resizeEvent
    // does not come and the render size must be updated here.
    Parts.RenderResize();
}

void TDlgNewScannerWindow::SpeedButtonShowHideRightClick()
{
    const bool visible = RightTools->isHidden();
    RightTools->setVisible(visible);
    SpeedButtonShowHideRight->setDown(false);
    // The picture numbers are mirrored against the left button: 0 while this panel is open, 1
    // while it is closed.
    SetArrow(SpeedButtonShowHideRight, visible ? 0 : 1);
    Parts.RenderResize();
}

// ---------------------------------------------------------------------------------------------
// "3D settings"

void TDlgNewScannerWindow::RadioButtonUseEncoderClick()
{
    // The pause button, auto stop and profile distance apply to time based stepping and are locked
    // here, while the encoder controls open up. RadioButtonTimeBasesClick does the reverse, so a
    // control added to one list belongs in the other too.
    for (QWidget *control :
         std::initializer_list<QWidget *>{ButtonPauseTime, CheckBoxStopOnCollect, EditMmStepTime, ButtonMmStepTime})
        control->setEnabled(false);
    RadioGroupEncoderType->setEnabled(true);
    ButtonEncoderReset->setEnabled(true);
    // The choice goes two ways: in Stepping to the source, and as kind 0 to Parts. Stepping keeps
    // it even when no source is set.
    Stepping.UseEncoder = true;
    SteppingChanged();
    Parts.SetSteppingKind(0);
}

void TDlgNewScannerWindow::RadioButtonTimeBasesClick()
{
    for (QWidget *control :
         std::initializer_list<QWidget *>{ButtonPauseTime, CheckBoxStopOnCollect, EditMmStepTime, ButtonMmStepTime})
        control->setEnabled(true);
    RadioGroupEncoderType->setEnabled(false);
    ButtonEncoderReset->setEnabled(false);
    Stepping.UseEncoder = false;
    SteppingChanged();
    Parts.SetSteppingKind(1);
}

void TDlgNewScannerWindow::RadioGroupEncoderTypeClick()
{
    // checkedId is the index given in Build3DSettings, 1 for ROTARY. Radius offset and angle are
    // then shown, and hidden again for LINEAR.
    const bool rotary = EncoderTypeItems->checkedId() == 1;
    Stepping.Rotary = rotary;
    SteppingChanged();
    Parts.SetRotary(rotary);
    GroupBoxAngleSettings->setVisible(rotary);
    GroupBoxRaduisSettings->setVisible(rotary);
}

void TDlgNewScannerWindow::ButtonActivateRadiusOffsetClick()
{
    if (!Parts.RenderExists())
        return;
    double offset = 0.0;
    // Text that is no number is reported to the user and leaves both the view and the setting
    // unchanged.
    if (!platform::TextToFloatOrComplain(EdtRadiusOffset->text(), offset))
        return;
    Parts.SetRadiusOffset(offset);
    program.Settings.RadiusOffset = offset;
}

void TDlgNewScannerWindow::UpDownChangeRadiusClick(bool up)
{
    TProgramSettings &settings = program.Settings;
    // Steps from the stored setting, not from the text in the field. With 10.0 stored and an
    // unconfirmed 20 typed in, "up" gives 10.5 and overwrites the 20.
    settings.RadiusOffset += up ? 0.5 : -0.5;
    EdtRadiusOffset->setText(platform::FloatToFixed(settings.RadiusOffset, 1));
    double offset = 0.0;
    if (platform::TextToFloatOrComplain(EdtRadiusOffset->text(), offset))
        Parts.SetRadiusOffset(offset);
}

void TDlgNewScannerWindow::ButtonSet3DAngleClick()
{
    if (!Parts.RenderExists())
        return;
    double angle = 0.0;
    if (!platform::TextToFloatOrComplain(Edt3DAngle->text(), angle))
        return;
    program.Settings.Angle3D = angle;
    Parts.SetAngle(angle);
}

void TDlgNewScannerWindow::ChangeAngleClick(bool up)
{
    TProgramSettings &settings = program.Settings;
    // As with the radius, half a degree is added to the stored angle, so typed text that was not
    // confirmed with Ok is replaced.
    settings.Angle3D += up ? 0.5 : -0.5;
    Edt3DAngle->setText(platform::FloatToFixed(settings.Angle3D, 1));
    double angle = 0.0;
    if (platform::TextToFloatOrComplain(Edt3DAngle->text(), angle))
        Parts.SetAngle(angle);
}

void TDlgNewScannerWindow::ButtonEncoderResetClick()
{
    if (sourceInUse != nullptr)
        sourceInUse->ResetEncoder();
}

// The single way by which encoder use, encoder type and pause reach the source: it gets the whole
// Stepping record, not the one changed field. Change Stepping before calling this.
void TDlgNewScannerWindow::SteppingChanged()
{
    if (sourceInUse != nullptr)
        sourceInUse->SteppingChanged(Stepping);
}

void TDlgNewScannerWindow::SetPaused(bool paused)
{
    // The tag is 1 while paused. The caption names what the next click will do, so a paused window
    // shows "Continue".
    Stepping.PauseTag = paused ? 1 : 0;
    SteppingChanged();
    ButtonPauseTime->setText(paused ? "Continue" : "Stop");
}

void TDlgNewScannerWindow::ButtonPauseTimeClick()
{
    SetPaused(Stepping.PauseTag == 0);
}

namespace
{
// The acquisition and stream threads read these settings while they append, under the store lock:
// a change lands between two profiles.
template <typename T> void SetWhileAppendsRun(CData3D &store, T &setting, T value)
{
    // T is deduced from the setting and from the value, so both must have exactly the same type:
    // an int passed for a double setting does not compile.
    std::lock_guard guard(store.Lock());
    setting = value;
}
} // namespace

void TDlgNewScannerWindow::ButtonMmStepTimeClick()
{
    double step = 0.0;
    if (platform::TextToFloatOrComplain(EditMmStepTime->text(), step))
        SetWhileAppendsRun(program.Data3D, program.Settings.MmStepTime, step);
}

void TDlgNewScannerWindow::CheckBoxStopOnCollectClick()
{
    SetWhileAppendsRun(program.Data3D, program.Settings.StopOnCollect, CheckBoxStopOnCollect->isChecked());
}

void TDlgNewScannerWindow::ButtonMaxAmountOfProfilesClick()
{
    // The field is rewritten with the parsed number, so the user sees the limit that is really in
    // force when the input was adjusted.
    const int amount = ParseMaxAmountOfProfiles(EditMaxAmountOfProfiles->text().toStdString());
    SetWhileAppendsRun(program.Data3D, program.Settings.MaxAmountOfProfiles, amount);
    EditMaxAmountOfProfiles->setText(QString::number(amount));
}

void TDlgNewScannerWindow::ResetEncoderStatisticClick()
{
    // Starts the maximum again from zero; the current encoder position is not touched, unlike with
    // ButtonEncoderResetClick, which goes to the source.
    State.MaxEncoderRate = 0.0;
}

void TDlgNewScannerWindow::Button1Click()
{
    Parts.ClearCloud();
}

// ---------------------------------------------------------------------------------------------
// Application-wide hook

bool TDlgNewScannerWindow::ApplicationEventsMessage(QObject *target, QEvent *event)
{
    // Each event of the application passes through here, so the cheap type test comes first.
    // Returning false lets the event go on to its target, true swallows it.
    const auto type = event->type();
    if (type != QEvent::Wheel && type != QEvent::MouseButtonRelease)
        return false;
    if (!Parts.RenderExists() || program.CameraWindowShowing())
        return false;
    if (type == QEvent::MouseButtonRelease) {
        // The release is taken wherever the pointer is, so a drag begun in the 3D view and ended
        // over another widget still stops the navigation. The event is not consumed, since that
        // widget may need it too.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
            MiddleButtonNavigation = false;
            Navigator->MouseUp(ViewNavigator::Button::Middle);
        }
        return false;
    }
    // Only the wheel over the 3D view zooms it; anywhere else the widget under the pointer scrolls.
    if (!Parts.IsRenderWindow(target))
        return false;
    // Navigator decides by its result whether the wheel event ends here or travels on to the
    // target.
    return Navigator->Wheel(static_cast<QWheelEvent *>(event)->angleDelta().y(), platform::TickCountMs());
}

void TDlgNewScannerWindow::MeasuringChanged()
{
    // The panel is refreshed first because it fills TableResults, whose row count is read below to
    // decide on the results row.
    PanelMeasure->ShowSession();
    const viewer::Section &section = Measuring->SectionResult();
    // The chart receives new data only from a valid section; otherwise it keeps its old content
    // and is hidden.
    if (section.Valid)
        ChartSection->Show(section, Measuring->CursorA(), Measuring->CursorB(), Measuring->CursorWindow(),
                           Measuring->CircleLimit());
    ChartSection->setVisible(section.Valid);
    const bool results = PanelMeasure->TableResults->rowCount() > 0;
    // ResultsRow has a fixed height of 210 pixels, which the 3D view above loses or regains when
    // it appears or goes. The render size is therefore updated only on a switch, not on each
    // measuring change.
    if (results != ResultsRow->isVisible()) {
        ResultsRow->setVisible(results);
        Parts.RenderResize();
    }
}

/*
 * Runs the main window: its menus, the logo page and the life cycle of the source in use.
 * Connecting goes through the dialogs, then StopActiveSource, then StartScannerWindow, which opens
 * the acquisition window inside the logo panel. DlgSelectSource->SelectedSource says which kind is
 * in use, with -1 for none, and the menu handlers look the kind up by it. File commands are passed
 * on to render_requests, and raw recording hangs on the running source's tap, so it has to end
 * before that source stops.
 */
#include "app/forms/MainWindow.h"

#include "app/forms/AboutBox.h"
#include "app/forms/AllForms.h"
#include "app/forms/ClickableImage.h"
#include "app/forms/MenuRules.h"
#include "app/forms/Pictures.h"
#include "app/forms/Program.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "app/forms/RenderRequests.h"
#include "app/forms/SelectSource.h"
#include "app/sources/SourceKind.h"
#include "platform/UserDialogs.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "replay/RecordedRun.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QTimer>

#ifndef LUMETRA_VERSION
#define LUMETRA_VERSION ""
#endif

namespace
{
constexpr const char *MainTitle = "Lumetra Duzu 3D";
constexpr const char *RecordRawCaption = "     Record raw data...";
constexpr const char *StopRecordingCaption = "     Stop recording raw data";

// Stateless helper object of the main window; nothing calls it in this version.
struct CMath {
};
CMath *MathFunctions = nullptr;
} // namespace

TDlgMainWindow::TDlgMainWindow(Program &runningProgram, QWidget *parent) : QMainWindow(parent), program(runningProgram)
{
    setWindowTitle(MainTitle);
    // Runs only while a raw recording is active, to refresh the counts in the title once a second.
    recordingTitleTimer = new QTimer(this);
    recordingTitleTimer->setInterval(1000);
    connect(recordingTitleTimer, &QTimer::timeout, this, &TDlgMainWindow::ShowRecordingInTitle);
    resize(1280, 860);
    MathFunctions = new CMath;

    PanelParentLogo = new QWidget;
    PanelParentLogo->setObjectName("PanelParentLogo");
    PanelParentLogo->setAutoFillBackground(true);
    QPalette palette = PanelParentLogo->palette();
    palette.setColor(QPalette::Window, QColor(0x0D, 0x1C, 0x28));
    PanelParentLogo->setPalette(palette);
    setCentralWidget(PanelParentLogo);

    // The logo and the connect picture sit in no layout; PlaceLogo positions them at the first
    // show and at each resize.
    ImageLogo = new QLabel(PanelParentLogo);
    ImageLogo->setObjectName("ImageLogo");
    ImageLogo->setPixmap(pictures::Logo());
    ImageLogo->resize(ImageLogo->pixmap().size());
    ImageConnectBig = new ClickableImage(PanelParentLogo);
    ImageConnectBig->setObjectName("ImageConnectBig");
    ImageConnectBig->setPixmap(pictures::ConnectBig());
    ImageConnectBig->resize(ImageConnectBig->pixmap().size());
    ImageConnectBig->setCursor(Qt::PointingHandCursor);
    ImageConnectBig->setToolTip("Connect");
    connect(ImageConnectBig, &ClickableImage::clicked, this, &TDlgMainWindow::Connect1Click);

    BuildMenu();
}

TDlgMainWindow::~TDlgMainWindow()
{
    delete MathFunctions;
    MathFunctions = nullptr;
}

// Entries that depend on the window's state are enabled in the aboutToShow handlers, just before
// their menu opens. The others stay enabled, and their click handlers check what they need or
// leave that to render_requests.
void TDlgMainWindow::BuildMenu()
{
    NewScanner1 = menuBar()->addMenu("File");
    Connect1 = NewScanner1->addAction("     Connect", this, &TDlgMainWindow::Connect1Click);
    NewScanner1->addSeparator();
    Load3Dfile1 = NewScanner1->addAction("     Load 3D point cloud...", this, &TDlgMainWindow::Load3Dfile1Click);
    Load3Dsurface1 = NewScanner1->addAction("     Load 3D surface...", this, &TDlgMainWindow::Load3Dsurface1Click);
    ImportPointCloud1 =
        NewScanner1->addAction("     Import point cloud...", this, &TDlgMainWindow::ImportPointCloud1Click);
    NewScanner1->addSeparator();
    Save3Dfile1 = NewScanner1->addAction("     Save 3D point cloud...", this, &TDlgMainWindow::Save3Dfile1Click);
    Save3Dfileoriginal1 = NewScanner1->addAction("     Save 3D point cloud in scanner coordinate system...", this,
                                                 &TDlgMainWindow::Save3Dfileoriginal1Click);
    ExportPointCloud1 =
        NewScanner1->addAction("     Export point cloud...", this, &TDlgMainWindow::ExportPointCloud1Click);
    Save2Dfile1 = NewScanner1->addAction("     Save 2D point cloud", this, &TDlgMainWindow::Save2Dfile1Click);
    Savesurface1 = NewScanner1->addAction("     Save 3D surface...", this, &TDlgMainWindow::Savesurface1Click);
    NewScanner1->addSeparator();
    RecordRawData1 = NewScanner1->addAction(RecordRawCaption, this, &TDlgMainWindow::RecordRawData1Click);
    NewScanner1->addSeparator();
    Importstlfile1 = NewScanner1->addAction("Import stl file", this, &TDlgMainWindow::Importstlfile1Click);
    NewScanner1->addSeparator();
    Exit2 = NewScanner1->addAction("     Exit", this, &QWidget::close);
    connect(NewScanner1, &QMenu::aboutToShow, this, &TDlgMainWindow::NewScanner1Click);

    Edit1 = menuBar()->addMenu("Edit");
    Settings1 = Edit1->addAction("     Program options...", this, &TDlgMainWindow::Settings1Click);
    Scannersettings1 = Edit1->addAction("     2D-/3D-Profile Sensor...", this, &TDlgMainWindow::Scannersettings1Click);
    connect(Edit1, &QMenu::aboutToShow, this, &TDlgMainWindow::Edit1Click);

    About1 = menuBar()->addAction("About", this, &TDlgMainWindow::About1Click);
}

QString TDlgMainWindow::FileVersionAbout()
{
    return QStringLiteral(LUMETRA_VERSION);
}

void TDlgMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    PlaceLogo();
    // A window can get further show events, for example when it is restored from minimised; the
    // start-up steps below must run once.
    if (shownOnce)
        return;
    shownOnce = true;
    // The About box has to exist before the main window is first shown.
    program.DlgAboutBox->LabelSoftVersion->setText(" Ver: " + FileVersionAbout());
    if (!program.Settings.InterfaceEnabled) {
        NewScanner1->menuAction()->setEnabled(false);
        Edit1->menuAction()->setEnabled(false);
        About1->setEnabled(false);
    }
    if (program.Settings.StartAutomaticaly) {
        // After the window is on screen, so the acquisition window has a parent to fill.
        QTimer::singleShot(0, this, [this] {
            program.DlgDefineScanner->AutoConfirm = true;
            if (program.DlgDefineScanner->exec() == QDialog::Accepted)
                StartScannerWindow();
        });
    }
}

void TDlgMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    PlaceLogo();
}

// Centres the logo and puts the connect picture 5 pixels inside its right edge. In a panel 1280
// wide, a logo of 600 starts at 640 - 300 = 340, and a connect picture of 100 goes to 340 + 600 -
// 100 - 5 = 835. A panel smaller than the logo gives a negative position, which crops the logo
// about equally on both sides.
void TDlgMainWindow::PlaceLogo()
{
    const int logoLeft = PanelParentLogo->width() / 2 - ImageLogo->width() / 2;
    const int logoTop = PanelParentLogo->height() / 2 - ImageLogo->height() / 2;
    ImageLogo->move(logoLeft, logoTop);
    ImageConnectBig->move(logoLeft + ImageLogo->width() - ImageConnectBig->width() - 5, logoTop + 110);
}

// The source is stopped before the base class handles the close, so a raw recording is finished
// and the acquisition threads end while the forms still exist.
void TDlgMainWindow::closeEvent(QCloseEvent *event)
{
    StopActiveSource();
    QMainWindow::closeEvent(event);
}

void TDlgMainWindow::Connect1Click()
{
    // Every dialog of the chain may be cancelled: until the last one is accepted nothing changes and
    // the running source goes on.
    if (program.DlgSelectSource->exec() != QDialog::Accepted)
        return;
    // ChosenSource is only the dialog's pick; SelectedSource keeps naming the running source until
    // the switch is made below.
    ISourceKind *kind = program.Sources.Find(program.DlgSelectSource->ChosenSource);
    if (kind == nullptr)
        return;
    bool stopped = false;
    // Handed to the kind so that it can end the running source in the middle of its dialogs if it
    // has to. The flag lets the call after the dialogs be unconditional, and StopActiveSource
    // still runs at most once per connect.
    const auto stopRunning = [&] {
        if (!stopped)
            StopActiveSource();
        stopped = true;
    };
    if (!kind->RunConnectDialogs(stopRunning)) {
        // A kind that already ended the running source leaves none in use.
        if (stopped)
            program.DlgSelectSource->SelectedSource = -1;
        return;
    }
    stopRunning();
    // Has to be set before StartScannerWindow, which finds the kind to start by this number.
    program.DlgSelectSource->SelectedSource = kind->Number();
    render_requests::ResetRangeReference(program);
    StartScannerWindow();
}

// Leaves SelectedSource as it is: callers that do not start a source afterwards set it to -1
// themselves.
void TDlgMainWindow::StopActiveSource()
{
    // Comes first because the recording is fed from the source's tap, which must still be there
    // when the recording finishes.
    StopRawRecording();
    // The window's threads (acquisition, 3D scan, render) end before the links they read from close.
    // Each kind's stop does nothing when it does not run.
    program.DlgNewScannerWindow->CloseWindow();
    // Stopping every registered kind makes this independent of SelectedSource.
    for (const auto &kind : program.Sources.All())
        kind->Stop();
}

// Unlike Connect1Click, this ends the running source before its dialog opens, so a cancelled
// dialog leaves no source in use. When it is accepted, SelectedSource is unchanged and the same
// kind starts again.
void TDlgMainWindow::DoReconnectToFacetor()
{
    StopActiveSource();
    if (program.DlgInitFacetorProcess->exec() == QDialog::Accepted)
        StartScannerWindow();
    else
        program.DlgSelectSource->SelectedSource = -1;
}

// Opens the acquisition window for SelectedSource. The order matters: the old window closes, the
// new layout is set, the source starts, and only then is the window shown. With no kind found the
// window still opens, just without a source.
void TDlgMainWindow::StartScannerWindow()
{
    // Needed for the callers that stop nothing first, such as the automatic start; after
    // StopActiveSource the window is already closed.
    program.DlgNewScannerWindow->CloseWindow();
    const int source = program.DlgSelectSource->SelectedSource;
    ISourceKind *kind = program.Sources.Find(source);
    program.DlgNewScannerWindow->ConfigureForSource(kind);
    if (kind != nullptr)
        kind->Start();
    program.DlgNewScannerWindow->LoadIniFile();
    program.DlgNewScannerWindow->StartedFromConnect = true;
    program.DlgNewScannerWindow->OnReconnectToFacetor = [this] { DoReconnectToFacetor(); };
    program.DlgNewScannerWindow->ShowInside(PanelParentLogo);
}

// Gives the load and import commands a window to show their data in. False means the operator
// cancelled the dialog, and the caller then drops its command.
bool TDlgMainWindow::EnsureAcquisitionWindow()
{
    if (program.DlgNewScannerWindow->IsOpen())
        return true;
    program.DlgDefineScanner->AutoConfirm = true;
    if (program.DlgDefineScanner->exec() != QDialog::Accepted)
        return false;
    StartScannerWindow();
    return true;
}

void TDlgMainWindow::NewScanner1Click()
{
    const FileMenuEnabling rule =
        FileMenuRule(program.DlgNewScannerWindow->IsOpen(), render_requests::RenderThreadExists(program),
                     program.DlgNewScannerWindow->Layout());
    Save3Dfile1->setEnabled(rule.save3DFile);
    ExportPointCloud1->setEnabled(rule.save3DFile);
    Scannersettings1->setEnabled(rule.scannerSettings);
    Save2Dfile1->setEnabled(rule.save2DFile);
    ISourceKind *kind = program.Sources.Find(program.DlgSelectSource->SelectedSource);
    // Stays enabled during a recording whatever the source does, so that it can be stopped.
    // Otherwise it needs an open window and a kind that offers a tap.
    RecordRawData1->setEnabled(program.RawData.Active() || (program.DlgNewScannerWindow->IsOpen() && kind != nullptr &&
                                                            kind->Raw().Tap != nullptr));
}

// One menu entry both starts and stops: a click during a recording ends it, any other click begins
// a new one.
void TDlgMainWindow::RecordRawData1Click()
{
    if (program.RawData.Active()) {
        StopRawRecording();
        return;
    }
    ISourceKind *kind = program.Sources.Find(program.DlgSelectSource->SelectedSource);
    // An empty feed stands for "nothing to record", so the single Tap test below covers a missing
    // kind, a closed window and a kind without a tap.
    const RawFeed feed = kind != nullptr && program.DlgNewScannerWindow->IsOpen() ? kind->Raw() : RawFeed{};
    if (feed.Tap == nullptr) {
        platform::ShowError("Connect to a sensor or a point-stream server first: only a running source can be "
                            "recorded.");
        return;
    }
    QString name;
    int filterIndex = 1;
    if (!platform::UserDialogs().SaveFile("Record raw data", "Raw recording|*.ldzrec", filterIndex, name))
        return;
    // "run1" becomes "run1.ldzrec", while "run1.raw" or "run.1" already has a suffix and is kept.
    if (QFileInfo(name).suffix().isEmpty()) {
        name += ".ldzrec";
        // The file dialog saw the name without the suffix, so the changed name needs its own
        // question before a file is replaced.
        if (QFileInfo::exists(name) && !platform::AskReplaceFile(name))
            return;
    }
    const acquisition::SteppingControls &stepping = program.DlgNewScannerWindow->Stepping;
    // Takes down the settings as they are at the start. They go into the header once, so a later
    // change of the options does not alter this recording's header.
    replay::RecordedRun run;
    run.HeightRange = feed.HeightRange;
    run.WorkingRangeEnd = feed.WorkingRangeEnd;
    run.EncoderFactor = program.Settings.EncoderFactor;
    // UseEncoder is tested first: without the encoder the stepping is Time even when Rotary is
    // set.
    run.Stepping = !stepping.UseEncoder ? replay::RecordedStepping::Time
                   : stepping.Rotary    ? replay::RecordedStepping::Rotary
                                        : replay::RecordedStepping::Encoder;
    run.MmStepTime = program.Settings.MmStepTime;
    run.Surface = program.Settings.CalculateSurface;
    // If the start fails, the caption, timer and title are still untouched, so the menu goes on
    // offering to record.
    if (!program.RawData.Start(name.toLocal8Bit().toStdString(), *feed.Tap,
                               replay::MakeHeader(feed.Kind, feed.SensorInfo, run))) {
        platform::ShowError("Cannot record raw data:\n" + QString::fromStdString(program.RawData.Error()));
        return;
    }
    RecordRawData1->setText(StopRecordingCaption);
    recordingTitleTimer->start();
    // Called directly because the timer's first tick is a second away.
    ShowRecordingInTitle();
}

// Does nothing without an active recording, which lets StopActiveSource call it every time.
void TDlgMainWindow::StopRawRecording()
{
    if (!program.RawData.Active())
        return;
    recordingTitleTimer->stop();
    const bool complete = program.RawData.Finish();
    RecordRawData1->setText(RecordRawCaption);
    setWindowTitle(MainTitle);
    // Reported last: the message may hold this call until it is answered, and by then the caption
    // and title already show that recording has ended.
    if (!complete)
        platform::ShowError("The raw recording is incomplete:\n" + QString::fromStdString(program.RawData.Summary()));
}

// Builds an ending such as "run1.ldzrec (1200 records, 3 dropped)"; the dropped part appears only
// when the count is above zero.
void TDlgMainWindow::ShowRecordingInTitle()
{
    if (!program.RawData.Active())
        return;
    QString title = QString(MainTitle) + " - recording raw data to " +
                    QFileInfo(QString::fromStdString(program.RawData.Path())).fileName() + " (" +
                    QString::number(program.RawData.Flushed()) + " records";
    if (const std::uint64_t dropped = program.RawData.Dropped(); dropped > 0)
        title += ", " + QString::number(dropped) + " dropped";
    setWindowTitle(title + ")");
}

// NewScanner1Click sets the same entry by its own rule, so it is worked out again here, as the
// menu that holds it opens.
void TDlgMainWindow::Edit1Click()
{
    Scannersettings1->setEnabled(
        EditScannerSettingsRule(program.DlgNewScannerWindow->IsOpen(), program.DlgNewScannerWindow->Layout()));
}

void TDlgMainWindow::Load3Dfile1Click()
{
    if (EnsureAcquisitionWindow())
        render_requests::Load(program);
}

void TDlgMainWindow::Load3Dsurface1Click()
{
    if (EnsureAcquisitionWindow())
        render_requests::LoadSurface(program);
}

void TDlgMainWindow::ImportPointCloud1Click()
{
    if (EnsureAcquisitionWindow())
        render_requests::ImportPointCloud(program);
}

void TDlgMainWindow::Save3Dfile1Click()
{
    render_requests::Save(program, false);
}
// The flag is the only difference from Save3Dfile1Click; true asks for the scanner's coordinate
// system.
void TDlgMainWindow::Save3Dfileoriginal1Click()
{
    render_requests::Save(program, true);
}
void TDlgMainWindow::ExportPointCloud1Click()
{
    render_requests::ExportPointCloud(program);
}

void TDlgMainWindow::Save2Dfile1Click()
{
    // Checked here too, because the entry's enabling is only brought up to date when the File menu
    // opens.
    if (program.DlgNewScannerWindow->IsOpen())
        program.DlgNewScannerWindow->Save2DPointCloud();
}

void TDlgMainWindow::Savesurface1Click()
{
    // The entry is not greyed out without a surface, so the operator gets the reason as a message.
    if (render_requests::SurfaceExists(program))
        render_requests::SaveSurface(program);
    else
        platform::ShowError("There is no surface generated\nPlease activate surface before scanning or load surface "
                            "from file");
}

void TDlgMainWindow::Importstlfile1Click()
{
    if (!render_requests::RenderThreadExists(program))
        return;
    int filterIndex = 1;
    QString fileName;
    if (platform::UserDialogs().OpenFile("Import stl file", "STL files|*.stl", filterIndex, fileName))
        render_requests::ImportStl(program, fileName.toStdString());
}

void TDlgMainWindow::Settings1Click()
{
    // exec returns once the dialog has closed, so the 3D view is paused for as long as the options
    // are open and runs on after a cancel as well.
    render_requests::SetPaused(program, true);
    program.DlgProgramSettings->exec();
    render_requests::SetPaused(program, false);
}

void TDlgMainWindow::Scannersettings1Click()
{
    program.DlgScannerSettings->exec();
    // Runs whether the dialog was accepted or cancelled, so the threads follow the window's
    // controls again either way.
    program.DlgNewScannerWindow->ContinnueOrPauseThreadsFromControl();
}

void TDlgMainWindow::About1Click()
{
    // The version label is filled once, in showEvent; only the product name is set at each
    // opening.
    program.DlgAboutBox->LblProductName->setText("Lumetra Duzu 3D");
    program.DlgAboutBox->exec();
}

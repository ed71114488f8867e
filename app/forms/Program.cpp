/*
 * Creates the program's forms, wires them together and runs the application from start to exit.
 * RunProgram builds a Program, which loads the settings and registers the source kinds, then
 * creates the forms, runs the event loop, saves the settings and destroys the forms. The forms
 * reach each other through pointers and callbacks set in CreateForms, and many callbacks look up a
 * form only when called, so they may name one that is created later. Work reported from other
 * threads is posted to the UI thread before it touches a widget.
 */
#include "app/forms/Program.h"

#include "app/forms/AboutBox.h"
#include "app/forms/AllForms.h"
#include "app/forms/MainWindow.h"
#include "app/forms/PasswordDialog.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "app/forms/SelectSource.h"
#include "app/forms/WindowContexts.h"
#include "app/sources/SourceKinds.h"
#include "platform/DebugOutput.h"
#include "platform/TerminationSignals.h"
#include "platform/Thread.h"
#include "platform/ui/AquaLightSlate.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/forms/BroadCast.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"
#include "sensor3d/forms/DlgShape3DCameraPicture.h"
#include "settings/SettingsFileKeeper.h"
#include "viewer/render/OpenGLThread.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <exception>

namespace
{
// Scans tell the render thread, when one runs, the height range and that the store changed.
class RenderThreadView : public sensor3d::scan::IScanViewTarget
{
public:
    explicit RenderThreadView(Program &owner) : program(owner) {}
    void SetHeightRange(double range) override
    {
        // The thread is tested on each call because a scan can report while no render thread runs;
        // the range is then dropped, not kept for later.
        if (program.OpenGLThread != nullptr)
            program.Cloud.Appender.SetHeightRange(range);
    }
    void SetDataChanged() override
    {
        if (program.OpenGLThread != nullptr)
            program.OpenGLThread->RedoColours();
    }

private:
    Program &program;
};
} // namespace

Program::Program(std::string settingsPath) : SettingsPath(std::move(settingsPath))
{
    // Loading runs first and its result goes to KeepSettingsFile. The text that comes back is only
    // stored here; RunProgram shows it once user dialogs are set up.
    SettingsFileNotice = KeepSettingsFile(SettingsPath, Settings.LoadIni(SettingsPath, DaxScanner[0]));
    // The index comes from a file that can hold any number: -1 or 3 becomes 0, while 0 to 2 stay.
    // The check has to follow the load.
    if (Settings.ActiveIndexOfFileExtension < 0 || Settings.ActiveIndexOfFileExtension > 2)
        Settings.ActiveIndexOfFileExtension = 0;
    // No form exists yet, so registration must not use one.
    RegisterSourceKinds(Sources, SourceKindContext(*this));
}

// After a normal run RunProgram has already destroyed the forms; the second call then finds an
// empty list and a null main window and does nothing.
Program::~Program()
{
    DestroyForms();
}

bool Program::SaveSettings(bool endedFromOutside)
{
    // When the program is ended from outside, an error goes to the trace, since a message box
    // would wait for an operator.
    return SaveProgramSettings(Settings, SettingsPath, DaxScanner[0],
                               endedFromOutside ? SettingsErrorShown::InTrace : SettingsErrorShown::InBox);
}

// Forms have to be made through this function: DestroyForms finds forms without a parent only in
// createdForms. A form whose constructor throws is entered in neither list.
template <class Form, class... Args> Form *Program::Create(const char *className, Args &&...args)
{
    auto *form = new Form(std::forward<Args>(args)...);
    creationOrder.emplace_back(className);
    createdForms.push_back(form);
    return form;
}

// The about box offers the 3D sensor's support package while the sensor is open. The opening thread
// reports the change; the about box is touched on the UI thread only.
void Program::ConnectSupportPackage()
{
    // QPointer turns null when its form is deleted, so a callback that runs late finds that out
    // instead of using a dead form.
    QPointer<TDlgAboutBox> box = DlgAboutBox;
    QPointer<TDlgFacetor> facetor = DlgFacetor;
    DlgFacetor->OnSupportPackageHandlerChanged = [box, facetor](bool installed) {
        platform::PostToUiThread([box, facetor, installed] {
            if (box.isNull() || facetor.isNull())
                return;
            // Clearing first covers the closing case: with installed false no handler remains.
            box->SupportPackageHandler = nullptr;
            if (installed)
                box->SupportPackageHandler = [facetor] {
                    if (!facetor.isNull())
                        facetor->SaveImageStack();
                };
        });
    };
    // Unlike the callback above, this one is not posted and touches the label directly, so it has
    // to be called on the UI thread.
    DlgFacetor->OnSupportPackageLabel = [box](const std::string &text) {
        if (box.isNull())
            return;
        box->LabelSaveServiceData->setText(QString::fromStdString(text));
        // Repainting at once shows the text even while the caller keeps the event loop busy.
        box->LabelSaveServiceData->repaint();
    };
}

void Program::CreateForms()
{
    // The order below matters: the main window comes first because it is the owner passed to other
    // forms, and a form handed over by pointer or reference must already exist.
    creationOrder.clear();
    DlgMainWindow = Create<TDlgMainWindow>("TDlgMainWindow", *this);
    QWidget *owner = DlgMainWindow;
    DlgProgramSettings =
        Create<TDlgProgramSettings>("TDlgProgramSettings", owner, Settings, SettingsPath, DaxScanner[0]);
    DlgNewScannerWindow =
        Create<TDlgNewScannerWindow>("TDlgNewScannerWindow", AcquisitionWindowContext(*this), nullptr);
    DlgDefineScanner = Create<TDlgDefineScanner>("TDlgDefineScanner", owner, Settings);
    // DlgBroadCast is created further down; the lambda reads the member when called, so a copy of
    // the pointer taken now would be of no use.
    DlgDefineScanner->BroadCastDialog = [this] { return DlgBroadCast; };
    DlgScannerSettings = Create<TDlgScannerSettings>("TDlgScannerSettings", DaxScanner[0], Settings, owner);
    DlgAboutBox = Create<TDlgAboutBox>("TDlgAboutBox", owner);
    DlgAboutBox->ServiceDataAvailable = [this] {
        // An unknown source gives a null kind, which counts as having no service data.
        const ISourceKind *kind = Sources.Find(DlgSelectSource->SelectedSource);
        return kind != nullptr && kind->Layout().ServiceData;
    };
    DlgAboutBox->AcquisitionIdle = [this] { return DlgNewScannerWindow->AcquisitionIdle(); };
    DlgScannerMatrixSettings = Create<TDlgScannerMatrixSettings>("TDlgScannerMatrixSettings", owner);
    DlgSelectSource = Create<TDlgSelectSource>("TDlgSelectSource", owner);
    DlgInitFacetorProcess = Create<TDlgInitFacetorProcess>("TDlgInitFacetorProcess", owner);
    // Must precede the settings and camera forms, which take *DlgFacetor by reference.
    DlgFacetor = Create<TDlgFacetor>("TDlgFacetor", owner, Settings);
    DlgInitFacetorProcess->SetFacetor(DlgFacetor);
    DlgTCPClientWindow = Create<TDlgTCPClientWindow>("TDlgTCPClientWindow", Settings, owner);
    DlgFacetorSettings = Create<TDlgFacetorSettings>("TDlgFacetorSettings", owner, *DlgFacetor, Settings);
    DlgFacetorSettings->OnSaveProgramSettings = [this] { SaveSettings(); };
    DlgShape3DCameraPicture = Create<TDlgShape3DCameraPicture>("TDlgShape3DCameraPicture", nullptr, *DlgFacetor);
    DlgFacetor->CameraWindow = DlgShape3DCameraPicture;
    DlgShape3DCameraPicture->OnSaveProgramSettings = [this] { SaveSettings(); };
    DlgFacetor->Store = &Data3D;
    DlgFacetor->ViewTarget = [this,
                              view = std::make_shared<RenderThreadView>(*this)]() -> sensor3d::scan::IScanViewTarget * {
        // The callback owns the view through the shared pointer, so the returned raw pointer is
        // valid only as long as the callback is. Without a render thread the scan gets null.
        return OpenGLThread != nullptr ? view.get() : nullptr;
    };
    ConnectSupportPackage();
    // Loaded before the dialog is built on it; the dialog saves to the same path, so a changed
    // password is found at the next start.
    AdminPasswordStore.Load(AdminPasswordPath());
    DlgPassword = Create<TDlgPassword>("TDlgPassword", owner, AdminPasswordStore, AdminPasswordPath());
    DlgBroadCast = Create<TDlgBroadCast>("TDlgBroadCast", owner);
    DlgSelectSavingComponents = Create<TDlgSelectSavingComponents>("TDlgSelectSavingComponents", owner);
    DlgResetSensorProgress =
        Create<TDlgResetSensorProgress>("TDlgResetSensorProgress", DaxScanner[0].ResetProgress, owner);
    DlgScannerSettings->SetMatrixSettingsForm(DlgScannerMatrixSettings);
    DlgScannerSettings->SetResetProgressForm(DlgResetSensorProgress);
}

void Program::DestroyForms()
{
    // Children of the main window go with it; delete the others first, the main window last.
    for (auto it = createdForms.rbegin(); it != createdForms.rend(); ++it)
        if ((*it)->parent() == nullptr && *it != DlgMainWindow)
            delete *it;
    // Deletes its child forms too, so their pointers in createdForms are dead from here on and the
    // list has to be cleared.
    delete DlgMainWindow;
    createdForms.clear();
    // The null pointers make a repeated call harmless, as deleting null does nothing.
    DlgMainWindow = nullptr;
    DlgProgramSettings = nullptr;
    DlgNewScannerWindow = nullptr;
    DlgDefineScanner = nullptr;
    DlgScannerSettings = nullptr;
    DlgAboutBox = nullptr;
    DlgScannerMatrixSettings = nullptr;
    DlgSelectSource = nullptr;
    DlgInitFacetorProcess = nullptr;
    DlgFacetor = nullptr;
    DlgTCPClientWindow = nullptr;
    DlgFacetorSettings = nullptr;
    DlgShape3DCameraPicture = nullptr;
    DlgPassword = nullptr;
    DlgBroadCast = nullptr;
    DlgSelectSavingComponents = nullptr;
    DlgResetSensorProgress = nullptr;
}

// Runs the whole program and returns 0 when it ends, also after an exception, which is shown in a
// box. The started callback may be empty; otherwise it runs when the forms exist but the main
// window is not yet shown.
int RunProgram(QApplication &application, const std::string &settingsPath,
               const std::function<void(Program &)> &started)
{
    application.setApplicationName("Lumetra Duzu 3D");
    // Has to come before the settings notice below, which already uses these dialogs.
    platform::UseQtUserDialogs();
    if (!platform::ApplyAquaLightSlate(application))
        QMessageBox::warning(nullptr, "Lumetra Duzu 3D", "The visual style \"Aqua Light Slate\" cannot be applied.");
    Program program(settingsPath);
    if (!program.SettingsFileNotice.empty()) {
        platform::DebugTrace(program.SettingsFileNotice);
        platform::UserDialogs().MessageBox(QString::fromStdString(program.SettingsFileNotice), "Warning",
                                           platform::MsgIcon::Warning, platform::ButtonOk);
    }
    try {
        program.CreateForms();
        // A logout, shutdown or service stop ends the program as "Exit" does: sources stopped, settings kept.
        TDlgMainWindow *mainWindow = program.DlgMainWindow;
        // Captured by reference, so it is declared before the signal handler object and outlives
        // it.
        bool endedFromOutside = false;
        const auto closeNormally = [mainWindow, &endedFromOutside] {
            endedFromOutside = true;
            mainWindow->close();
            // Ends the event loop even if other windows are still open after the main window has
            // closed.
            QCoreApplication::quit();
        };
        // Lives until the end of the try block and so is gone before DestroyForms deletes the
        // window it would close.
        platform::TerminationSignals terminationSignals(closeNormally);
        // With mainWindow as context, Qt drops this connection when the window is deleted.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, mainWindow,
                         [closeNormally](QSessionManager &) { closeNormally(); });
        if (started)
            started(program);
        mainWindow->show();
        application.exec();
        // Reached only when the event loop ends normally; an exception skips the save.
        program.SaveSettings(endedFromOutside);
    } catch (const std::exception &error) {
        QMessageBox::critical(nullptr, "Lumetra Duzu 3D", error.what());
    }
    // Placed after the catch so that the forms are also destroyed when start-up fails halfway.
    program.DestroyForms();
    return 0;
}

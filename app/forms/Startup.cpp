/*
 * Runs the program from visual style to exit code. CreateForms makes the forms in a fixed order,
 * because later ones take references to earlier ones, and joins them through callbacks that look
 * up the shared form pointers when called. RunProgram then shows the main window, runs the message
 * loop, saves the settings and calls DestroyForms, which relies on the list that Create has kept.
 */
#include "app/forms/Startup.h"

#include "app/forms/AboutBox.h"
#include "app/forms/AllForms.h"
#include "app/forms/Globals.h"
#include "app/forms/MainWindow.h"
#include "app/forms/PasswordDialog.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "app/forms/SelectSource.h"
#include "platform/TerminationSignals.h"
#include "platform/Thread.h"
#include "platform/ui/AquaLightSlate.h"
#include "profile_sensor/forms/BroadCast.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"
#include "sensor3d/forms/DlgShape3DCameraPicture.h"
#include "settings/AdminPassword.h"
#include "viewer/render/OpenGLThread.h"
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <exception>

namespace {
std::vector<std::string> creationOrder;
// Not an owning list: most forms are created with the main window as owner, and DestroyForms uses
// the list to find those without a parent.
std::vector<QWidget*> createdForms;
AdminPassword adminPassword;

// A form is recorded only after its constructor has returned, so one that throws appears in
// neither list.
template <class Form, class... Args>
Form* Create(const char* className, Args&&... args)
{
    auto* form = new Form(std::forward<Args>(args)...);
    creationOrder.emplace_back(className);
    createdForms.push_back(form);
    return form;
}
// Scans tell the render thread, when one runs, the height range and that the store changed.
class RenderThreadView : public sensor3d::scan::IScanViewTarget {
public:
    void SetHeightRange(double range) override
    {
        // Tested on each call, because the one view object serves whichever render thread is
        // running at the moment.
        if (OpenGLThread != nullptr)
            OpenGLThread->SetHeightRange(range);
    }
    void SetDataChanged() override
    {
        if (OpenGLThread != nullptr)
            OpenGLThread->DataChanged = true;
    }
};

// The about box offers the 3D sensor's support package while the sensor is open. The opening thread
// reports the change; the about box is touched on the UI thread only.
void ConnectSupportPackage()
{
    // A QPointer turns null when its form is deleted, so a callback that arrives late finds out
    // instead of using a dead form. Both forms must exist before this function is called.
    QPointer<TDlgAboutBox> box = DlgAboutBox;
    QPointer<TDlgFacetor> facetor = DlgFacetor;
    DlgFacetor->OnSupportPackageHandlerChanged = [box, facetor](bool installed) {
        // The captures are copies, since the posted code can run after this call has returned.
        platform::PostToUiThread([box, facetor, installed] {
            if (box.isNull() || facetor.isNull())
                return;
            // Cleared first, so a report of false leaves the about box without a handler.
            box->SupportPackageHandler = nullptr;
            if (installed)
                box->SupportPackageHandler = [facetor] {
                    // Tested again because the handler runs on some later use of the about box,
                    // when the sensor form may be gone.
                    if (!facetor.isNull())
                        facetor->SaveImageStack();
                };
        });
    };
    DlgFacetor->OnSupportPackageLabel = [box](const std::string& text) {
        if (box.isNull())
            return;
        box->LabelSaveServiceData->setText(QString::fromStdString(text));
        // repaint() draws at once, so the text appears even if the UI thread does not return to
        // its message loop for a while.
        box->LabelSaveServiceData->repaint();
    };
}
}  // namespace

// The order matters: a form whose reference is passed to another must be made first, while links
// to forms made later are either callbacks or set at the end. Keep this in mind when moving a
// line.
void CreateForms(const std::string& settingsPath)
{
    creationOrder.clear();
    DlgMainWindow = Create<TDlgMainWindow>("TDlgMainWindow");
    QWidget* owner = DlgMainWindow;
    DlgProgramSettings = Create<TDlgProgramSettings>("TDlgProgramSettings", owner, settingsPath, DaxScanner[0]);
    DlgNewScannerWindow = Create<TDlgNewScannerWindow>("TDlgNewScannerWindow", nullptr);
    DlgDefineScanner = Create<TDlgDefineScanner>("TDlgDefineScanner", owner, Settings());
    // Handed over as a function because the broadcast form is created further down; the pointer is
    // read when the function is called. The two about-box callbacks below also read their pointers
    // that late.
    DlgDefineScanner->BroadCastDialog = [] { return DlgBroadCast; };
    DlgScannerSettings =
        Create<TDlgScannerSettings>("TDlgScannerSettings", DaxScanner[0], DlgProgramSettings->ProgramSettings, owner);
    DlgAboutBox = Create<TDlgAboutBox>("TDlgAboutBox", owner);
    DlgAboutBox->SelectedSource = [] { return DlgSelectSource->SelectedSource; };
    DlgAboutBox->AcquisitionIdle = [] { return DlgNewScannerWindow->AcquisitionIdle(); };
    DlgScannerMatrixSettings = Create<TDlgScannerMatrixSettings>("TDlgScannerMatrixSettings", owner);
    DlgSelectSource = Create<TDlgSelectSource>("TDlgSelectSource", owner);
    DlgInitFacetorProcess = Create<TDlgInitFacetorProcess>("TDlgInitFacetorProcess", owner);
    DlgFacetor = Create<TDlgFacetor>("TDlgFacetor", owner, DlgProgramSettings->ProgramSettings);
    DlgInitFacetorProcess->SetFacetor(DlgFacetor);
    DlgTCPClientWindow = Create<TDlgTCPClientWindow>("TDlgTCPClientWindow", DlgProgramSettings->ProgramSettings, owner);
    DlgFacetorSettings = Create<TDlgFacetorSettings>("TDlgFacetorSettings", owner, *DlgFacetor,
                                                     DlgProgramSettings->ProgramSettings);
    DlgFacetorSettings->OnSaveProgramSettings = [] { DlgProgramSettings->SaveIni(); };
    DlgShape3DCameraPicture = Create<TDlgShape3DCameraPicture>("TDlgShape3DCameraPicture", nullptr, *DlgFacetor);
    DlgFacetor->CameraWindow = DlgShape3DCameraPicture;
    DlgFacetor->Store = &Data3D;
    // Returns null while no render thread exists, so a scan can tell that there is no view to
    // inform. The view has no state of its own, and one static object is enough for all scans.
    DlgFacetor->ViewTarget = []() -> sensor3d::scan::IScanViewTarget* {
        static RenderThreadView view;
        return OpenGLThread != nullptr ? &view : nullptr;
    };
    ConnectSupportPackage();
    // Loaded before the password dialog is made, which receives this store.
    adminPassword.Load(AdminPasswordPath());
    DlgPassword = Create<TDlgPassword>("TDlgPassword", owner, adminPassword);
    DlgBroadCast = Create<TDlgBroadCast>("TDlgBroadCast", owner);
    DlgSelectSavingComponents = Create<TDlgSelectSavingComponents>("TDlgSelectSavingComponents", owner);
    DlgResetSensorProgress =
        Create<TDlgResetSensorProgress>("TDlgResetSensorProgress", DaxScanner[0].ResetProgress, owner);
    // Set last, because both forms are created after the scanner settings form that uses them.
    DlgScannerSettings->SetMatrixSettingsForm(DlgScannerMatrixSettings);
    DlgScannerSettings->SetResetProgressForm(DlgResetSensorProgress);
}

void DestroyForms()
{
    // Children of the main window go with it; delete the others first, the main window last.
    for (auto it = createdForms.rbegin(); it != createdForms.rend(); ++it)
        if ((*it)->parent() == nullptr && *it != DlgMainWindow)
            delete *it;
    delete DlgMainWindow;
    createdForms.clear();
    DlgMainWindow = nullptr;
    DlgProgramSettings = nullptr;
}

const std::vector<std::string>& FormCreationOrder() { return creationOrder; }

int RunProgram(QApplication& application, const std::string& settingsPath)
{
    application.setApplicationName("Lumetra Duzu 3D");
    // A missing style only brings a warning; the program starts regardless.
    if (!platform::ApplyAquaLightSlate(application))
        QMessageBox::warning(nullptr, "Lumetra Duzu 3D", "The visual style \"Aqua Light Slate\" cannot be applied.");
    // An exception while creating forms or in the calls below ends in an error box. The save is
    // then skipped, but DestroyForms still removes the forms made so far.
    try {
        CreateForms(settingsPath);
        // A logout, shutdown or service stop ends the program as "Exit" does: sources stopped, settings kept.
        const auto closeNormally = [] {
            // Closing the window first lets its own close handling run; quit() then ends the
            // message loop even if the window did not close.
            if (DlgMainWindow != nullptr)
                DlgMainWindow->close();
            QCoreApplication::quit();
        };
        // Local to the try block, so it is gone before DestroyForms deletes the window that
        // closeNormally uses.
        platform::TerminationSignals terminationSignals(closeNormally);
        // The main window is the context object, so Qt drops this connection when the window is
        // deleted.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, DlgMainWindow,
                         [closeNormally](QSessionManager &) { closeNormally(); });
        DlgMainWindow->show();
        application.exec();
        // Must come after the loop, to catch changes made until the end, and before DestroyForms,
        // because the options form does the saving.
        DlgProgramSettings->SaveIni();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Lumetra Duzu 3D", error.what());
    }
    DestroyForms();
    return 0;
}

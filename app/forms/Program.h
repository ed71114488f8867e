#pragma once
// The program object: the one place that owns what a program run shares.
#include "app/sources/SourceKind.h"
#include "profile_sensor/DaxGLScanner.h"
#include "replay/RawRecording.h"
#include "settings/AdminPassword.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/Data3D.h"

#include <functional>
#include <string>
#include <vector>

class QApplication;
class QWidget;
class TDlgMainWindow;
class TDlgProgramSettings;
class TDlgNewScannerWindow;
class TDlgDefineScanner;
class TDlgScannerSettings;
class TDlgAboutBox;
class TDlgScannerMatrixSettings;
class TDlgSelectSource;
class TDlgInitFacetorProcess;
class TDlgFacetor;
class TDlgTCPClientWindow;
class TDlgFacetorSettings;
class TDlgShape3DCameraPicture;
class TDlgPassword;
class TDlgBroadCast;
class TDlgSelectSavingComponents;
class TDlgResetSensorProgress;
class TOpenGLThread;

// Owns the settings (loaded when it is made, saved at exit), the profile-sensor driver, the point-cloud
// store, the render-thread slot and every form, and hands the forms that work together a reference to
// itself. Each form exists once, from CreateForms to DestroyForms.
// Owner: the UI thread. Worker threads reach the settings, the driver and the store only through the
// links their creators give them.
class Program
{
public:
    // Loads the settings from settingsPath (defaults for whatever cannot be read); creates no form.
    explicit Program(std::string settingsPath);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Creates every form once, in the program's fixed order, and wires them together.
    void CreateForms();
    // Destroys the forms in reverse order.
    void DestroyForms();
    // Class names of the forms in the order they were created.
    const std::vector<std::string> &FormCreationOrder() const { return creationOrder; }
    // Writes the settings file; a failure shows the error box, or is only traced when the program was
    // ended from outside. Returns false then.
    bool SaveSettings(bool endedFromOutside = false);

    const std::string SettingsPath;
    TProgramSettings Settings;
    // What the program tells once about the settings file it loaded (read-only, or unreadable and kept
    // aside); empty when all is well.
    std::string SettingsFileNotice;
    // The profile-sensor driver array (one sensor in this build) and the point-cloud store.
    CDaxGLScanner DaxScanner[AmountOfScanners];
    CData3D Data3D;
    // The cloud the sources build in Data3D; profiles are taken while the 3D view exists.
    viewer::CloudSession Cloud{Data3D, Settings};
    // The render thread; null while no acquisition window is open. Set and cleared on the UI thread
    // while no acquisition or scan thread runs.
    TOpenGLThread *OpenGLThread = nullptr;
    AdminPassword AdminPasswordStore;
    // The kinds of data source, by their stored number (the source dialog's SelectedSource).
    SourceRegistry Sources;
    // "Record raw data...": the recording of the source in use, while one runs.
    replay::RawRecording RawData;

    TDlgMainWindow *DlgMainWindow = nullptr;
    TDlgProgramSettings *DlgProgramSettings = nullptr;
    TDlgNewScannerWindow *DlgNewScannerWindow = nullptr;
    TDlgDefineScanner *DlgDefineScanner = nullptr;
    TDlgScannerSettings *DlgScannerSettings = nullptr;
    TDlgAboutBox *DlgAboutBox = nullptr;
    TDlgScannerMatrixSettings *DlgScannerMatrixSettings = nullptr;
    TDlgSelectSource *DlgSelectSource = nullptr;
    TDlgInitFacetorProcess *DlgInitFacetorProcess = nullptr;
    TDlgFacetor *DlgFacetor = nullptr;
    TDlgTCPClientWindow *DlgTCPClientWindow = nullptr;
    TDlgFacetorSettings *DlgFacetorSettings = nullptr;
    TDlgShape3DCameraPicture *DlgShape3DCameraPicture = nullptr;
    TDlgPassword *DlgPassword = nullptr;
    TDlgBroadCast *DlgBroadCast = nullptr;
    TDlgSelectSavingComponents *DlgSelectSavingComponents = nullptr;
    TDlgResetSensorProgress *DlgResetSensorProgress = nullptr;

private:
    template <class Form, class... Args> Form *Create(const char *className, Args &&...args);
    void ConnectSupportPackage();

    std::vector<std::string> creationOrder;
    std::vector<QWidget *> createdForms;
};

// The whole program run of main(): visual style, program object and forms, main window, message loop
// until the main window closes (by "Exit", the window's close button, SIGTERM, SIGINT, SIGHUP or the end
// of the session), then the settings are saved (a failure shows the error box) and the forms are
// destroyed; a settings-file notice is shown once before the message loop. Ended from outside, the program
// traces a failed save instead of waiting for the error box to be answered. Whole-program tests call it too, so they
// run exactly what the operator runs; started (when given) runs once the forms exist, before the message loop. Returns
// the process exit code.
int RunProgram(QApplication &application, const std::string &settingsPath,
               const std::function<void(Program &)> &started = {});

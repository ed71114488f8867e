/*
 * Defines the storage for the program's global forms, sensor array, point-cloud store and render
 * thread. The pointers start null and nothing here creates or deletes what they point to, so code
 * that runs before start-up has filled them must expect null.
 */
#include "app/forms/Globals.h"

#include "app/forms/ProgramSettingsDialog.h"

TDlgMainWindow* DlgMainWindow = nullptr;
TDlgProgramSettings* DlgProgramSettings = nullptr;
TDlgNewScannerWindow* DlgNewScannerWindow = nullptr;
TDlgDefineScanner* DlgDefineScanner = nullptr;
TDlgScannerSettings* DlgScannerSettings = nullptr;
TDlgAboutBox* DlgAboutBox = nullptr;
TDlgScannerMatrixSettings* DlgScannerMatrixSettings = nullptr;
TDlgSelectSource* DlgSelectSource = nullptr;
TDlgInitFacetorProcess* DlgInitFacetorProcess = nullptr;
TDlgFacetor* DlgFacetor = nullptr;
TDlgTCPClientWindow* DlgTCPClientWindow = nullptr;
TDlgFacetorSettings* DlgFacetorSettings = nullptr;
TDlgShape3DCameraPicture* DlgShape3DCameraPicture = nullptr;
TDlgPassword* DlgPassword = nullptr;
TDlgBroadCast* DlgBroadCast = nullptr;
TDlgSelectSavingComponents* DlgSelectSavingComponents = nullptr;
TDlgResetSensorProgress* DlgResetSensorProgress = nullptr;

CDaxGLScanner DaxScanner[1];
CData3D Data3D;
TOpenGLThread* OpenGLThread = nullptr;

// The record returned changes once the options form exists. A reference kept from before then
// still points to the defaults, and changes made through it do not reach the form's record.
TProgramSettings& Settings()
{
    // Before the options form exists (and in tests of single forms) a record of defaults stands in.
    static TProgramSettings defaults;
    return DlgProgramSettings ? DlgProgramSettings->ProgramSettings : defaults;
}

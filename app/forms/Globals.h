#pragma once
// The program's named globals: every form exists once from start-up to exit, and the subsystems reach
// each other through these. All are created on the UI thread before the message loop runs.

#include "profile_sensor/DaxGLScanner.h"
#include "viewer/Data3D.h"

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
class TProgramSettings;

extern TDlgMainWindow* DlgMainWindow;
extern TDlgProgramSettings* DlgProgramSettings;
extern TDlgNewScannerWindow* DlgNewScannerWindow;
extern TDlgDefineScanner* DlgDefineScanner;
extern TDlgScannerSettings* DlgScannerSettings;
extern TDlgAboutBox* DlgAboutBox;
extern TDlgScannerMatrixSettings* DlgScannerMatrixSettings;
extern TDlgSelectSource* DlgSelectSource;
extern TDlgInitFacetorProcess* DlgInitFacetorProcess;
extern TDlgFacetor* DlgFacetor;
extern TDlgTCPClientWindow* DlgTCPClientWindow;
extern TDlgFacetorSettings* DlgFacetorSettings;
extern TDlgShape3DCameraPicture* DlgShape3DCameraPicture;
extern TDlgPassword* DlgPassword;
extern TDlgBroadCast* DlgBroadCast;
extern TDlgSelectSavingComponents* DlgSelectSavingComponents;
extern TDlgResetSensorProgress* DlgResetSensorProgress;

// The profile-sensor driver array (one sensor in this build) and the point-cloud store.
extern CDaxGLScanner DaxScanner[1];
extern CData3D Data3D;
// The render thread; null while no acquisition window is open.
extern TOpenGLThread* OpenGLThread;

// The settings record, owned by the program-options form.
TProgramSettings& Settings();

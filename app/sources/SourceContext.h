#pragma once
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/ProfileSensorSettings.h"

class CData3D;
class TDlgDefineScanner;
class TDlgFacetor;
class TDlgInitFacetorProcess;
class TDlgNewScannerWindow;
class TDlgScannerSettings;
class TDlgTCPClientWindow;
class TProgramSettings;

// What the kinds of source reach in the program: the records, the drivers and the forms their connect
// dialogs and their acquisition use. The forms are the program's slots, filled once its forms exist
// (after the kinds were made) and read when a kind needs them.
// Owner: the UI thread; every reference outlives the kinds.
struct SourceContext {
    TProgramSettings &Settings;
    CDaxGLScanner (&DaxScanner)[AmountOfScanners];
    CData3D &Data3D;
    TDlgNewScannerWindow *const &Window;
    TDlgDefineScanner *const &DefineScanner;
    TDlgScannerSettings *const &ScannerSettings;
    TDlgFacetor *const &Facetor;
    TDlgInitFacetorProcess *const &InitFacetorProcess;
    TDlgTCPClientWindow *const &TCPClientWindow;
};

// The program's globals for tests that link the acquisition window without the main window's forms.
#include "app/forms/Globals.h"
#include "app/settings/ProgramSettings.h"

TDlgNewScannerWindow *DlgNewScannerWindow = nullptr;
TDlgFacetor *DlgFacetor = nullptr;
CDaxGLScanner DaxScanner[1];
CData3D Data3D;
TOpenGLThread *OpenGLThread = nullptr;

TProgramSettings &Settings()
{
    static TProgramSettings settings;
    return settings;
}

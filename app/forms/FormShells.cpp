#include "app/forms/FormShells.h"


#define LUMETRA_SHELL_CONSTRUCTOR(Name, Caption)                                                                       \
    Name::Name(QWidget* parent) : QDialog(parent) { setWindowTitle(Caption); }

LUMETRA_SHELL_CONSTRUCTOR(TDlgScannerSettings, "Profile sensor settings")
LUMETRA_SHELL_CONSTRUCTOR(TDlgScannerMatrixSettings, "Matrix settings")
LUMETRA_SHELL_CONSTRUCTOR(TDlgResetSensorProgress, "Reset")


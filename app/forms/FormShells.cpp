#include "app/forms/FormShells.h"


#define LUMETRA_SHELL_CONSTRUCTOR(Name, Caption)                                                                       \
    Name::Name(QWidget* parent) : QDialog(parent) { setWindowTitle(Caption); }

LUMETRA_SHELL_CONSTRUCTOR(TDlgDefineScanner, "Select profile sensor")
LUMETRA_SHELL_CONSTRUCTOR(TDlgFacetorSettings, "Facetor settings")
LUMETRA_SHELL_CONSTRUCTOR(TDlgShape3DCameraPicture, "Camera")
LUMETRA_SHELL_CONSTRUCTOR(TDlgBroadCast, "Search for Varnok hardware")
LUMETRA_SHELL_CONSTRUCTOR(TDlgSelectSavingComponents, "Saving options")
LUMETRA_SHELL_CONSTRUCTOR(TDlgTCPClientWindow, "TCP server")

TDlgNewScannerWindow::TDlgNewScannerWindow(QWidget* parent) : QWidget(parent) { hide(); }

void TDlgNewScannerWindow::ShowInside(QWidget* host)
{
    setParent(host);
    setWindowFlags(Qt::Widget);
    setGeometry(host->rect());
    show();
}

void TCPClientStop() {}
void DaxTCPStart(const std::string&, int) {}

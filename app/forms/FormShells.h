#pragma once
// Forms whose behaviour has not been built yet: each has its caption and the members the main window
// calls, and every step that needs it cancels cleanly.
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include <QDialog>
#include <QLabel>
#include <QString>
#include <string>

class TDlgNewScannerWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDlgNewScannerWindow(QWidget* parent = nullptr);
    bool StartedFromConnect = false;
    bool IsOpen() const { return isVisible(); }
    void CloseWindow() { hide(); }
    void LoadIniFile() {}
    void ConfigureForSource(int) {}
    void ShowInside(QWidget* host);
    bool SaveDialog2D(std::string&) { return false; }
    void BeginSave2D(const std::string&) {}
    void ResumeOrPauseThreads() {}
};

class TDlgDefineScanner : public QDialog {
    Q_OBJECT
public:
    explicit TDlgDefineScanner(QWidget* parent = nullptr);
    bool AutoConfirm = false;
    std::string GetIPAdress() const { return "192.168.100.1"; }
    int exec() override { return QDialog::Rejected; }
};

#define LUMETRA_SIMPLE_SHELL(Name)                                                                                     \
    class Name : public QDialog {                                                                                      \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Name(QWidget* parent = nullptr);                                                                      \
        int exec() override { return QDialog::Rejected; }                                                              \
    };

LUMETRA_SIMPLE_SHELL(TDlgFacetorSettings)
LUMETRA_SIMPLE_SHELL(TDlgShape3DCameraPicture)
LUMETRA_SIMPLE_SHELL(TDlgBroadCast)
LUMETRA_SIMPLE_SHELL(TDlgSelectSavingComponents)

class TDlgTCPClientWindow : public QDialog {
    Q_OBJECT
public:
    explicit TDlgTCPClientWindow(QWidget* parent = nullptr);
    int exec() override { return QDialog::Rejected; }
    QString AddressText() const { return {}; }
    QString PortText() const { return {}; }
};

void TCPClientStop();
void DaxTCPStart(const std::string& address, int port);

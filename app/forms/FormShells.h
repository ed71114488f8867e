#pragma once
// Forms whose behaviour has not been built yet: each has its caption and the members the main window
// calls, and every step that needs it cancels cleanly.
#include <QDialog>
#include <QLabel>
#include <QString>
#include <string>

#include "app/stream/forms/TCPClient.h"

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

#define LUMETRA_SIMPLE_SHELL(Name)                                                                                     \
    class Name : public QDialog {                                                                                      \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Name(QWidget* parent = nullptr);                                                                      \
        int exec() override { return QDialog::Rejected; }                                                              \
    };

LUMETRA_SIMPLE_SHELL(TDlgScannerSettings)
LUMETRA_SIMPLE_SHELL(TDlgScannerMatrixSettings)
LUMETRA_SIMPLE_SHELL(TDlgSelectSavingComponents)
LUMETRA_SIMPLE_SHELL(TDlgResetSensorProgress)


void TCPClientStop();
void DaxTCPStart(const std::string& address, int port);

#pragma once
// Forms whose behaviour has not been built yet: each has its caption and the members the main window
// calls, and every step that needs it cancels cleanly.
#include <QDialog>
#include <QLabel>
#include <QString>
#include <string>

#include "app/acquisition/NewScannerWindow.h"
#include "app/stream/forms/TCPClient.h"
#include "app/forms/SelectSavingComponents.h"

#define LUMETRA_SIMPLE_SHELL(Name)                                                                                     \
    class Name : public QDialog {                                                                                      \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Name(QWidget* parent = nullptr);                                                                      \
        int exec() override { return QDialog::Rejected; }                                                              \
    };

LUMETRA_SIMPLE_SHELL(TDlgScannerSettings)
LUMETRA_SIMPLE_SHELL(TDlgScannerMatrixSettings)
LUMETRA_SIMPLE_SHELL(TDlgResetSensorProgress)



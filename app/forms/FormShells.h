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

#include "app/acquisition/NewScannerWindow.h"
#include "app/stream/forms/TCPClient.h"

#define LUMETRA_SIMPLE_SHELL(Name)                                                                                     \
    class Name : public QDialog {                                                                                      \
        Q_OBJECT                                                                                                       \
    public:                                                                                                            \
        explicit Name(QWidget* parent = nullptr);                                                                      \
        int exec() override { return QDialog::Rejected; }                                                              \
    };

LUMETRA_SIMPLE_SHELL(TDlgSelectSavingComponents)



#pragma once
#include "settings/ProgramSettings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTabWidget;

// "Program options": owns the settings record (loaded when the form is created, saved on close; the
// program saves it at exit through SaveIni) and edits the encoder factor, typed in or calibrated from a known movement.
// UI thread only; the acquisition threads read EncoderFactor and write CurrentEncoderValue meanwhile.
class TDlgProgramSettings : public QDialog {
    Q_OBJECT
public:
    // settingsPath: the file to load now and to save on close and at exit.
    TDlgProgramSettings(QWidget* parent, std::string settingsPath, CDaxGLScanner& driver0);
    ~TDlgProgramSettings() override;

    TProgramSettings ProgramSettings;

    QTabWidget* PageControl1;
    QLineEdit* EdtCalibEncoderMm;
    QPushButton* BtnCalibEncoder;
    QLineEdit* EdtEncoderFactor;
    QLineEdit* EditDrawingStep;
    QPushButton* Button2;
    QPushButton* Button3;

    void BtnCalibEncoderClick();
    void Button2Click();
    // Writes the settings file; a failure shows the error box.
    void SaveIni();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetToFields();
    bool GetFromFields();

    std::string path;
    CDaxGLScanner& driver;
};

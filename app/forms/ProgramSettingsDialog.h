#pragma once
#include "settings/ProgramSettings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTabWidget;

// Where a failed save is told: the error box, or only the trace when nobody may be there to answer a box
// (the program ended from outside).
enum class SettingsErrorShown { InBox, InTrace };
// Writes the settings file; a failure shows the error box naming the file (or traces it). A read-only
// file is not written and only traced: the operator was told at start. Returns false when not written.
bool SaveProgramSettings(const TProgramSettings &settings, const std::string &path, const CDaxGLScanner &driver0,
                         SettingsErrorShown shown = SettingsErrorShown::InBox);

// "Program options": edits the encoder factor, typed in or calibrated from a known movement, and saves the
// program's settings on "Ok". UI thread only; the acquisition threads read EncoderFactor and write
// CurrentEncoderValue meanwhile.
class TDlgProgramSettings : public QDialog
{
    Q_OBJECT
public:
    // settings: the program's record; settingsPath: where "Ok" saves it.
    TDlgProgramSettings(QWidget *parent, TProgramSettings &settings, std::string settingsPath, CDaxGLScanner &driver0);
    ~TDlgProgramSettings() override;

    TProgramSettings &ProgramSettings;

    QTabWidget *PageControl1;
    QLineEdit *EdtCalibEncoderMm;
    QPushButton *BtnCalibEncoder;
    QLineEdit *EdtEncoderFactor;
    QLineEdit *EditDrawingStep;
    QPushButton *Button2;
    QPushButton *Button3;

    void BtnCalibEncoderClick();
    void Button2Click();
    // Writes the settings file; a failure shows the error box.
    void SaveIni();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SetToFields();
    bool GetFromFields();

    std::string path;
    CDaxGLScanner &driver;
};

/*
 * Builds the options dialog and holds the save routine it shares with callers outside it. Each
 * time the dialog is shown, the program's settings record is copied into the edit fields; the "Ok"
 * path parses the fields back into the record, writes the file and closes. Calibration works on
 * the same record directly and then refreshes its field. The record is shared by reference, so a
 * change is visible to the rest of the program before the file is written.
 */
#include "app/forms/ProgramSettingsDialog.h"

#include "app/forms/MenuRules.h"
#include "platform/DebugOutput.h"
#include "platform/ReplacingFile.h"
#include "platform/ui/UserDialogs.h"
#include "settings/SettingsFileKeeper.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

bool SaveProgramSettings(const TProgramSettings &settings, const std::string &path, const CDaxGLScanner &driver0,
                         SettingsErrorShown shown)
{
    // Tested before the write, so a read-only file never leads to the error box, not even when
    // shown is InBox.
    if (platform::IsReadOnlyFile(path)) {
        platform::DebugTrace(ReadOnlySettingsText(path)); // the operator was told at start
        return false;
    }
    if (settings.SaveIni(path, driver0))
        return true;
    const QString text = QString("Cannot write the settings file %1").arg(QString::fromStdString(path));
    if (shown == SettingsErrorShown::InBox)
        platform::ShowError(text);
    else
        platform::DebugTrace(text.toStdString());
    return false;
}

// The settings record and the driver are kept as references and must outlive the dialog; the path
// is its own copy. The "1" texts set here are placeholders: showEvent replaces those of the factor
// and the drawing step, while the movement field keeps what was last typed.
TDlgProgramSettings::TDlgProgramSettings(QWidget *parent, TProgramSettings &settings, std::string settingsPath,
                                         CDaxGLScanner &driver0)
    : QDialog(parent), ProgramSettings(settings), path(std::move(settingsPath)), driver(driver0)
{
    setWindowTitle("Program options");
    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget;
    layout->addWidget(PageControl1);

    auto *encoderTab = new QWidget;
    auto *grid = new QGridLayout(encoderTab);
    EdtCalibEncoderMm = new QLineEdit("1");
    BtnCalibEncoder = new QPushButton("Calibrate encoder");
    EdtEncoderFactor = new QLineEdit("1");
    grid->addWidget(new QLabel("Movement in mm"), 0, 0);
    grid->addWidget(EdtCalibEncoderMm, 0, 1);
    grid->addWidget(BtnCalibEncoder, 0, 2);
    grid->addWidget(new QLabel("Distance between encoder pulses"), 1, 0);
    grid->addWidget(EdtEncoderFactor, 1, 1);
    // Row 2 is empty and takes up the spare height, which keeps the two filled rows together at
    // the top.
    grid->setRowStretch(2, 1);
    PageControl1->addTab(encoderTab, "Encoder settings");

    auto *interfaceTab = new QWidget;
    auto *row = new QHBoxLayout(interfaceTab);
    EditDrawingStep = new QLineEdit("1");
    row->addWidget(new QLabel("Draw each"));
    row->addWidget(EditDrawingStep);
    row->addWidget(new QLabel("profile in 3D"));
    PageControl1->addTab(interfaceTab, "Interface settings");
    // Index 1 is the tab added just above. Hiding it leaves EditDrawingStep alive, and SetToFields
    // and GetFromFields go on using it.
    PageControl1->setTabVisible(1, false);

    auto *buttons = new QHBoxLayout;
    Button2 = new QPushButton("Ok");
    Button2->setDefault(true);
    Button3 = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    layout->addLayout(buttons);

    connect(BtnCalibEncoder, &QPushButton::clicked, this, &TDlgProgramSettings::BtnCalibEncoderClick);
    connect(Button2, &QPushButton::clicked, this, &TDlgProgramSettings::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TDlgProgramSettings::Button2Click);
}

TDlgProgramSettings::~TDlgProgramSettings() = default;

void TDlgProgramSettings::showEvent(QShowEvent *event)
{
    // Filled on each show, because the record can change between two uses of the dialog. Text that
    // was typed but not taken over is replaced.
    SetToFields();
    QDialog::showEvent(event);
}

void TDlgProgramSettings::SetToFields()
{
    // GetFromFields parses this same text, so the digits written here limit the precision of a
    // factor that passes through the dialog unedited.
    EdtEncoderFactor->setText(platform::FloatToFixed(ProgramSettings.EncoderFactor, 6));
    EditDrawingStep->setText(QString::asprintf("%i", ProgramSettings.DrawingStep));
}

bool TDlgProgramSettings::GetFromFields()
{
    // The drawing-step text must be a number, though the stride itself always returns to 1.
    int drawingStep = 0;
    if (!platform::TextToIntOrComplain(EditDrawingStep->text(), drawingStep))
        return false;
    // These two are set before the factor is parsed, so they hold their fixed values even when the
    // factor text is then refused.
    ProgramSettings.DrawingStep = 1;
    ProgramSettings.NumberOfDigitsAfterTheComma = 2;
    double factor = 0;
    if (!platform::TextToFloatOrComplain(EdtEncoderFactor->text(), factor))
        return false;
    // Reached only after a successful conversion; a refused text leaves the previous factor in
    // force for the threads that read it.
    ProgramSettings.EncoderFactor = factor;
    return true;
}

void TDlgProgramSettings::BtnCalibEncoderClick()
{
    double movement = 0;
    if (!platform::TextToFloatOrComplain(EdtCalibEncoderMm->text(), movement))
        return;
    // The calibration works on a local copy, so the shared factor changes only when the
    // calculation reports success.
    double factor = ProgramSettings.EncoderFactor;
    if (!CalibrateEncoderFactor(movement, ProgramSettings.CurrentEncoderValue, factor))
        return;
    // The new factor applies at once, but the file is written only by a later save. The field must
    // follow, or "Ok" would parse the old text and overwrite the calibrated value.
    ProgramSettings.EncoderFactor = factor;
    EdtEncoderFactor->setText(platform::FloatToFixed(factor, 6));
}

void TDlgProgramSettings::SaveIni()
{
    SaveProgramSettings(ProgramSettings, path, driver);
}

void TDlgProgramSettings::Button2Click()
{
    if (!GetFromFields())
        return; // the conversion error was shown; the dialog stays open
    SaveIni();
    accept();
}

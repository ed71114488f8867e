/*
 * Runs the settings dialog against a scratch INI file and checks what its buttons do to the
 * settings and to that file. A test changes the dialog's own ProgramSettings, shows the dialog,
 * types into the edit fields and calls a button's handler or clicks it. It then compares the
 * values held by the dialog with those SavedFactor reads back from disk. Calibration feeds the
 * encoder factor field, and closing the dialog reads that field again before it saves.
 */
#include "app/forms/MenuRules.h"
#include "app/forms/ProgramSettingsDialog.h"
#include "platform/IniFile.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
class ProgramOptions : public testing::Test
{
protected:
    // The tests share one path, so a factor saved by an earlier test has to go first; otherwise
    // the check for "nothing saved" would find it.
    void SetUp() override { std::remove(path.c_str()); }
    std::string path = testing::TempDir() + "/options-test.ini";
    CDaxGLScanner driver;
    TProgramSettings settings;
};

// Gives -1 when the file or the key is absent, a value none of the calibration cases expects.
double SavedFactor(const std::string &path)
{
    platform::IniFile file;
    file.Load(path);
    return file.ReadFloat("PROGRAM_SETTINGS", "EncoderFactor", -1);
}
} // namespace

// The factor is movement / count, for example 10 / 20000 = 0.0005. A movement or count of 0 leaves
// startFactor as it was. expectedFactor has six decimals because Button2Click takes the factor
// from the text field: 1 / 30000 is shown as 0.000033 and stored as exactly that.
struct CalibrationCase {
    double movement, count, startFactor, expectedFactor;
    const char *shown;
};

class Calibration : public ProgramOptions, public testing::WithParamInterface<CalibrationCase>
{
};

TEST_P(Calibration, ComputesAndShowsTheFactor)
{
    const CalibrationCase &c = GetParam();
    TDlgProgramSettings dialog(nullptr, settings, path, driver);
    dialog.ProgramSettings.EncoderFactor = c.startFactor;
    dialog.ProgramSettings.CurrentEncoderValue = c.count;
    dialog.show();
    dialog.EdtCalibEncoderMm->setText(platform::FloatToFixed(c.movement, 0));
    dialog.BtnCalibEncoderClick();
    EXPECT_EQ(dialog.EdtEncoderFactor->text(), platform::FloatToFixed(std::stod(c.shown), 6));
    dialog.Button2Click();
    EXPECT_NEAR(dialog.ProgramSettings.EncoderFactor, c.expectedFactor, 1e-12);
    EXPECT_NEAR(SavedFactor(path), c.expectedFactor, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(ProgramOptions, Calibration,
                         testing::Values(CalibrationCase{10, 20000, 1.0, 0.0005, "0.000500"},
                                         CalibrationCase{10, 0, 0.25, 0.25, "0.250000"},
                                         CalibrationCase{0, 500, 0.25, 0.25, "0.250000"},
                                         CalibrationCase{1, 30000, 1.0, 0.000033, "0.000033"},
                                         CalibrationCase{-3, 1000, 1.0, -0.003, "-0.003000"}));

// Button3 closes the dialog as accepted and writes the file, so a factor calibrated just before
// it, 10 / 20000 = 0.0005, is kept. The drawing step of 5 and the 7 digits set before show() end
// as 1 and 2.
TEST_F(ProgramOptions, CancelTakesOverAndSavesLikeOk)
{
    TDlgProgramSettings dialog(nullptr, settings, path, driver);
    dialog.ProgramSettings.CurrentEncoderValue = 20000;
    dialog.ProgramSettings.DrawingStep = 5;
    dialog.ProgramSettings.NumberOfDigitsAfterTheComma = 7;
    dialog.show();
    dialog.EdtCalibEncoderMm->setText("10");
    dialog.BtnCalibEncoderClick();
    dialog.Button3->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_NEAR(SavedFactor(path), 0.0005, 1e-12);
    EXPECT_EQ(dialog.ProgramSettings.DrawingStep, 1);
    EXPECT_EQ(dialog.ProgramSettings.NumberOfDigitsAfterTheComma, 2);
}

TEST_F(ProgramOptions, TextThatIsNotANumberStopsTheActionAndKeepsTheDialogOpen)
{
    // Collects the error messages for the checks at the end, and has to exist before the first bad
    // text is handled.
    platform::ScopedScriptedDialogs scripted;
    TDlgProgramSettings dialog(nullptr, settings, path, driver);
    dialog.ProgramSettings.CurrentEncoderValue = 100;
    dialog.show();
    dialog.EdtCalibEncoderMm->setText("ten");
    dialog.BtnCalibEncoderClick();
    EXPECT_DOUBLE_EQ(dialog.ProgramSettings.EncoderFactor, 1.0);

    dialog.EdtEncoderFactor->setText("x1");
    dialog.Button2Click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_DOUBLE_EQ(dialog.ProgramSettings.EncoderFactor, 1.0);
    EXPECT_DOUBLE_EQ(SavedFactor(path), -1) << "nothing saved";
    ASSERT_EQ(scripted.dialogs.messages.size(), 2u);
    EXPECT_EQ(scripted.dialogs.messages[0].text, "'ten' is not a valid floating point value");
    EXPECT_EQ(scripted.dialogs.messages[1].text, "'x1' is not a valid floating point value");
}

// The dialog puts an index of 3 back to 0, while TProgramSettings::LoadIni on its own keeps it.
// The file must be complete and closed before the dialog is constructed, because the dialog
// receives only its path.
TEST_F(ProgramOptions, FileExtensionIndexOutsideRangeBecomesZero)
{
    {
        std::FILE *file = std::fopen(path.c_str(), "w");
        std::fputs("[PROGRAM_SETTINGS]\nActiveIndexOfFileExtension=3\n", file);
        std::fclose(file);
    }
    TDlgProgramSettings dialog(nullptr, settings, path, driver);
    EXPECT_EQ(dialog.ProgramSettings.ActiveIndexOfFileExtension, 0);
}

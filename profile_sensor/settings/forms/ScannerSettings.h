#pragma once
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/settings/SensorSettingsLogic.h"
#include "profile_sensor/settings/forms/SensorViews.h"

#include <QDialog>

#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class TDlgScannerMatrixSettings;
class TDlgResetSensorProgress;
struct ProfileSensorSettings;
class CScannerSettingsDrawingThread;

// Radio group of the form: a titled box of radio buttons with an item index.
class RadioGroup;

// "Profile sensor settings". Threads: the UI thread owns the form; the acquisition thread calls only
// TakeProfile (while DialogVisible) and reads DialogVisible.
class TDlgScannerSettings : public QDialog
{
    Q_OBJECT
public:
    TDlgScannerSettings(CDaxGLScanner &sensor, ProfileSensorSettings &sensorSettings, QWidget *parent = nullptr);
    ~TDlgScannerSettings() override;

    // The two small forms, created after this one.
    // "ROI Info" shows this form; it becomes a window of this dialog, so it takes input while the dialog
    // is modal and closes with it.
    void SetMatrixSettingsForm(TDlgScannerMatrixSettings *form);
    void SetResetProgressForm(TDlgResetSensorProgress *form) { resetProgressForm = form; }

    // Called by the acquisition thread after each profile while DialogVisible: copies the profile, its
    // intensities and its points in sensor pixels (the driver's MatrixPointBuffer). A profile that
    // arrives while a picture is being drawn is skipped.
    void TakeProfile(const std::complex<double> *points, const std::uint8_t *intensities,
                     const std::complex<double> *matrixPoints);

    std::complex<double> ProfilePoints[::ProfilePoints] = {};
    std::uint8_t ProfileIntensities[::ProfilePoints] = {};
    std::complex<double> MatrixPoints[::ProfilePoints] = {};
    std::atomic<bool> DialogVisible{false};
    bool DragLeft = false, DragTop = false, DragRight = false, DragBottom = false;

    QPushButton *Button1;
    QPushButton *ButtonLaserOnOff0;
    QScrollBar *ScrollBarShutter0;
    QLineEdit *EditShutter0;
    QScrollBar *ScrollBarShutter2;
    QLineEdit *EditShutter2;
    QLineEdit *EditStartZScanner0;
    QLineEdit *EditAmountOfLinesScanner0;
    QLineEdit *EditScannerFrequency;
    QLabel *PanelGetFrameRate;
    QPushButton *ButtonSetMatrixSettingsForAllScanners0;
    QPushButton *ButtonHelp0;
    QPushButton *Button3;
    QLineEdit *EditCommand;
    QPushButton *ButtonSendCommand;
    RadioGroup *RadioGroupPeakSearchMethod;
    RadioGroup *RadioGroupTypeOfPeak;
    sensorsettings::PaintBox *ImageScanner0;
    sensorsettings::PaintBox *ImgNotLinear;
    QLabel *ImageWhite, *ImageYellow, *ImageRed, *ImageOrange, *ImageBlue;
    QGroupBox *GroupBoxAdminOptions;
    QLabel *LabelAmountOfPointsInROI, *LabelAverageOfIntensity, *LabelWidthAverage, *LabelPercentOfGoodPoints;
    QCheckBox *CheckBoxAutoCalcShutter;
    QCheckBox *CheckBoxActivateHDR;
    QCheckBox *CheckBoxAnalyseOnlyFirstPeakForHDR;
    QPushButton *ButtonResetROI;
    QLineEdit *EditMaxPossibleShutterTime;
    QPushButton *Button2;
    QTimer *Timer1;

    // Handlers, named after their controls.
    void ScrollBarShutter0Change();
    void EditShutter0Change();
    // End of editing: a text that is no whole number is refused and the edit shows the exposure in force.
    void EditShutter0Exit();
    void ScrollBarShutter2Change();
    void CheckBoxActivateHDRClick();
    void CheckBoxAutoCalcShutterClick();
    void CheckBoxAnalyseOnlyFirstPeakForHDRClick();
    void Button2Click();
    void RadioGroupPeakSearchMethodClick();
    void RadioGroupTypeOfPeakClick();
    void ButtonLaserOnOff0Click();
    void ButtonSendCommandClick();
    void ButtonSetMatrixSettingsForAllScanners0Click();
    void ButtonHelp0Click();
    void Button3Click();
    void ButtonResetROIClick();
    void ImgNotLinearMouseDown(int x, int y);
    void ImgNotLinearMouseMove(int x, int y);
    void ImgNotLinearMouseUp(int x, int y);
    void Timer1Timer();
    void UpdateRateEstimate();
    // One frame of each picture; the drawing thread runs them on the UI thread.
    void DrawLinearView();
    void DrawMatrixView();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool Connected();
    sensorsettings::MatrixSize CurrentMatrixSize();
    void BuildControls();
    void StopDrawing();
    void SetCheckedAsIfClicked(QCheckBox *box, bool checked, void (TDlgScannerSettings::*click)());

    CDaxGLScanner &scanner;
    ProfileSensorSettings &settings;
    TDlgScannerMatrixSettings *matrixSettingsForm = nullptr;
    TDlgResetSensorProgress *resetProgressForm = nullptr;
    CScannerSettingsDrawingThread *DrawingThread = nullptr;
    std::mutex profileLock; // the three profile arrays: acquisition thread writes, pictures read
};

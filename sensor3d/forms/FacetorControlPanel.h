#pragma once
#include "sensor3d/scan/ScanRun.h"

#include <QWidget>
#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct Sensor3DSettings;
namespace sensor3d
{
class FacetorDevice;
namespace settings
{
class FacetorSettings;
}
} // namespace sensor3d

namespace sensor3d
{

// The 3D sensor's controls of the acquisition window: "Processing settings" (mode, exposure, gain, object
// properties, advanced settings behind the administrator lock), "Acquisition" (scan and live-picture
// buttons) and "Facetor info:". Changed settings reach the sensor through the device's command channel.
// Owner: the UI thread; the scan thread reaches the buttons only through the device's hand-over
// (OnScanButtonsChanged runs on the UI thread).
class FacetorControlPanel : public QWidget
{
public:
    struct Links {
        sensor3d::FacetorDevice *Device = nullptr;
        sensor3d::settings::FacetorSettings *Model = nullptr; // the settings dialog's working list
        Sensor3DSettings *Settings = nullptr;
        std::function<bool()> RunAdvancedSettings; // the settings dialog, modal; true on OK
        std::function<bool()> AskPassword;         // the password dialog, modal; true on OK
    };
    static constexpr int SurfaceChoices = 6;

    explicit FacetorControlPanel(QWidget *parent = nullptr);
    ~FacetorControlPanel() override;
    // Takes the device, the settings model and the program settings; routes the device's scan-button
    // changes here. Links with a null device leave every handler without effect.
    void SetLinks(Links links);
    const Links &CurrentLinks() const { return links; }

    QGroupBox *GroupBoxProcessing = nullptr;
    QComboBox *ComboBoxSelectFacetorMode = nullptr;
    QLineEdit *EditShutterTime = nullptr;
    QLineEdit *EditGain = nullptr;
    QGroupBox *GroupBoxObjectProperties = nullptr;
    // RadioButtonSurfaceType0..2, RadioButtonLoadDefaultValues, RadioButtonLoadUserSettings,
    // RadioButtonFastMode, by the index of LastIndexOfSurfaceSettings; likewise their images.
    std::array<QRadioButton *, SurfaceChoices> SurfaceButtons{};
    std::array<QLabel *, SurfaceChoices> SurfaceImages{};
    QPushButton *ButtonAdminSettings = nullptr;
    QPushButton *ButtonEnabledAdminSettings = nullptr;
    int AdminTag = 0; // 1 while the advanced settings are unlocked
    QGroupBox *GroupBoxAcquisition = nullptr;
    QPushButton *ButtonScanPointCloud = nullptr;
    QPushButton *ButtonShowLivePicture = nullptr;
    int ScanTag = 0; // 1 on the button that stops the running run
    int LiveTag = 0;
    QLineEdit *EditShape3DTimeOut = nullptr;
    QCheckBox *CheckBoxScanInfinite = nullptr;
    QGroupBox *GroupBoxFacetorInfo = nullptr;
    QLabel *LabelFps = nullptr;
    QLabel *LabelProcessDuration = nullptr;

    // Show event with the sensor open: modes with durations, the last mode and object choice applied
    // again, exposure and gain shown, "Facetor info:" shown.
    void FillSensor3DControls();
    // Makes UpdateFacetorSettings the model's OnSettingsChanged.
    void InstallSettingsSink();
    // Sends the changed settings (when the sensor is open) and shows exposure, gain and mode.
    void UpdateFacetorSettings();
    void LoadFacetorPreset(const std::string &name);

    void EditShutterTimeExit();
    void EditGainExit();
    void ComboBoxSelectFacetorModeChange(int index);
    // A choice's radio button pressed (or its picture clicked): index as in LastIndexOfSurfaceSettings.
    void SurfaceChoiceMouseDown(int index);
    // Loads the operator's parameter file for "User settings"; says why not when it cannot.
    bool UserFileLoads();
    void SurfaceImageClick(int index);
    void ButtonAdminSettingsClick();
    void ButtonEnabledAdminSettingsClick();
    void ButtonScanPointCloudClick();
    void ButtonShowLivePictureClick();
    void EditShape3DTimeOutExit();

    // Mirrors the scan thread's run state on the two buttons.
    void ShowScanButtons(const sensor3d::scan::ScanButtons &state);
    // No scan run or live picture in progress: both buttons enabled.
    bool AcquisitionIdle() const;
    // The 1 s figures of "Facetor info:".
    void UpdateScanFigures(bool sensor3dIsSource, int storedPoints);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *BuildProcessing();
    QWidget *BuildAcquisition();
    QWidget *BuildInfo();
    bool Ready() const { return links.Device != nullptr && links.Model != nullptr && links.Settings != nullptr; }
    void ClampAndSend(QLineEdit *edit, const char *id);
    int ModeIndex() const;
    void SelectMode(int index);

    Links links;
};

} // namespace sensor3d

#pragma once
#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class ColorLegend;
class TOpenGLThread;
namespace viewer
{
struct ViewSettings;
}
class ViewNavigator;

// Point size rule of the 3D page: values <= 0 become 1, values > 100 become 100.
int ClampPointSize(int value);

// The controls of the 3D page's tool panel (Panel3dTools): colour mode, grid, picking, navigation
// mode and view buttons, camera rotation, point size, and the colour legend in PanelGradientParent.
// The acquisition window places it and sets the hooks; the handlers keep the form's names.
// Owner: the UI thread.
class Viewer3DTools : public QWidget
{
    Q_OBJECT
public:
    Viewer3DTools(viewer::ViewSettings &settings, ViewNavigator &navigator,
                  std::function<TOpenGLThread *()> renderThread, QWidget *parent = nullptr);

    // Whether the profile sensor is connected and its measuring-range trapezoid (height, width) for
    // "Reset 3D-viewport"; unset means no sensor.
    std::function<bool(double &hz, double &wx)> SensorTrapezoid;

    // Reads the settings into the controls (window show).
    void LoadFromSettings();
    void UpdatePointSize();
    int NavigateMode() const;

    QCheckBox *CheckBoxUseIntensityAsColor = nullptr;
    QCheckBox *CheckBoxAutoscaleColor = nullptr;
    QCheckBox *CheckBoxEnableGrid = nullptr;
    QCheckBox *CheckBoxDrawAxis = nullptr;
    QCheckBox *CheckBoxActivatePointPicking = nullptr;
    QGroupBox *RadioGroupNavigate3D = nullptr;
    QButtonGroup *Navigate3DItems = nullptr;
    QPushButton *ButtonResetView = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *ButtonResetPivot = nullptr;
    QCheckBox *CheckBoxRotateCamera = nullptr;
    QSlider *TrackBarRotationSpeed = nullptr;
    QGroupBox *RadioGroupAutoRotationAxis = nullptr;
    QButtonGroup *AutoRotationAxisItems = nullptr;
    QLineEdit *Edit3DPointSize = nullptr;
    // Most points drawn per frame while the view moves (PointBudget).
    QLineEdit *EditPointBudget = nullptr;
    QToolButton *UpDown3DPointSizeUp = nullptr;
    QToolButton *UpDown3DPointSizeDown = nullptr;
    QWidget *PanelGradientParent = nullptr;
    ColorLegend *Legend = nullptr;

    // Position of UpDown3DPointSize (1..100).
    int UpDown3DPointSizePosition() const { return upDownPosition; }

    void CheckBoxUseIntensityAsColorClick();
    void CheckBoxAutoscaleColorClick();
    void CheckBoxEnableGridClick();
    void CheckBoxDrawAxisClick();
    void CheckBoxActivatePointPickingClick();
    void ButtonResetViewClick();
    void Button5Click();
    void ButtonResetPivotClick();
    void CheckBoxRotateCameraClick();
    void TrackBarRotationSpeedChange();
    void RadioGroupAutoRotationAxisClick();
    void UpDown3DPointSizeClick(int step);
    void Edit3DPointSizeExit();
    // Takes the typed budget: not a number complains and keeps the setting; out of range is clamped.
    void EditPointBudgetExit();
    void UpdatePointBudget();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ColourModeChanged();
    // A setting the render loop reads changed: the view draws it.
    void SettingChanged();

    viewer::ViewSettings &settings;
    ViewNavigator &navigator;
    std::function<TOpenGLThread *()> renderThread;
    int upDownPosition = 1;
};

/*
 * Builds a panel of 3D view controls and turns user actions into changes of the shared
 * ViewSettings, which the panel holds by reference. Most handlers store the control's value and
 * then notify the render thread through SettingChanged or, for colour modes, ColourModeChanged.
 * The view and pivot buttons go to the navigator instead, gradient edits go straight to the render
 * thread, and the navigation mode is only read on request through NavigateMode. LoadFromSettings
 * works in the other direction, copying stored values into the controls. The render thread is
 * looked up at each use and may be null.
 */
#include "viewer/render/Viewer3DTools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/UserDialogs.h"
#include "viewer/ViewSettings.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/ViewNavigator.h"

int ClampPointSize(int value)
{
    return std::clamp(value, 1, 100);
}

namespace
{
// Each button's id is its index in items, so callers can store or compare checkedId() directly:
// with {"Z", "Y"}, Y has id 1. The list must not be empty, because button 0 is dereferenced to
// preselect it. The group is a child of the box and is deleted with it.
QGroupBox *RadioGroup(QWidget *parent, const QString &caption, const QStringList &items, QButtonGroup *&group)
{
    auto *box = new QGroupBox(caption, parent);
    auto *layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    group->button(0)->setChecked(true);
    return box;
}
} // namespace

// settings_ and navigator_ are kept as references, so both must outlive the panel. renderThread_
// is a getter rather than a pointer, which lets the panel exist before a render thread does.
Viewer3DTools::Viewer3DTools(viewer::ViewSettings &settings_, ViewNavigator &navigator_,
                             std::function<TOpenGLThread *()> renderThread_, QWidget *parent)
    : QWidget(parent), settings(settings_), navigator(navigator_), renderThread(std::move(renderThread_))
{
    auto *layout = new QVBoxLayout(this);
    CheckBoxUseIntensityAsColor = new QCheckBox("Use intensity as color", this);
    CheckBoxAutoscaleColor = new QCheckBox("Autoscale color", this);
    CheckBoxEnableGrid = new QCheckBox("Enable viewport grid", this);
    CheckBoxDrawAxis = new QCheckBox("Draw axis", this);
    CheckBoxDrawAxis->hide();
    CheckBoxActivatePointPicking = new QCheckBox("Activate point picking ", this);
    // The casts give the braced list one element type; with mixed pointer types it could not be
    // deduced.
    for (QWidget *w : {static_cast<QWidget *>(CheckBoxUseIntensityAsColor),
                       static_cast<QWidget *>(CheckBoxAutoscaleColor), static_cast<QWidget *>(CheckBoxEnableGrid),
                       static_cast<QWidget *>(CheckBoxDrawAxis), static_cast<QWidget *>(CheckBoxActivatePointPicking)})
        layout->addWidget(w);

    auto *pointSizeRow = new QHBoxLayout;
    pointSizeRow->addWidget(new QLabel("Point size", this));
    Edit3DPointSize = new QLineEdit("1", this);
    Edit3DPointSize->setMaximumWidth(50);
    // Routes Return and Enter in this field through eventFilter.
    Edit3DPointSize->installEventFilter(this);
    UpDown3DPointSizeUp = new QToolButton(this);
    UpDown3DPointSizeUp->setArrowType(Qt::UpArrow);
    UpDown3DPointSizeDown = new QToolButton(this);
    UpDown3DPointSizeDown->setArrowType(Qt::DownArrow);
    pointSizeRow->addWidget(Edit3DPointSize);
    pointSizeRow->addWidget(UpDown3DPointSizeUp);
    pointSizeRow->addWidget(UpDown3DPointSizeDown);
    pointSizeRow->addStretch();
    layout->addLayout(pointSizeRow);

    auto *budgetRow = new QHBoxLayout;
    budgetRow->addWidget(new QLabel("Points while moving", this));
    EditPointBudget = new QLineEdit(QString::number(DefaultPointBudget), this);
    EditPointBudget->setMaximumWidth(90);
    EditPointBudget->setToolTip("Most points drawn per frame while the view moves; the whole cloud follows "
                                "once the view is still");
    EditPointBudget->installEventFilter(this);
    budgetRow->addWidget(EditPointBudget);
    budgetRow->addStretch();
    layout->addLayout(budgetRow);

    RadioGroupNavigate3D = RadioGroup(
        this, "Navigation", {"Use mouse buttons for navigation", "Rotate", "Move XY", "Move XZ"}, Navigate3DItems);
    layout->addWidget(RadioGroupNavigate3D);
    ButtonResetView = new QPushButton("Reset 3D-viewport", this);
    Button5 = new QPushButton("Pivot to center of 3D object", this);
    ButtonResetPivot = new QPushButton("Reset pivot", this);
    layout->addWidget(ButtonResetView);
    layout->addWidget(Button5);
    layout->addWidget(ButtonResetPivot);

    CheckBoxRotateCamera = new QCheckBox("Activate camera rotation", this);
    TrackBarRotationSpeed = new QSlider(Qt::Horizontal, this);
    // The range has to come before the value: a new slider ends at 99, so setting 100 first would
    // be cut to 99.
    TrackBarRotationSpeed->setRange(1, 10000);
    TrackBarRotationSpeed->setValue(100);
    TrackBarRotationSpeed->setTickInterval(250);
    TrackBarRotationSpeed->setTickPosition(QSlider::TicksBelow);
    RadioGroupAutoRotationAxis = RadioGroup(this, "Auto rotation axis", {"Z", "Y"}, AutoRotationAxisItems);
    layout->addWidget(CheckBoxRotateCamera);
    layout->addWidget(TrackBarRotationSpeed);
    layout->addWidget(RadioGroupAutoRotationAxis);

    PanelGradientParent = new QWidget(this);
    auto *legendLayout = new QVBoxLayout(PanelGradientParent);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    Legend = new ColorLegend(PanelGradientParent);
    legendLayout->addWidget(Legend);
    layout->addWidget(PanelGradientParent, 1);
    // The new table is handed over before RedoColours, so the recolouring can pick it up. With no
    // render thread the change is not forwarded.
    Legend->OnGradientChanged = [this](const TProgramColors &table) {
        if (TOpenGLThread *thread = renderThread()) {
            thread->SetGradient(table);
            thread->RedoColours();
        }
    };

    // clicked fires on user action but not on setChecked, so LoadFromSettings can set the boxes
    // without running these handlers.
    connect(CheckBoxUseIntensityAsColor, &QCheckBox::clicked, this, [this] { CheckBoxUseIntensityAsColorClick(); });
    connect(CheckBoxAutoscaleColor, &QCheckBox::clicked, this, [this] { CheckBoxAutoscaleColorClick(); });
    connect(CheckBoxEnableGrid, &QCheckBox::clicked, this, [this] { CheckBoxEnableGridClick(); });
    connect(CheckBoxDrawAxis, &QCheckBox::clicked, this, [this] { CheckBoxDrawAxisClick(); });
    connect(CheckBoxActivatePointPicking, &QCheckBox::clicked, this, [this] { CheckBoxActivatePointPickingClick(); });
    connect(ButtonResetView, &QPushButton::clicked, this, [this] { ButtonResetViewClick(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(ButtonResetPivot, &QPushButton::clicked, this, [this] { ButtonResetPivotClick(); });
    connect(CheckBoxRotateCamera, &QCheckBox::clicked, this, [this] { CheckBoxRotateCameraClick(); });
    // Unlike clicked, valueChanged also fires when code moves the slider, so LoadFromSettings has
    // to block it.
    connect(TrackBarRotationSpeed, &QSlider::valueChanged, this, [this] { TrackBarRotationSpeedChange(); });
    connect(AutoRotationAxisItems, &QButtonGroup::idClicked, this, [this] { RadioGroupAutoRotationAxisClick(); });
    connect(UpDown3DPointSizeUp, &QToolButton::clicked, this, [this] { UpDown3DPointSizeClick(1); });
    connect(UpDown3DPointSizeDown, &QToolButton::clicked, this, [this] { UpDown3DPointSizeClick(-1); });
    connect(Edit3DPointSize, &QLineEdit::editingFinished, this, [this] { Edit3DPointSizeExit(); });
    connect(EditPointBudget, &QLineEdit::editingFinished, this, [this] { EditPointBudgetExit(); });
}

void Viewer3DTools::LoadFromSettings()
{
    // Without the blocker, setValue would call TrackBarRotationSpeedChange and write the slider's
    // limited value back. A stored speed of 20000 shows as 10000 here while the setting keeps
    // 20000.
    const QSignalBlocker blockSpeed(TrackBarRotationSpeed);
    // Any stored axis other than 1 selects Z, which keeps the button lookup within the two
    // existing ids.
    AutoRotationAxisItems->button(settings.AutoRotAxis == 1 ? 1 : 0)->setChecked(true);
    TrackBarRotationSpeed->setValue(static_cast<int>(settings.AutoRotationSpeed));
    CheckBoxRotateCamera->setChecked(settings.AutoRotation);
    CheckBoxDrawAxis->setChecked(false);
    CheckBoxUseIntensityAsColor->setChecked(settings.UseIntensityAsColor);
    CheckBoxAutoscaleColor->setChecked(settings.AutoscaleColor);
    CheckBoxEnableGrid->setChecked(settings.GridRotation);
    CheckBoxActivatePointPicking->setChecked(settings.PointPicking);
    PanelGradientParent->setVisible(!settings.UseIntensityAsColor && !settings.AutoscaleColor);
    Legend->SetPositions(settings.ScrollBoxStartGradient3D, settings.ScrollBoxEndGradient3D);
    UpdatePointSize();
    UpdatePointBudget();
}

// Returns 0 for mouse buttons, 1 for Rotate, 2 for Move XY and 3 for Move XZ. The group is
// exclusive and starts with button 0 checked, so there is always a selection.
int Viewer3DTools::NavigateMode() const
{
    return Navigate3DItems->checkedId();
}

void Viewer3DTools::SettingChanged()
{
    if (TOpenGLThread *thread = renderThread())
        thread->View().SettingsChanged();
}

// Shows the legend only when both colour modes are off. It reads the check boxes, not the
// settings, so callers must have both boxes in their final state first.
void Viewer3DTools::ColourModeChanged()
{
    PanelGradientParent->setVisible(!CheckBoxUseIntensityAsColor->isChecked() && !CheckBoxAutoscaleColor->isChecked());
    if (TOpenGLThread *thread = renderThread()) {
        thread->RedoColours();
        thread->MakeResize();
    }
}

// Intensity colouring and autoscale exclude each other. setChecked does not trigger the other
// box's click handler, so its setting has to be cleared here too. Switching this mode off leaves
// autoscale untouched.
void Viewer3DTools::CheckBoxUseIntensityAsColorClick()
{
    settings.UseIntensityAsColor = CheckBoxUseIntensityAsColor->isChecked();
    if (settings.UseIntensityAsColor) {
        CheckBoxAutoscaleColor->setChecked(false);
        settings.AutoscaleColor = false;
    }
    ColourModeChanged();
}

// Mirror of the intensity handler: with intensity on, ticking autoscale leaves UseIntensityAsColor
// false and AutoscaleColor true before the single recolouring.
void Viewer3DTools::CheckBoxAutoscaleColorClick()
{
    settings.AutoscaleColor = CheckBoxAutoscaleColor->isChecked();
    if (settings.AutoscaleColor) {
        CheckBoxUseIntensityAsColor->setChecked(false);
        settings.UseIntensityAsColor = false;
    }
    ColourModeChanged();
}

void Viewer3DTools::CheckBoxEnableGridClick()
{
    settings.GridRotation = CheckBoxEnableGrid->isChecked();
    SettingChanged();
}

void Viewer3DTools::CheckBoxDrawAxisClick()
{
    settings.DrawAxisInOpenGL = CheckBoxDrawAxis->isChecked();
    SettingChanged();
}

void Viewer3DTools::CheckBoxActivatePointPickingClick()
{
    settings.PointPicking = CheckBoxActivatePointPicking->isChecked();
    SettingChanged();
}

void Viewer3DTools::ButtonResetViewClick()
{
    // The zeros are what the navigator gets when no SensorTrapezoid hook is set; the test of the
    // hook also prevents calling an empty function.
    double hz = 0, wx = 0;
    const bool connected = SensorTrapezoid && SensorTrapezoid(hz, wx);
    navigator.ResetView(connected, hz, wx);
}

void Viewer3DTools::Button5Click()
{
    navigator.PivotToCentre();
}

void Viewer3DTools::ButtonResetPivotClick()
{
    navigator.ResetPivot();
}

// The state is stored only while a render thread exists. Otherwise the setting keeps its old
// value, and the next LoadFromSettings puts the box back to it.
void Viewer3DTools::CheckBoxRotateCameraClick()
{
    if (renderThread() != nullptr)
        settings.AutoRotation = CheckBoxRotateCamera->isChecked();
    SettingChanged();
}

void Viewer3DTools::TrackBarRotationSpeedChange()
{
    if (renderThread() != nullptr)
        settings.AutoRotationSpeed = TrackBarRotationSpeed->value();
    SettingChanged();
}

// Stores the button id, 0 for Z or 1 for Y, the same coding LoadFromSettings expects.
void Viewer3DTools::RadioGroupAutoRotationAxisClick()
{
    settings.AutoRotAxis = AutoRotationAxisItems->checkedId();
    SettingChanged();
}

// Steps from the last accepted size, not from the text, so typed but uncommitted digits are
// overwritten. At 100 a step of +1 gives 101, which is clamped back to 100.
void Viewer3DTools::UpDown3DPointSizeClick(int step)
{
    upDownPosition = ClampPointSize(upDownPosition + step);
    Edit3DPointSize->setText(QString::asprintf("%i", upDownPosition));
    settings.PointSize = upDownPosition;
    SettingChanged();
}

// Text that is not a number leaves the field, the position and the setting as they were. A typed
// 250 becomes 100 in all three, so the arrows continue from there.
void Viewer3DTools::Edit3DPointSizeExit()
{
    int value = 0;
    if (!platform::TextToIntOrComplain(Edit3DPointSize->text(), value))
        return;
    value = ClampPointSize(value);
    Edit3DPointSize->setText(QString::asprintf("%i", value));
    upDownPosition = value;
    settings.PointSize = upDownPosition;
    SettingChanged();
}

// Limits only the position and the displayed text; a stored size of 0 shows as 1 but is not
// rewritten.
void Viewer3DTools::UpdatePointSize()
{
    upDownPosition = ClampPointSize(settings.PointSize);
    Edit3DPointSize->setText(QString::asprintf("%i", upDownPosition));
}

void Viewer3DTools::EditPointBudgetExit()
{
    int value = 0;
    if (platform::TextToIntOrComplain(EditPointBudget->text(), value)) {
        settings.PointBudget = ClampPointBudget(value);
        SettingChanged();
    }
    // Runs after failure as well as success, so rejected text is replaced by the stored budget and
    // an accepted value appears as clamped.
    UpdatePointBudget();
}

void Viewer3DTools::UpdatePointBudget()
{
    EditPointBudget->setText(QString::number(ClampPointBudget(settings.PointBudget)));
}

bool Viewer3DTools::eventFilter(QObject *watched, QEvent *event)
{
    // Checking the event type first is what makes the cast to QKeyEvent valid.
    if ((watched == Edit3DPointSize || watched == EditPointBudget) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == Edit3DPointSize)
                Edit3DPointSizeExit();
            else
                EditPointBudgetExit();
            // Consuming the key keeps it from the line edit, whose editingFinished would otherwise
            // run the same handler a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

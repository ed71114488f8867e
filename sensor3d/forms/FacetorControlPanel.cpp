/*
 * Builds the operator's panel for the sensor and connects its controls to the device, the settings
 * model and the stored program settings, which it reaches through links. SetLinks therefore comes
 * first, and FillSensor3DControls follows once the device can be read. An input changes the model,
 * UpdateFacetorSettings sends the model to the sensor, and the fields are then refilled from the
 * model. Scanning works differently: a click hands the button's tag to the device, which answers
 * through OnScanButtonsChanged with new captions, enabled states and tags.
 */
#include "sensor3d/forms/FacetorControlPanel.h"

#include "platform/ui/UserDialogs.h"
#include "sensor3d/FacetorCommandSink.h"
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/Sensor3DSettings.h"
#include "sensor3d/forms/SurfacePictures.h"
#include "sensor3d/settings/FacetorSettings.h"
#include "sensor3d/settings/InputRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sensor3d
{

namespace
{
// Both name tables are indexed by surface choice, so their order must follow
// settings::SurfaceChoiceFor; a swapped entry would give a widget the name of another choice.
const char *const SurfaceButtonNames[FacetorControlPanel::SurfaceChoices] = {
    "RadioButtonSurfaceType0",      "RadioButtonSurfaceType1",     "RadioButtonSurfaceType2",
    "RadioButtonLoadDefaultValues", "RadioButtonLoadUserSettings", "RadioButtonFastMode"};
const char *const SurfaceImageNames[FacetorControlPanel::SurfaceChoices] = {
    "ImageObj0", "ImageObj1", "ImageObj2", "ImageLoadDefaultValues", "ImageLoadUserSettings", "ImageFastMode"};

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Caption and tag change together because the next click passes the tag back to the device: it has
// to stand for the action the operator reads on the button.
void ApplyButton(QPushButton *button, int &tag, const sensor3d::scan::ButtonState &state)
{
    button->setText(Q(state.Caption));
    button->setEnabled(state.Enabled);
    tag = state.Tag;
}
} // namespace

FacetorControlPanel::FacetorControlPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName("FacetorControlPanel");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(BuildProcessing());
    layout->addWidget(BuildAcquisition());
    layout->addWidget(BuildInfo());
    GroupBoxFacetorInfo->hide();
}

// The device and the settings dialog may outlive the panel (or go first at exit): their callbacks
// hold a guarded pointer and never touch either side after it is gone.
FacetorControlPanel::~FacetorControlPanel() = default;

QWidget *FacetorControlPanel::BuildProcessing()
{
    // Created without a parent; the constructor's layout makes it a child of the panel, which then
    // deletes it.
    GroupBoxProcessing = new QGroupBox("Processing settings");
    GroupBoxProcessing->setObjectName("GroupBoxProcessing");
    auto *layout = new QVBoxLayout(GroupBoxProcessing);
    layout->setSpacing(3);

    auto *values = new QGridLayout;
    ComboBoxSelectFacetorMode = new QComboBox;
    ComboBoxSelectFacetorMode->setObjectName("ComboBoxSelectFacetorMode");
    EditShutterTime = new QLineEdit;
    EditShutterTime->setObjectName("EditShutterTime");
    EditGain = new QLineEdit;
    EditGain->setObjectName("EditGain");
    values->addWidget(new QLabel("Mode"), 0, 0);
    values->addWidget(ComboBoxSelectFacetorMode, 0, 1, 1, 2);
    values->addWidget(new QLabel("Exposure time"), 1, 0);
    values->addWidget(EditShutterTime, 1, 1);
    values->addWidget(new QLabel(QString::fromUtf8("µs")), 1, 2);
    values->addWidget(new QLabel("Gain"), 2, 0);
    values->addWidget(EditGain, 2, 1);
    values->setColumnStretch(1, 1);
    layout->addLayout(values);

    GroupBoxObjectProperties = new QGroupBox("Object properties");
    GroupBoxObjectProperties->setObjectName("GroupBoxObjectProperties");
    auto *choices = new QGridLayout(GroupBoxObjectProperties);
    choices->setContentsMargins(4, 2, 4, 2);
    choices->setSpacing(2);
    for (int index = 0; index < SurfaceChoices; ++index) {
        const settings::SurfaceChoice choice = settings::SurfaceChoiceFor(index);
        auto *image = new QLabel;
        image->setObjectName(SurfaceImageNames[index]);
        image->setPixmap(SurfacePicture(index));
        image->setCursor(Qt::PointingHandCursor);
        // A label has no click signal, so eventFilter turns a mouse release on the picture into a
        // choice.
        image->installEventFilter(this);
        auto *button = new QRadioButton(choice.Caption);
        button->setObjectName(SurfaceButtonNames[index]);
        SurfaceImages[index] = image;
        SurfaceButtons[index] = button;
        // Two choices a row: the captions fit the left panel's width.
        const int column = index % 2;
        // The integer division leaves two grid rows for a pair of choices: index 3 gives column 1
        // and row 2, with its picture in row 2 and its button in row 3.
        const int row = index / 2 * 2;
        choices->addWidget(image, row, column, Qt::AlignHCenter);
        choices->addWidget(button, row + 1, column, Qt::AlignHCenter);
        // setChecked does not emit pressed, so code that sets a check mark has to call
        // SurfaceChoiceMouseDown itself. In return, pressing the choice already in force applies
        // it again.
        connect(button, &QRadioButton::pressed, this, [this, index] { SurfaceChoiceMouseDown(index); });
    }
    layout->addWidget(GroupBoxObjectProperties);

    ButtonAdminSettings = new QPushButton("Advanced settings (Admin)");
    ButtonAdminSettings->setObjectName("ButtonAdminSettings");
    ButtonAdminSettings->setEnabled(false); // locked until the administrator password is given
    ButtonEnabledAdminSettings = new QPushButton("Enable admin settings...");
    ButtonEnabledAdminSettings->setObjectName("ButtonEnabledAdminSettings");
    layout->addWidget(ButtonAdminSettings);
    layout->addWidget(ButtonEnabledAdminSettings);

    // editingFinished comes on Enter as well as on leaving the field, so a value can pass through
    // the check without having been changed.
    connect(EditShutterTime, &QLineEdit::editingFinished, this, [this] { EditShutterTimeExit(); });
    connect(EditGain, &QLineEdit::editingFinished, this, [this] { EditGainExit(); });
    // Only the operator's choices: filling the list and showing the sensor's mode select quietly.
    connect(ComboBoxSelectFacetorMode, &QComboBox::activated, this,
            [this](int index) { ComboBoxSelectFacetorModeChange(index); });
    connect(ButtonAdminSettings, &QPushButton::clicked, this, [this] { ButtonAdminSettingsClick(); });
    connect(ButtonEnabledAdminSettings, &QPushButton::clicked, this, [this] { ButtonEnabledAdminSettingsClick(); });
    return GroupBoxProcessing;
}

QWidget *FacetorControlPanel::BuildAcquisition()
{
    GroupBoxAcquisition = new QGroupBox("Acquisition");
    GroupBoxAcquisition->setObjectName("GroupBoxAcquisition");
    auto *layout = new QVBoxLayout(GroupBoxAcquisition);
    layout->setSpacing(3);
    // The first captions come from the same source as the later button states, so the idle texts
    // are kept in one place.
    const sensor3d::scan::ScanButtons idle = sensor3d::scan::ButtonsIdle();
    ButtonScanPointCloud = new QPushButton(Q(idle.Scan.Caption));
    ButtonScanPointCloud->setObjectName("ButtonScanPointCloud");
    ButtonShowLivePicture = new QPushButton(Q(idle.Live.Caption));
    ButtonShowLivePicture->setObjectName("ButtonShowLivePicture");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonScanPointCloud, 1);
    buttons->addWidget(ButtonShowLivePicture, 1);
    layout->addLayout(buttons);

    EditShape3DTimeOut = new QLineEdit("1000");
    EditShape3DTimeOut->setObjectName("EditShape3DTimeOut");
    CheckBoxScanInfinite = new QCheckBox("Scan infinite");
    CheckBoxScanInfinite->setObjectName("CheckBoxScanInfinite");
    auto *pause = new QHBoxLayout;
    pause->addWidget(new QLabel("Time out"));
    pause->addWidget(EditShape3DTimeOut, 1);
    pause->addWidget(new QLabel("ms"));
    pause->addSpacing(8);
    pause->addWidget(CheckBoxScanInfinite);
    layout->addLayout(pause);

    connect(ButtonScanPointCloud, &QPushButton::clicked, this, [this] { ButtonScanPointCloudClick(); });
    connect(ButtonShowLivePicture, &QPushButton::clicked, this, [this] { ButtonShowLivePictureClick(); });
    connect(EditShape3DTimeOut, &QLineEdit::editingFinished, this, [this] { EditShape3DTimeOutExit(); });
    return GroupBoxAcquisition;
}

QWidget *FacetorControlPanel::BuildInfo()
{
    GroupBoxFacetorInfo = new QGroupBox("Facetor info:");
    GroupBoxFacetorInfo->setObjectName("GroupBoxFacetorInfo");
    auto *layout = new QGridLayout(GroupBoxFacetorInfo);
    LabelFps = new QLabel("0");
    LabelFps->setObjectName("LabelFps");
    LabelProcessDuration = new QLabel("0");
    LabelProcessDuration->setObjectName("LabelProcessDuration");
    layout->addWidget(new QLabel("Facetor FPS:"), 0, 0);
    layout->addWidget(LabelFps, 0, 1);
    layout->addWidget(new QLabel("Scan duration:"), 1, 0);
    layout->addWidget(LabelProcessDuration, 1, 1);
    layout->setColumnStretch(1, 1);
    return GroupBoxFacetorInfo;
}

// Keeps the links without owning what they point to, and replaces the device's earlier button
// callback. The model's callback is not set here but in InstallSettingsSink.
void FacetorControlPanel::SetLinks(Links newLinks)
{
    links = std::move(newLinks);
    if (links.Device != nullptr)
        links.Device->OnScanButtonsChanged = [panel = QPointer(this)](const sensor3d::scan::ScanButtons &state) {
            if (!panel.isNull())
                panel->ShowScanButtons(state);
        };
}

// A left release on an enabled picture is consumed as a choice; other events go on to the base
// class. Since isEnabled also reflects the parents, a disabled group blocks its pictures too.
bool FacetorControlPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (int index = 0; index < SurfaceChoices; ++index)
            if (watched == SurfaceImages[index] && SurfaceImages[index]->isEnabled()) {
                SurfaceImageClick(index);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Settings

void FacetorControlPanel::InstallSettingsSink()
{
    // Lets a change announced by the model, such as Save in the settings dialog, be sent to the
    // sensor. Assigning replaces the previous handler, so installing it repeatedly still leaves
    // one.
    if (links.Model != nullptr)
        links.Model->OnSettingsChanged = [panel = QPointer(this)] {
            if (!panel.isNull())
                panel->UpdateFacetorSettings();
        };
}

// Fills the controls from the device and puts the stored mode and surface choice into force. The
// mode comes first, then the descriptor and the model, then the surface choice, which may bring a
// mode of its own.
void FacetorControlPanel::FillSensor3DControls()
{
    if (!Ready())
        return;
    sensor3d::FacetorDevice &device = *links.Device;
    Sensor3DSettings &stored = *links.Settings;
    ComboBoxSelectFacetorMode->clear();
    const int count = device.GetMaxSetStackAcquisitionMode();
    for (const std::string &item : settings::ModeComboItems(count, device.StackModeMaxExposure, device.StackModeImages,
                                                            platform::SystemDecimalPoint()))
        ComboBoxSelectFacetorMode->addItem(Q(item));
    const int mode = settings::SelectModeIndex(stored.LastIndexOfFacetorModeForComboBox, count);
    SelectMode(mode);
    // With no mode to select, the stored index stays for a later sensor that has one.
    if (mode >= 0)
        stored.LastIndexOfFacetorModeForComboBox = mode;
    // The selector counts from 0 and the sensor from 1: index 2 requests mode 3, and -1, no
    // selection, requests mode 1.
    device.SetStackAcquisitionMode(std::max(mode, 0) + 1);
    // Read after the mode is set, so the model is filled with what the sensor reports in that
    // mode.
    device.ReadXMLFile();
    links.Model->FillInTheSettingVector(device);

    // The stored number is not used as an array index itself; the Index of the choice returned for
    // it is.
    const int choice = settings::SurfaceChoiceFor(stored.LastIndexOfSurfaceSettings).Index;
    SurfaceButtons[choice]->setChecked(true);
    // Checking the button does not apply the choice, so it is applied here.
    SurfaceChoiceMouseDown(choice);

    EditShutterTime->setText(Q(links.Model->GetFacetorValueByID("EXPOSURE_TIME")));
    EditGain->setText(Q(links.Model->GetFacetorValueByID("GAIN")));
    // The surface choice may have replaced the mode selected above, so the selector is set again
    // from the model.
    SelectMode(links.Model->ModeIndexFromSettings());
    GroupBoxFacetorInfo->show();
}

// The one place where the whole model is sent to the sensor. The fields are refilled from the
// model afterwards, so they show adjusted values rather than the typed ones. Neither setText nor
// setCurrentIndex triggers the signals connected in BuildProcessing, so this does not call itself
// again.
void FacetorControlPanel::UpdateFacetorSettings()
{
    if (!Ready())
        return;
    sensor3d::FacetorCommandSink sink(*links.Device);
    links.Model->UpdateFacetorSettings(sink);
    EditShutterTime->setText(Q(links.Model->GetFacetorValueByID("EXPOSURE_TIME")));
    EditGain->setText(Q(links.Model->GetFacetorValueByID("GAIN")));
    SelectMode(links.Model->ModeIndexFromSettings());
}

// Replaces the model's values with the named preset and sends them, so edits held in the model
// before the call are gone.
void FacetorControlPanel::LoadFacetorPreset(const std::string &name)
{
    if (!Ready())
        return;
    links.Model->LoadSettingsFromResource(name);
    InstallSettingsSink();
    UpdateFacetorSettings();
}

int FacetorControlPanel::ModeIndex() const
{
    // An empty selector reports -1, which becomes 0, so callers can add 1 and get a mode number
    // starting at 1.
    return std::max(ComboBoxSelectFacetorMode->currentIndex(), 0);
}

void FacetorControlPanel::SelectMode(int index)
{
    // A mode the selector does not list leaves the selection as it is.
    if (index >= 0 && index < ComboBoxSelectFacetorMode->count())
        ComboBoxSelectFacetorMode->setCurrentIndex(index);
}

// Checks the typed text against the limits the model holds for the id, then stores and sends the
// result. An id the model does not know ends the call without a message. The text that goes into
// the model is result.value, and UpdateFacetorSettings writes the model's value back into the
// field.
void FacetorControlPanel::ClampAndSend(QLineEdit *edit, const char *id)
{
    if (!Ready())
        return;
    std::string min, max, current;
    if (!links.Model->GetMinMaxCurrentValueByID(id, min, max, current))
        return;
    const settings::EditResult result = settings::ClampEditInteger(edit->text().trimmed().toStdString(), min, max);
    if (!result.ok) {
        platform::ShowError(Q(result.error));
        edit->setText(Q(current)); // the sensor keeps its value: the edit shows it again
        return;
    }
    links.Model->ChangeFacetorSettingByID(id, result.value);
    UpdateFacetorSettings();
}

void FacetorControlPanel::EditShutterTimeExit()
{
    ClampAndSend(EditShutterTime, "EXPOSURE_TIME");
}

void FacetorControlPanel::EditGainExit()
{
    ClampAndSend(EditGain, "GAIN");
}

// Index 0 is stored in the program settings as 0 but goes to the model as "1". The model is sent
// while it still holds the previous exposure and gain; then the mode is set on the device and its
// descriptor reread. The model is refilled from that, so the two fields finally show the values
// the sensor reports for the new mode.
void FacetorControlPanel::ComboBoxSelectFacetorModeChange(int index)
{
    if (!Ready() || index < 0)
        return;
    links.Settings->LastIndexOfFacetorModeForComboBox = index;
    links.Model->ChangeFacetorSettingByID("STACK_ACQ_MODE", std::to_string(index + 1));
    UpdateFacetorSettings();
    links.Device->SetStackAcquisitionMode(index + 1);
    links.Device->ReadXMLFile();
    links.Model->FillInTheSettingVector(*links.Device);
    EditShutterTime->setText(Q(links.Model->GetFacetorValueByID("EXPOSURE_TIME")));
    EditGain->setText(Q(links.Model->GetFacetorValueByID("GAIN")));
}

// Applies a surface choice from one of three sources: a built-in preset, the sensor's own defaults
// or the operator's parameter file. The choice is stored just after a user file has proved
// loadable, so a failed load leaves the stored index untouched.
void FacetorControlPanel::SurfaceChoiceMouseDown(int index)
{
    if (!Ready())
        return;
    const settings::SurfaceChoice choice = settings::SurfaceChoiceFor(index);
    // This condition does the loading: when UserFileLoads returns true, the model already holds
    // the file's values.
    if (choice.Source == settings::SurfaceSource::UserFile && !UserFileLoads()) {
        // The choice in force stays, on screen and in the settings.
        SurfaceButtons[settings::SurfaceChoiceFor(links.Settings->LastIndexOfSurfaceSettings).Index]->setChecked(true);
        return;
    }
    links.Settings->LastIndexOfSurfaceSettings = choice.Index;
    sensor3d::FacetorDevice &device = *links.Device;
    switch (choice.Source) {
    case settings::SurfaceSource::Preset:
        LoadFacetorPreset(choice.Resource);
        UpdateFacetorSettings();
        // UpdateFacetorSettings has just shown the preset's mode: that mode goes to the sensor.
        device.SetStackAcquisitionMode(ModeIndex() + 1);
        break;
    case settings::SurfaceSource::SensorDefaults: {
        sensor3d::FacetorCommandSink sink(device);
        // Here the data runs the other way than for a preset: the sensor changes first, and the
        // model is then filled from it. Sending the old model before rereading would overwrite the
        // defaults just activated.
        settings::FacetorSettings::ActivateDefaultSettings(sink);
        device.ReadXMLFile();
        links.Model->FillInTheSettingVector(device);
        UpdateFacetorSettings();
        // UpdateFacetorSettings has moved the selector to the mode of the defaults, so ModeIndex
        // is read after it.
        device.SetStackAcquisitionMode(ModeIndex() + 1);
        break;
    }
    // The values were loaded by the check at the top, so what remains is to send them.
    case settings::SurfaceSource::UserFile:
        InstallSettingsSink();
        UpdateFacetorSettings();
        break;
    }
}

// Reports its failures itself, so the caller shows no further message. An empty file name gets its
// own text, which tells the operator where to choose a file.
bool FacetorControlPanel::UserFileLoads()
{
    const std::string &file = links.Settings->FacetorUserSettingFileName;
    if (file.empty()) {
        platform::ShowError("No user parameter file is chosen. Choose one with \"Load\" in \"Facetor control\" "
                            "(\"Advanced settings (Admin)\").");
        return false;
    }
    const settings::FileResult result = links.Model->LoadFacetorSettingsFromFile(file);
    if (!result.ok) {
        platform::ShowError(Q("The user parameter file " + file + " cannot be used: " + result.error));
        return false;
    }
    return true;
}

void FacetorControlPanel::SurfaceImageClick(int index)
{
    const int row = settings::SurfaceChoiceFor(index).Index;
    SurfaceButtons[row]->setChecked(true);
    // setChecked moves the mark without emitting pressed, so the choice has to be applied
    // separately.
    SurfaceChoiceMouseDown(row);
}

void FacetorControlPanel::ButtonAdminSettingsClick()
{
    // Installed before the dialog runs, so that a Save inside it already reaches the sensor.
    InstallSettingsSink();
    if (!links.RunAdvancedSettings || !links.RunAdvancedSettings())
        return;
    // A confirmed dialog leaves its values in the model; they are sent and shown first. The two
    // exit handlers then read those fresh texts and check them against the limits. In the reverse
    // order they would put the old field contents back into the model.
    UpdateFacetorSettings();
    EditShutterTimeExit();
    EditGainExit();
}

// Switches between locked (0) and unlocked (1). Going from 0 to 1 needs AskPassword to return
// true; a refusal, or no AskPassword at all, sets the tag back to 0. Going from 1 to 0 locks
// without asking.
void FacetorControlPanel::ButtonEnabledAdminSettingsClick()
{
    AdminTag = AdminTag == 0 ? 1 : 0;
    if (AdminTag == 0) {
        ButtonAdminSettings->setEnabled(false);
    } else if (links.AskPassword && links.AskPassword()) {
        ButtonAdminSettings->setEnabled(true);
    } else {
        AdminTag = 0;
    }
    ButtonEnabledAdminSettings->setText(AdminTag == 1 ? "Disable admin settings" : "Enable admin settings...");
}

// ---------------------------------------------------------------------------------------------
// Acquisition

void FacetorControlPanel::ButtonScanPointCloudClick()
{
    if (links.Device == nullptr)
        return;
    int pause = 0;
    // The time-out is read just for tag 0. With another tag a text that is no number cannot block
    // the click, and the device gets a pause of 0.
    if (ScanTag == 0 && !platform::TextToIntOrComplain(EditShape3DTimeOut->text(), pause))
        return;
    links.Device->ButtonScanPointCloudClick(ScanTag, pause, ModeIndex(), CheckBoxScanInfinite->isChecked());
}

void FacetorControlPanel::ButtonShowLivePictureClick()
{
    if (links.Device != nullptr)
        links.Device->ButtonShowLivePictureClick(LiveTag, CheckBoxScanInfinite->isChecked());
}

// Hands the new pause to the device when the field is left, without waiting for a click on the
// scan button. A text that is no number leaves the device's pause as it was.
void FacetorControlPanel::EditShape3DTimeOutExit()
{
    int pause = 0;
    if (links.Device != nullptr && platform::TextToIntOrComplain(EditShape3DTimeOut->text(), pause))
        links.Device->ScanPause = pause;
}

// Called by the device through the callback from SetLinks. Both buttons are set from one state, so
// they do not show a mix of old and new.
void FacetorControlPanel::ShowScanButtons(const sensor3d::scan::ScanButtons &state)
{
    ApplyButton(ButtonScanPointCloud, ScanTag, state.Scan);
    ApplyButton(ButtonShowLivePicture, LiveTag, state.Live);
}

bool FacetorControlPanel::AcquisitionIdle() const
{
    // The buttons' own state: the whole group is disabled while the sensor is closed.
    return !ButtonScanPointCloud->testAttribute(Qt::WA_Disabled) &&
           !ButtonShowLivePicture->testAttribute(Qt::WA_Disabled);
}

// The device decides whether there are figures to show; if not, the labels keep their last texts.
void FacetorControlPanel::UpdateScanFigures(bool sensor3dIsSource, int storedPoints)
{
    if (links.Device == nullptr || !links.Device->ShowScanFigures(sensor3dIsSource, storedPoints))
        return;
    LabelFps->setText(Q(links.Device->FpsText()));
    LabelProcessDuration->setText(Q(links.Device->ScanDurationText()));
}

} // namespace sensor3d

/*
 * Runs the profile sensor settings dialog: it loads the controls from the settings and the driver
 * on show, and passes the operator's changes back to both. While the dialog is visible, a 100 ms
 * timer copies the driver's state into the controls, and a low-priority thread has the two
 * pictures drawn on the UI thread. TakeProfile fills the point buffers that the drawing reads,
 * both under profileLock. Programmatic changes to check boxes and radio groups do not run their
 * click handlers, while those to the scroll bars do, and much of the order in the code depends on
 * this.
 */
#include "profile_sensor/settings/forms/ScannerSettings.h"

#include "platform/Thread.h"
#include "platform/Tick.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/ProfileSensorSettings.h"
#include "profile_sensor/settings/forms/ResetSensorProgress.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <functional>

using namespace sensorsettings;

// A titled group of radio buttons with an item index, like the form's radio groups.
class RadioGroup : public QGroupBox
{
public:
    // The ids are the item positions, so ItemIndex and SetItemIndex can use them directly.
    // idClicked fires on a click but not on setChecked, which is what keeps SetItemIndex silent.
    RadioGroup(const QString &title, const QStringList &items, QWidget *parent) : QGroupBox(title, parent)
    {
        auto *layout = new QVBoxLayout(this);
        for (int i = 0; i < items.size(); ++i) {
            auto *button = new QRadioButton(items[i], this);
            group.addButton(button, i);
            layout->addWidget(button);
        }
        QObject::connect(&group, &QButtonGroup::idClicked, [this](int) {
            if (OnClick)
                OnClick();
        });
    }
    // Gives -1 when no button is checked.
    int ItemIndex() const { return group.checkedId(); }
    // Sets the index without running OnClick: only the operator's choice talks to the sensor.
    void SetItemIndex(int index)
    {
        // An index without a button leaves the current choice as it is.
        if (QAbstractButton *button = group.button(index))
            button->setChecked(true);
    }
    QAbstractButton *Item(int index) const { return group.button(index); }
    std::function<void()> OnClick;

private:
    QButtonGroup group;
};

// Paces the two pictures of the open dialog: both are drawn on the UI thread, then a 30 ms pause.
class CScannerSettingsDrawingThread : public platform::CThread
{
public:
    explicit CScannerSettingsDrawingThread(TDlgScannerSettings &settingsDialog) : dialog(settingsDialog) {}

protected:
    // Both drawing calls go through Synchronize because they touch widgets.
    void Execute() override
    {
        while (!Terminated()) {
            Synchronize([this] { dialog.DrawLinearView(); });
            Synchronize([this] { dialog.DrawMatrixView(); });
            // The pause is cut into 5 ms steps so that StopDrawing, which waits for this thread,
            // is not held up for the full 30 ms.
            for (int waited = 0; waited < 30 && !Terminated(); waited += 5)
                platform::SleepMs(5);
        }
    }

private:
    TDlgScannerSettings &dialog;
};

namespace
{
QLabel *LegendImage(QWidget *parent)
{
    auto *image = new QLabel(parent);
    image->setFixedSize(17, 17);
    return image;
}

void FillLegend(QLabel *image, std::uint32_t rgb)
{
    QPixmap pixmap(17, 17);
    // fromRgb ignores the alpha byte, so the 0xRRGGBB constants come out opaque.
    pixmap.fill(QColor::fromRgb(rgb));
    image->setPixmap(pixmap);
}

QString IntText(int value)
{
    return QString::asprintf("%i", value);
}
} // namespace

// Keeps references to the sensor and the settings, so both must outlive the dialog. The controls
// get placeholder texts here, and showEvent loads the real values.
TDlgScannerSettings::TDlgScannerSettings(CDaxGLScanner &sensor, ProfileSensorSettings &sensorSettings, QWidget *parent)
    : QDialog(parent), scanner(sensor), settings(sensorSettings)
{
    setObjectName("DlgScannerSettings");
    setWindowTitle("Profile sensor settings");
    BuildControls();
}

// The drawing thread holds a reference to this dialog, so it has to end before the members are
// destroyed.
TDlgScannerSettings::~TDlgScannerSettings()
{
    StopDrawing();
}

// Creates the controls first and connects the signals last, so the initial texts and ranges reach
// no handler and nothing is sent to the sensor while the dialog is being built.
void TDlgScannerSettings::BuildControls()
{
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    top->addLayout(left);

    auto *exposure = new QGroupBox("Exposure time", this);
    auto *exposureGrid = new QGridLayout(exposure);
    ScrollBarShutter0 = new QScrollBar(Qt::Horizontal, exposure);
    // The full range is a starting point; ScrollBarShutter0Change and the "Set" button bring the
    // maximum to what the profile rate allows.
    ScrollBarShutter0->setRange(0, MaxExposure);
    ScrollBarShutter0->setPageStep(0);
    EditShutter0 = new QLineEdit("0", exposure);
    ScrollBarShutter2 = new QScrollBar(Qt::Horizontal, exposure);
    ScrollBarShutter2->setRange(0, MaxExposure);
    ScrollBarShutter2->setPageStep(0);
    EditShutter2 = new QLineEdit("0", exposure);
    // Disabled because this field merely displays the position of ScrollBarShutter2.
    EditShutter2->setEnabled(false);
    for (QLineEdit *edit : {EditShutter0, EditShutter2})
        edit->setFixedWidth(60);
    exposureGrid->addWidget(ScrollBarShutter0, 0, 0);
    exposureGrid->addWidget(EditShutter0, 0, 1);
    exposureGrid->addWidget(new QLabel("µs.", exposure), 0, 2);
    exposureGrid->addWidget(ScrollBarShutter2, 1, 0);
    exposureGrid->addWidget(EditShutter2, 1, 1);
    exposureGrid->addWidget(new QLabel("µs.", exposure), 1, 2);
    exposureGrid->setColumnMinimumWidth(0, 260);
    left->addWidget(exposure);

    auto *roi = new QGroupBox("ROI / Profile", this);
    auto *roiGrid = new QGridLayout(roi);
    EditStartZScanner0 = new QLineEdit("0", roi);
    EditAmountOfLinesScanner0 = new QLineEdit("2048", roi);
    EditScannerFrequency = new QLineEdit("179", roi);
    PanelGetFrameRate = new QLabel("0", roi);
    PanelGetFrameRate->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelGetFrameRate->setAlignment(Qt::AlignCenter);
    PanelGetFrameRate->setFixedHeight(26);
    ButtonSetMatrixSettingsForAllScanners0 = new QPushButton("Set", roi);
    ButtonHelp0 = new QPushButton("ROI Info", roi);
    roiGrid->addWidget(new QLabel("Offset Z", roi), 0, 0);
    roiGrid->addWidget(EditStartZScanner0, 0, 1);
    roiGrid->addWidget(new QLabel("Height Z", roi), 1, 0);
    roiGrid->addWidget(EditAmountOfLinesScanner0, 1, 1);
    roiGrid->addWidget(new QLabel("Profile rate(Hz)", roi), 2, 0);
    roiGrid->addWidget(EditScannerFrequency, 2, 1);
    roiGrid->addWidget(new QLabel("Max profile rate", roi), 3, 0);
    roiGrid->addWidget(PanelGetFrameRate, 3, 1);
    roiGrid->addWidget(ButtonSetMatrixSettingsForAllScanners0, 0, 2);
    roiGrid->addWidget(ButtonHelp0, 1, 2);

    auto *middle = new QHBoxLayout;
    middle->addWidget(roi);
    auto *radios = new QVBoxLayout;
    RadioGroupPeakSearchMethod = new RadioGroup("Signal selection", {"Top", "Strong", "Width", "Bottom"}, this);
    RadioGroupTypeOfPeak = new RadioGroup("Signal enable", {"Signal 1", "Signal 1+2"}, this);
    radios->addWidget(RadioGroupPeakSearchMethod);
    radios->addWidget(RadioGroupTypeOfPeak);
    middle->addLayout(radios);
    left->addLayout(middle);

    auto *command = new QHBoxLayout;
    EditCommand = new QLineEdit(this);
    ButtonSendCommand = new QPushButton("Send", this);
    command->addWidget(new QLabel("Send command", this));
    command->addWidget(EditCommand);
    command->addWidget(ButtonSendCommand);
    left->addLayout(command);

    ImageScanner0 = new PaintBox(this);
    ImageScanner0->setFixedSize(460, 300);
    left->addWidget(ImageScanner0);
    auto *legend = new QHBoxLayout;
    ImageWhite = LegendImage(this);
    ImageYellow = LegendImage(this);
    ImageRed = LegendImage(this);
    ImageOrange = LegendImage(this);
    ImageBlue = LegendImage(this);
    const std::pair<QLabel *, const char *> legendItems[] = {{ImageWhite, "Signal 1"},
                                                             {ImageYellow, "Signal 1 strength"},
                                                             {ImageRed, "Signal 2"},
                                                             {ImageOrange, "Signal 2 strength"},
                                                             {ImageBlue, "Offset Z/Height Z"}};
    for (const auto &[image, text] : legendItems) {
        legend->addWidget(image);
        legend->addWidget(new QLabel(text, this));
    }
    legend->addStretch();
    left->addLayout(legend);

    auto *buttons = new QHBoxLayout;
    ButtonLaserOnOff0 = new QPushButton("Laser off", this);
    Button3 = new QPushButton("Reset sensor settings", this);
    Button1 = new QPushButton("Close", this);
    buttons->addWidget(ButtonLaserOnOff0);
    buttons->addWidget(Button3);
    buttons->addStretch();
    buttons->addWidget(Button1);
    left->addLayout(buttons);

    GroupBoxAdminOptions = new QGroupBox("Statistic:", this);
    auto *admin = new QGridLayout(GroupBoxAdminOptions);
    LabelAmountOfPointsInROI = new QLabel("0", GroupBoxAdminOptions);
    LabelAverageOfIntensity = new QLabel("0", GroupBoxAdminOptions);
    LabelWidthAverage = new QLabel("0", GroupBoxAdminOptions);
    LabelPercentOfGoodPoints = new QLabel("0", GroupBoxAdminOptions);
    const std::pair<const char *, QLabel *> statistics[] = {
        {"Amount of points in ROI:", LabelAmountOfPointsInROI},
        {"Average of intensity in ROI:", LabelAverageOfIntensity},
        {"Average of width in ROI:", LabelWidthAverage},
        {"Percent of good points in ROI:", LabelPercentOfGoodPoints}};
    // One running row number places everything in this grid, so a new line can be inserted without
    // renumbering the rest.
    int row = 0;
    for (const auto &[text, label] : statistics) {
        admin->addWidget(new QLabel(text, GroupBoxAdminOptions), row, 0);
        admin->addWidget(label, row++, 1);
    }
    CheckBoxAutoCalcShutter = new QCheckBox("Automaticaly control shutter and laser", GroupBoxAdminOptions);
    CheckBoxActivateHDR = new QCheckBox("Activate HDR", GroupBoxAdminOptions);
    CheckBoxAnalyseOnlyFirstPeakForHDR = new QCheckBox("Use first peak only in HDR mode", GroupBoxAdminOptions);
    for (QCheckBox *box : {CheckBoxAutoCalcShutter, CheckBoxActivateHDR, CheckBoxAnalyseOnlyFirstPeakForHDR})
        admin->addWidget(box, row++, 0, 1, 2);
    EditMaxPossibleShutterTime = new QLineEdit("0", GroupBoxAdminOptions);
    Button2 = new QPushButton("Set", GroupBoxAdminOptions);
    auto *maxShutter = new QHBoxLayout;
    maxShutter->addWidget(new QLabel("Max possible shutter time", GroupBoxAdminOptions));
    maxShutter->addWidget(EditMaxPossibleShutterTime);
    maxShutter->addWidget(Button2);
    admin->addLayout(maxShutter, row++, 0, 1, 2);
    ButtonResetROI = new QPushButton("Reset search ROI", GroupBoxAdminOptions);
    admin->addWidget(ButtonResetROI, row++, 0, 1, 2);
    ImgNotLinear = new PaintBox(GroupBoxAdminOptions);
    ImgNotLinear->setFixedSize(300, 300);
    admin->addWidget(ImgNotLinear, row++, 0, 1, 2);
    // row now names the empty row after the last control, which takes up the spare height and
    // keeps the controls together at the top.
    admin->setRowStretch(row, 1);
    top->addWidget(GroupBoxAdminOptions);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);

    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(ScrollBarShutter0, &QScrollBar::valueChanged, this, &TDlgScannerSettings::ScrollBarShutter0Change);
    // textEdited fires for typing but not for setText, so the text ScrollBarShutter0Change writes
    // does not come back as an edit.
    connect(EditShutter0, &QLineEdit::textEdited, this, &TDlgScannerSettings::EditShutter0Change);
    connect(EditShutter0, &QLineEdit::editingFinished, this, &TDlgScannerSettings::EditShutter0Exit);
    connect(ScrollBarShutter2, &QScrollBar::valueChanged, this, &TDlgScannerSettings::ScrollBarShutter2Change);
    // The boxes use clicked, which setChecked does not emit. Code that changes a box must
    // therefore run its handler itself, as SetCheckedAsIfClicked does.
    connect(CheckBoxActivateHDR, &QCheckBox::clicked, this, &TDlgScannerSettings::CheckBoxActivateHDRClick);
    connect(CheckBoxAutoCalcShutter, &QCheckBox::clicked, this, &TDlgScannerSettings::CheckBoxAutoCalcShutterClick);
    connect(CheckBoxAnalyseOnlyFirstPeakForHDR, &QCheckBox::clicked, this,
            &TDlgScannerSettings::CheckBoxAnalyseOnlyFirstPeakForHDRClick);
    connect(Button2, &QPushButton::clicked, this, &TDlgScannerSettings::Button2Click);
    RadioGroupPeakSearchMethod->OnClick = [this] { RadioGroupPeakSearchMethodClick(); };
    RadioGroupTypeOfPeak->OnClick = [this] { RadioGroupTypeOfPeakClick(); };
    connect(ButtonLaserOnOff0, &QPushButton::clicked, this, &TDlgScannerSettings::ButtonLaserOnOff0Click);
    connect(ButtonSendCommand, &QPushButton::clicked, this, &TDlgScannerSettings::ButtonSendCommandClick);
    connect(ButtonSetMatrixSettingsForAllScanners0, &QPushButton::clicked, this,
            &TDlgScannerSettings::ButtonSetMatrixSettingsForAllScanners0Click);
    // textChanged also fires for setText, so a height corrected by the program refreshes the
    // estimate as well.
    connect(EditAmountOfLinesScanner0, &QLineEdit::textChanged, this, &TDlgScannerSettings::UpdateRateEstimate);
    connect(ButtonHelp0, &QPushButton::clicked, this, &TDlgScannerSettings::ButtonHelp0Click);
    connect(Button3, &QPushButton::clicked, this, &TDlgScannerSettings::Button3Click);
    connect(ButtonResetROI, &QPushButton::clicked, this, &TDlgScannerSettings::ButtonResetROIClick);
    connect(Timer1, &QTimer::timeout, this, &TDlgScannerSettings::Timer1Timer);
    ImgNotLinear->OnMouseDown = [this](int x, int y) { ImgNotLinearMouseDown(x, y); };
    ImgNotLinear->OnMouseMove = [this](int x, int y) { ImgNotLinearMouseMove(x, y); };
    ImgNotLinear->OnMouseUp = [this](int x, int y) { ImgNotLinearMouseUp(x, y); };
}

bool TDlgScannerSettings::Connected()
{
    return scanner.GetScannerStatus() == PROFILINK_STATUS_CONNECTED;
}

MatrixSize TDlgScannerSettings::CurrentMatrixSize()
{
    return MatrixViewSize(Connected(), scanner.LinDat.MatrixWidth, scanner.LinDat.MatrixHeight);
}

// Copies one profile into the dialog's buffers. If the drawing holds the lock, the profile is
// dropped instead of making the caller wait, and a later one takes its place. The copies take the
// full size of the member arrays, so the sources must be at least that long whatever the number of
// valid points. One lock spans the three copies, so a picture never mixes points of one profile
// with intensities of another.
void TDlgScannerSettings::TakeProfile(const std::complex<double> *points, const std::uint8_t *intensities,
                                      const std::complex<double> *matrixPoints)
{
    std::unique_lock guard(profileLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    std::memcpy(static_cast<void *>(ProfilePoints), points, sizeof(ProfilePoints));
    std::memcpy(ProfileIntensities, intensities, sizeof(ProfileIntensities));
    std::memcpy(static_cast<void *>(MatrixPoints), matrixPoints, sizeof(MatrixPoints));
}

// Brings the controls in line with the settings and the driver, then starts the timer and the
// drawing thread. It runs on each showing, including after the window system hid the dialog, since
// hideEvent stops both.
void TDlgScannerSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!settings.UseAdminMode) {
        // Without admin mode the advanced options are switched off, as if the operator unchecked them.
        GroupBoxAdminOptions->hide();
        struct Advanced {
            QCheckBox *box;
            bool on;
            void (TDlgScannerSettings::*click)();
        };
        // Takes both the driver's flag and the box into account because they can differ, for
        // example when the driver's option is on before the dialog was first shown.
        const Advanced advanced[] = {
            {CheckBoxAutoCalcShutter, scanner.DoCalculateWhitness, &TDlgScannerSettings::CheckBoxAutoCalcShutterClick},
            {CheckBoxActivateHDR, scanner.ActivateHDR, &TDlgScannerSettings::CheckBoxActivateHDRClick},
            {CheckBoxAnalyseOnlyFirstPeakForHDR, scanner.AnalyseOnlyFirstPeakForHDR,
             &TDlgScannerSettings::CheckBoxAnalyseOnlyFirstPeakForHDRClick}};
        for (const Advanced &option : advanced)
            if (option.on || option.box->isChecked()) {
                // The box is cleared first because the click handler reads its state and writes
                // that to the driver.
                option.box->setChecked(false);
                (this->*option.click)();
            }
    } else {
        GroupBoxAdminOptions->show();
    }
    // SetItemIndex runs no click handler, so showing the stored choice sends nothing to the
    // sensor.
    RadioGroupTypeOfPeak->SetItemIndex(settings.TypeOfPeak);
    EditMaxPossibleShutterTime->setText(IntText(scanner.MaxPossibleShutterTime));
    // A box the driver's value changes applies its click rule too: which controls it disables, and the
    // other option it clears.
    SetCheckedAsIfClicked(CheckBoxAutoCalcShutter, scanner.DoCalculateWhitness,
                          &TDlgScannerSettings::CheckBoxAutoCalcShutterClick);
    SetCheckedAsIfClicked(CheckBoxActivateHDR, scanner.ActivateHDR, &TDlgScannerSettings::CheckBoxActivateHDRClick);
    SetCheckedAsIfClicked(CheckBoxAnalyseOnlyFirstPeakForHDR, scanner.AnalyseOnlyFirstPeakForHDR,
                          &TDlgScannerSettings::CheckBoxAnalyseOnlyFirstPeakForHDRClick);
    FillLegend(ImageWhite, White);
    FillLegend(ImageYellow, Yellow);
    FillLegend(ImageRed, Red);
    FillLegend(ImageOrange, Orange);
    FillLegend(ImageBlue, Blue);
    EditStartZScanner0->setText(IntText(settings.StartZ));
    EditAmountOfLinesScanner0->setText(IntText(settings.AmountOfLines));
    EditScannerFrequency->setText(IntText(settings.Frequency));
    // Needed although the height field refreshes the estimate by itself: setting a text it already
    // has emits no signal, while the exposure may have changed since the last showing.
    UpdateRateEstimate();
    // A changed position runs ScrollBarShutter0Change, which fills the edit field and applies the
    // exposure limit.
    if (Connected())
        ScrollBarShutter0->setValue(scanner.ShutterTime);
    RadioGroupPeakSearchMethod->SetItemIndex(settings.PeakSearchMethod);
    adjustSize();

    Timer1->start();
    // The check keeps a second thread from being started. FreeOnTerminate is off because
    // StopDrawing waits for the thread and deletes it.
    if (DrawingThread == nullptr) {
        DrawingThread = new CScannerSettingsDrawingThread(*this);
        DrawingThread->FreeOnTerminate = false;
        DrawingThread->Priority = platform::ThreadPriority::Lowest;
        DrawingThread->Start();
    }
    DialogVisible = true;
}

// A spontaneous hide comes from the window system, such as minimising. It stops the drawing too
// but leaves the matrix help open, since the dialog itself was not closed.
void TDlgScannerSettings::hideEvent(QHideEvent *event)
{
    StopDrawing();
    if (matrixSettingsForm != nullptr && !event->spontaneous())
        matrixSettingsForm->close();
    QDialog::hideEvent(event);
}

// Can be called repeatedly: hideEvent and the destructor both use it, and the second call finds no
// thread. The thread is waited for before it is deleted because it may still be inside Execute.
void TDlgScannerSettings::StopDrawing()
{
    Timer1->stop();
    DialogVisible = false;
    if (DrawingThread != nullptr) {
        DrawingThread->Terminate();
        DrawingThread->WaitFor();
        delete DrawingThread;
        DrawingThread = nullptr;
    }
}

void TDlgScannerSettings::keyPressEvent(QKeyEvent *event)
{
    // Escape ends with result 2, so the caller can tell it from "Close", which gives 1; QDialog's
    // own handling would give 0.
    if (event->key() == Qt::Key_Escape) {
        done(2);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Shows the new position and sends it to the sensor. It runs for the operator's moves as well as
// for setValue calls from showEvent, Timer1Timer, Button3Click and the edit field.
void TDlgScannerSettings::ScrollBarShutter0Change()
{
    const int limit = ExposureLimit(settings.Frequency);
    // Lowers the maximum but never raises it; the "Set" button does that. At 1000 Hz the limit is
    // 960, so a move to 3000 makes setMaximum pull the bar to 960. That runs this handler a second
    // time, nested, and the outer call then returns so the exposure is not sent twice.
    if (ScrollBarShutter0->maximum() > limit) {
        const int before = ScrollBarShutter0->value();
        ScrollBarShutter0->setMaximum(limit);
        if (ScrollBarShutter0->value() != before)
            return; // the lowered maximum moved the position: that change has run this handler already
    }
    const int position = ScrollBarShutter0->value();
    EditShutter0->setText(IntText(position));
    // With the automatic shutter on, the exposure is the driver's to choose, so the position is
    // displayed but not sent.
    if (!CheckBoxAutoCalcShutter->isChecked() && Connected())
        scanner.SetExposure(position);
    UpdateRateEstimate();
}

// Follows the typing and moves the scroll bar, whose handler sends the exposure. At 1000 Hz,
// typing 2000 moves the bar to 960, and a changed position writes 960 back into the field.
void TDlgScannerSettings::EditShutter0Change()
{
    // Text on its way to a number (cleared, a lone "-") waits for the end of the editing.
    int value = 0;
    if (!platform::TextToInt(EditShutter0->text(), value))
        return;
    if (value > MaxExposure)
        EditShutter0->setText(IntText(MaxExposure));
    ScrollBarShutter0->setValue(ClampExposureEdit(value, ExposureLimit(settings.Frequency)));
}

// Runs when editing ends, by Enter or loss of focus. Unlike EditShutter0Change it reports text
// that is no number, then restores the field from the bar, which still holds the last accepted
// value.
void TDlgScannerSettings::EditShutter0Exit()
{
    int value = 0;
    if (!platform::TextToIntOrComplain(EditShutter0->text(), value))
        EditShutter0->setText(IntText(ScrollBarShutter0->value()));
}

void TDlgScannerSettings::ScrollBarShutter2Change()
{
    const int position = ScrollBarShutter2->value();
    EditShutter2->setText(IntText(position));
    if (!CheckBoxAutoCalcShutter->isChecked() && Connected()) {
        // Timer1Timer copies ShutterTime2 back into the bar every 100 ms, so the value is stored
        // here or the bar could jump back to the old position.
        scanner.ShutterTime2 = position;
        scanner.SetSecondExposure(position);
    }
}

// Does nothing when the box already has the wanted state, so reopening the dialog does not repeat
// commands to the sensor.
void TDlgScannerSettings::SetCheckedAsIfClicked(QCheckBox *box, bool checked, void (TDlgScannerSettings::*click)())
{
    if (box->isChecked() == checked)
        return;
    box->setChecked(checked);
    (this->*click)();
}

// Turns HDR on or off and keeps it exclusive with the automatic shutter. The driver's flag is set
// even without a sensor; the command needs the connection.
void TDlgScannerSettings::CheckBoxActivateHDRClick()
{
    const bool checked = CheckBoxActivateHDR->isChecked();
    scanner.ActivateHDR = checked;
    if (Connected())
        scanner.SetHDR(checked);
    CheckBoxAutoCalcShutter->setEnabled(!checked);
    // The two handlers call each other, but not endlessly: the other box is cleared before its
    // handler runs, so that handler sees an unchecked box and skips its own call back.
    if (checked && CheckBoxAutoCalcShutter->isChecked()) {
        CheckBoxAutoCalcShutter->setChecked(false);
        CheckBoxAutoCalcShutterClick();
    }
}

// The counterpart of CheckBoxActivateHDRClick: turning the automatic shutter on locks the manual
// exposure bar and clears HDR; turning it off releases both controls.
void TDlgScannerSettings::CheckBoxAutoCalcShutterClick()
{
    const bool checked = CheckBoxAutoCalcShutter->isChecked();
    scanner.DoCalculateWhitness = checked;
    ScrollBarShutter0->setEnabled(!checked);
    CheckBoxActivateHDR->setEnabled(!checked);
    if (checked && CheckBoxActivateHDR->isChecked()) {
        CheckBoxActivateHDR->setChecked(false);
        CheckBoxActivateHDRClick();
    }
}

void TDlgScannerSettings::CheckBoxAnalyseOnlyFirstPeakForHDRClick()
{
    scanner.AnalyseOnlyFirstPeakForHDR = CheckBoxAnalyseOnlyFirstPeakForHDR->isChecked();
}

// Text that is no number leaves the driver's value unchanged.
void TDlgScannerSettings::Button2Click()
{
    int value = 0;
    if (platform::TextToIntOrComplain(EditMaxPossibleShutterTime->text(), value))
        scanner.MaxPossibleShutterTime = value;
}

// The choice is stored even when no sensor is connected, so it appears again the next time the
// dialog is shown.
void TDlgScannerSettings::RadioGroupPeakSearchMethodClick()
{
    settings.PeakSearchMethod = RadioGroupPeakSearchMethod->ItemIndex();
    if (Connected())
        scanner.SetPeakSearchMethod(settings.PeakSearchMethod);
}

void TDlgScannerSettings::RadioGroupTypeOfPeakClick()
{
    // Stored before the call below, because the driver takes the value from settings.
    settings.TypeOfPeak = RadioGroupTypeOfPeak->ItemIndex();
    if (Connected())
        scanner.UpdateSettingsAfterNewStart(settings);
}

// LaserOn gives the current state, and the caption names the action the next click performs.
// Timer1Timer sets the caption again from LaserOn at its next tick.
void TDlgScannerSettings::ButtonLaserOnOff0Click()
{
    if (!Connected())
        return;
    if (!scanner.LaserOn) {
        scanner.SetLaser(true);
        ButtonLaserOnOff0->setText("Laser off");
    } else {
        scanner.SetLaser(false);
        ButtonLaserOnOff0->setText("Laser on");
    }
}

void TDlgScannerSettings::ButtonSendCommandClick()
{
    if (!Connected())
        return;
    // A carriage return ends the command. The bytes stay in a named variable because the
    // string_view passed on does not own them.
    const QByteArray command = (EditCommand->text() + "\r").toLocal8Bit();
    scanner.SendSomeCommand(std::string_view(command.constData(), static_cast<std::size_t>(command.size())));
}

// Reads the three fields, corrects the window and sends the result. Each value is stored in
// settings as soon as it is read, so when a later field is bad the earlier ones are already
// stored, though nothing has been sent.
void TDlgScannerSettings::ButtonSetMatrixSettingsForAllScanners0Click()
{
    int startZ = 0, lines = 0, frequency = 0;
    if (!platform::TextToIntOrComplain(EditStartZScanner0->text(), startZ))
        return;
    settings.StartZ = startZ;
    if (!platform::TextToIntOrComplain(EditAmountOfLinesScanner0->text(), lines))
        return;
    settings.AmountOfLines = lines;
    if (!platform::TextToIntOrComplain(EditScannerFrequency->text(), frequency))
        return;
    settings.Frequency = frequency;
    // Raised here so the field shows the new value; the comparison further down then reacts to a
    // window that does not fit the matrix.
    if (settings.AmountOfLines < MinMatrixLines) {
        settings.AmountOfLines = MinMatrixLines;
        EditAmountOfLinesScanner0->setText(IntText(MinMatrixLines));
    }
    // Has to follow the storing of Frequency: a lowered maximum can move the bar, and its handler
    // computes the limit from settings.
    ScrollBarShutter0->setMaximum(ExposureLimit(settings.Frequency));
    // Asked once, so the correction and the sending below rest on the same answer.
    const bool connected = Connected();
    const MatrixWindow window =
        CorrectMatrixWindow(settings.StartZ, settings.AmountOfLines, connected, scanner.LinDat.MatrixHeight);
    // With a height of 1024, a start of 1030 is reported as wrong and becomes 0 with 1024 lines. A
    // window that merely sticks out, such as start 1000 with 100 lines, is cut to 24 lines without
    // a message.
    if (window.startZ != settings.StartZ || window.amountOfLines != settings.AmountOfLines) {
        if (window.wrongInput)
            platform::ShowError("Wrong input");
        settings.StartZ = window.startZ;
        settings.AmountOfLines = window.amountOfLines;
        EditStartZScanner0->setText(IntText(settings.StartZ));
        EditAmountOfLinesScanner0->setText(IntText(settings.AmountOfLines));
    }
    if (connected)
        scanner.UpdateMatrixParameters(settings);
}

// Makes the form a child of this dialog, which then deletes it along with itself. The window flags
// are passed again because setParent without them would turn the form into an embedded widget.
// With null, "ROI Info" does nothing.
void TDlgScannerSettings::SetMatrixSettingsForm(TDlgScannerMatrixSettings *form)
{
    matrixSettingsForm = form;
    if (form != nullptr)
        form->setParent(this, form->windowFlags());
}

void TDlgScannerSettings::ButtonHelp0Click()
{
    if (!Connected() || matrixSettingsForm == nullptr)
        return;
    // A height of 0 is allowed here: LoadPicture then keeps the size the picture already has.
    matrixSettingsForm->LoadPicture(true, scanner.SensorColumns, scanner.LinDat.MatrixHeight);
    matrixSettingsForm->show();
}

// Resets the sensor to its defaults and reloads the controls from the result. The dialog is
// disabled meanwhile so the operator cannot start a second reset or change a setting, and there is
// no early return that would leave it disabled.
void TDlgScannerSettings::Button3Click()
{
    setEnabled(false);
    if (Connected()) {
        // Set to 0 before the progress window is shown, since that window closes itself as soon as
        // it reads 100, which an earlier reset may have left.
        scanner.ResetProgress = 0;
        if (resetProgressForm != nullptr) {
            resetProgressForm->ProgressBar1->setValue(0);
            resetProgressForm->show();
        }
        if (!scanner.LoadDefaults(settings)) {
            platform::ShowError("Scanner reset error");
        } else {
            // The radio groups are set silently, while a changed exposure position runs the scroll
            // bar's handler.
            RadioGroupTypeOfPeak->SetItemIndex(settings.TypeOfPeak);
            ScrollBarShutter0->setValue(scanner.ShutterTime);
            RadioGroupPeakSearchMethod->SetItemIndex(settings.PeakSearchMethod);
            EditStartZScanner0->setText(IntText(settings.StartZ));
            EditAmountOfLinesScanner0->setText(IntText(settings.AmountOfLines));
            EditScannerFrequency->setText(IntText(settings.Frequency));
            UpdateRateEstimate();
        }
        // A failed reset never reaches 100: the progress window must not stay up.
        if (resetProgressForm != nullptr && resetProgressForm->isVisible() && scanner.ResetProgress < 100)
            resetProgressForm->close();
    }
    setEnabled(true);
}

void TDlgScannerSettings::ButtonResetROIClick()
{
    if (platform::UserDialogs().MessageBox("Do you really want to reset search ROI?", "VarnokDAX",
                                           platform::MsgIcon::Question,
                                           platform::ButtonYes | platform::ButtonNo) != platform::DialogResult::Yes)
        return;
    // Writes straight into the driver's ROI. For a 1280 x 1024 matrix it becomes -640, 0, 640,
    // 1024.
    ResetRoi(CurrentMatrixSize(), scanner.SearchROI);
}

// Starts a drag if the press hits a handle. HitHandle names at most one edge, so a single flag is
// set even where two handles overlap.
void TDlgScannerSettings::ImgNotLinearMouseDown(int x, int y)
{
    const MatrixViewGeometry view(ImgNotLinear->width(), ImgNotLinear->height(), CurrentMatrixSize());
    switch (HitHandle(view, scanner.SearchROI, x, y)) {
    case RoiEdge::Left:
        DragLeft = true;
        break;
    case RoiEdge::Right:
        DragRight = true;
        break;
    case RoiEdge::Top:
        DragTop = true;
        break;
    case RoiEdge::Bottom:
        DragBottom = true;
        break;
    case RoiEdge::None:
        break;
    }
}

// Moves the edge whose flag is set and ignores the mouse when there is none.
void TDlgScannerSettings::ImgNotLinearMouseMove(int x, int y)
{
    const RoiEdge edge = DragLeft     ? RoiEdge::Left
                         : DragRight  ? RoiEdge::Right
                         : DragTop    ? RoiEdge::Top
                         : DragBottom ? RoiEdge::Bottom
                                      : RoiEdge::None;
    if (edge == RoiEdge::None)
        return;
    // Built afresh for each move because the matrix size changes when the sensor connects or
    // disconnects. In a 300 pixel view of 1280 columns, x = 75 puts the left edge at about column
    // -321. The new edge appears with the next DrawMatrixView.
    const MatrixViewGeometry view(ImgNotLinear->width(), ImgNotLinear->height(), CurrentMatrixSize());
    DragEdge(view, edge, x, y, scanner.SearchROI);
}

void TDlgScannerSettings::ImgNotLinearMouseUp(int, int)
{
    DragLeft = DragTop = DragRight = DragBottom = false;
}

// Mirrors the driver's state every 100 ms: without a sensor the exposure bars and the laser button
// are greyed, with one they follow its values.
void TDlgScannerSettings::Timer1Timer()
{
    if (!Connected()) {
        if (ScrollBarShutter0->isEnabled())
            ScrollBarShutter0->setEnabled(false);
        if (ScrollBarShutter2->isEnabled())
            ScrollBarShutter2->setEnabled(false);
        ButtonLaserOnOff0->setEnabled(false);
        return;
    }
    if (!ScrollBarShutter0->isEnabled())
        ScrollBarShutter0->setEnabled(true);
    // The second exposure comes back with the sensor too, or it would stay greyed until the program restarts.
    if (!ScrollBarShutter2->isEnabled())
        ScrollBarShutter2->setEnabled(true);
    ButtonLaserOnOff0->setText(scanner.LaserOn ? "Laser Off" : "Laser On");
    ButtonLaserOnOff0->setEnabled(true);
    // An unchanged value emits no signal, so a tick with nothing new sends nothing to the sensor.
    ScrollBarShutter0->setValue(scanner.ShutterTime);
    ScrollBarShutter2->setValue(scanner.ShutterTime2);
}

// Without a sensor the last estimate stays on display, because the formula depends on the sensor's
// columns and exposure.
void TDlgScannerSettings::UpdateRateEstimate()
{
    if (!Connected())
        return;
    const QByteArray text = EditAmountOfLinesScanner0->text().toLatin1();
    PanelGetFrameRate->setText(
        IntText(EstimateProfileRate(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                    scanner.SensorColumns, scanner.ShutterTime)));
}

// Called through the drawing thread's Synchronize. Without a connection or a drawable record it
// returns early, and the previous picture stays.
void TDlgScannerSettings::DrawLinearView()
{
    if (!Connected() || !LinearViewDrawable(scanner.LinDat))
        return;
    QImage &image = ImageScanner0->Bitmap;
    if (image.size() != ImageScanner0->size())
        image = QImage(ImageScanner0->size(), QImage::Format_RGB32);
    LinearViewInput input;
    input.record = &scanner.LinDat;
    input.ranges = scanner.GetRanges();
    input.points = ProfilePoints;
    input.intensities = ProfileIntensities;
    input.typeOfPeak = RadioGroupTypeOfPeak->ItemIndex();
    {
        // The input holds pointers to the member arrays, not copies, so the lock must cover the
        // drawing itself. This side waits for the lock, while TakeProfile gives up if it is taken.
        std::lock_guard guard(profileLock);
        // The namespace is needed because the member of the same name hides the free function.
        sensorsettings::DrawLinearView(image, input);
    }
    ImageScanner0->update();
}

// Updates the statistics and the matrix picture. It runs without a sensor too, and then maps the
// ROI onto the default matrix size.
void TDlgScannerSettings::DrawMatrixView()
{
    const structScannerStatistics statistics = scanner.GetStatistics();
    LabelAmountOfPointsInROI->setText(IntText(statistics.AmountOfPoints));
    // The casts cut off the fraction, so 99.9 percent is shown as 99.
    LabelAverageOfIntensity->setText(IntText(static_cast<int>(statistics.AverageIntensity)));
    LabelPercentOfGoodPoints->setText(IntText(static_cast<int>(statistics.PercentGoodPoints)));
    LabelWidthAverage->setText(IntText(static_cast<int>(statistics.AverageWidth)));
    QImage &image = ImgNotLinear->Bitmap;
    if (image.size() != ImgNotLinear->size())
        image = QImage(ImgNotLinear->size(), QImage::Format_RGB32);
    {
        std::lock_guard guard(profileLock);
        sensorsettings::DrawMatrixView(image, CurrentMatrixSize(), MatrixPoints, scanner.SearchROI);
    }
    ImgNotLinear->update();
}

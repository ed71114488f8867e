/*
 * Lets the operator enter an IPv4 address in four fields, or take it from the search dialog, and
 * writes it to the settings on Ok. Each opening reloads the fields from IPAdresses[0], and
 * Button1Click() is the only place here that stores anything, after it has checked all four parts.
 * While the dialog is shown, its event filter sits on the whole application to handle Escape and
 * the arrow keys before the fields do, so showEvent() and hideEvent() must stay a pair. With
 * AutoConfirm the dialog closes itself with the Ok result after a paint and stores nothing.
 */
#include "profile_sensor/forms/CreateScannerWindow.h"

#include "platform/ui/UserDialogs.h"
#include "profile_sensor/ProfileSensorSettings.h"
#include "profile_sensor/forms/BroadCast.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The form's colour 5592405 (0x555555).
const QColor FormGrey(0x55, 0x55, 0x55);

// Focus moved by the form selects the field's text, so the next octet typed replaces it.
void FocusField(QLineEdit *edit)
{
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
}
} // namespace

TDlgDefineScanner::TDlgDefineScanner(QWidget *parent, ProfileSensorSettings &programSettings)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      settings(programSettings)
{
    setObjectName("DlgDefineScanner");
    setWindowTitle("Select profile sensor");
    QPalette grey = palette();
    grey.setColor(QPalette::Window, FormGrey);
    grey.setColor(QPalette::WindowText, Qt::white);
    setPalette(grey);
    setAutoFillBackground(true);

    GroupBox1 = new QGroupBox("IP Address", this);
    GroupBox1->setObjectName("GroupBox1");
    auto *fields = new QHBoxLayout(GroupBox1);
    const char *designTexts[] = {"192", "168", "123", "250"};
    // Pointers to the members let one loop create all four fields. The order of creation is also
    // their default tab order.
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    for (int i = 0; i < 4; ++i) {
        // These texts are only initial; LoadSettings() replaces them at each opening.
        QLineEdit *edit = new QLineEdit(designTexts[i], GroupBox1);
        edit->setObjectName(QString("Edit%1").arg(i + 1));
        edit->setFixedWidth(44);
        edit->setAlignment(Qt::AlignCenter);
        *edits[i] = edit;
        if (i > 0)
            fields->addWidget(new QLabel(".", GroupBox1));
        fields->addWidget(edit);
    }
    // Edit4 is left out because no field follows it. textEdited is sent for the operator's typing
    // but not for setText(), so loading the settings or a search result does not move the focus.
    for (QLineEdit *edit : {Edit1, Edit2, Edit3})
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString &text) { EditChanged(edit, text); });

    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    ButtonSearchForDevices = new QPushButton("Search...", this);
    ButtonSearchForDevices->setObjectName("ButtonSearchForDevices");
    // An auto-default button becomes the default one while it has the focus; without this, Enter
    // there would not mean Ok.
    for (QPushButton *button : {Button2, ButtonSearchForDevices})
        button->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonSearchForDevices);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    // Taken after the layout holds all its widgets, since the size hint is computed from them.
    setFixedSize(sizeHint());

    connect(Button1, &QPushButton::clicked, this, &TDlgDefineScanner::Button1Click);
    connect(Button2, &QPushButton::clicked, this, [this] { done(ModalResultCancel); });
    connect(ButtonSearchForDevices, &QPushButton::clicked, this, &TDlgDefineScanner::ButtonSearchForDevicesClick);
}

std::string TDlgDefineScanner::GetIPAdress() const
{
    // Each part as the number it reads as ("010" is 10), which is what Ok stores and the library takes.
    std::string address;
    for (const QLineEdit *edit : {Edit1, Edit2, Edit3, Edit4}) {
        bool number = false;
        const int part = edit->text().trimmed().toInt(&number);
        if (!address.empty())
            address += '.';
        // A text that is no number is passed on as typed; it is refused only on Ok.
        address += number ? std::to_string(part) : edit->text().toStdString();
    }
    return address;
}

void TDlgDefineScanner::LoadSettings()
{
    const structIPAddress &address = settings.IPAdresses[0];
    Edit1->setText(QString::number(address.A));
    Edit2->setText(QString::number(address.B));
    Edit3->setText(QString::number(address.C));
    Edit4->setText(QString::number(address.D));
}

void TDlgDefineScanner::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored from minimised: the typed address stays
    DialogShown = true;
    LoadSettings();
    // Installed on the application because a key goes to the focused field first, and the dialog
    // itself would see only what the field leaves over.
    qApp->installEventFilter(this);
}

void TDlgDefineScanner::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous())
        return;
    // From here on keys belong to other windows, and the filter must not act on them.
    DialogShown = false;
    qApp->removeEventFilter(this);
}

void TDlgDefineScanner::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (AutoConfirm && !autoConfirmPending) {
        // Closed right after this paint; closing inside a paint is not allowed. "Ok" does not run.
        autoConfirmPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Reset before closing, so that AutoConfirm works again at the next opening. The
                // visibility check covers a dialog that was closed in the meantime.
                autoConfirmPending = false;
                if (isVisible())
                    done(ModalResultOk);
            },
            Qt::QueuedConnection);
    }
}

void TDlgDefineScanner::keyPressEvent(QKeyEvent *event)
{
    // The event filter may already have closed the dialog for this same key press, which it lets
    // through; the check avoids a second done(). Returning here also keeps QDialog from handling
    // Escape by calling reject().
    if (event->key() == Qt::Key_Escape) {
        if (isVisible())
            done(ModalResultCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TDlgDefineScanner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && DialogShown) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Escape belongs to the topmost dialog: in the search dialog opened from here it closes only that one.
        const QWidget *topmost = QApplication::activeModalWidget();
        if (key == Qt::Key_Escape && (topmost == nullptr || topmost == this)) {
            done(ModalResultCancel);
            return false; // the key still reaches its receiver
        }
        // When no field takes the focus the key goes on to its receiver, so arrows keep their
        // usual effect elsewhere.
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && MoveFocusByArrow(watched, key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Steps one field left or right: Right in Edit2 (i = 1) selects Edit3. Left in Edit1, Right in
// Edit4 and a receiver that is none of the four fields return false. Between fields the arrow
// always changes the field and does not move the text cursor.
bool TDlgDefineScanner::MoveFocusByArrow(QObject *edit, int key)
{
    QLineEdit *const order[] = {Edit1, Edit2, Edit3, Edit4};
    for (int i = 0; i < 4; ++i) {
        if (order[i] != edit)
            continue;
        const int next = key == Qt::Key_Left ? i - 1 : i + 1;
        if (next < 0 || next > 3)
            return false;
        FocusField(order[next]);
        return true;
    }
    return false;
}

void TDlgDefineScanner::EditChanged(QLineEdit *edit, const QString &text)
{
    // Three characters fill a part: "19" stays in the field, "192" moves on. Only the length
    // counts here; the value is checked on Ok.
    if (text.length() != 3)
        return;
    if (edit == Edit1)
        FocusField(Edit2);
    else if (edit == Edit2)
        FocusField(Edit3);
    else if (edit == Edit3)
        FocusField(Edit4);
}

// The window's close button arrives here, so it ends with the same result as Cancel.
void TDlgDefineScanner::reject()
{
    done(ModalResultCancel);
}

void TDlgDefineScanner::Button1Click()
{
    // Every part is checked before anything is stored: a refused address leaves the settings as they
    // were and the dialog open for the operator to correct it.
    int parts[4];
    const QLineEdit *edits[] = {Edit1, Edit2, Edit3, Edit4};
    for (int i = 0; i < 4; ++i) {
        if (!platform::TextToIntOrComplain(edits[i]->text(), parts[i]))
            return;
        // Both ends are allowed: 0 and 255 pass, -1 and 256 are refused. The first bad part ends
        // the check, so the operator sees one message at a time.
        if (parts[i] < 0 || parts[i] > 255) {
            platform::ShowError("'" + edits[i]->text() + "' is not a part of an IP address (0 to 255)");
            return;
        }
    }
    // Reached only with four valid parts. The fixed ranges are passed on every Ok, whatever the
    // settings held before; Cancel and AutoConfirm do not come here.
    settings.UseRiruScanner = true;
    settings.SetRange(TMeasuringRange{100.0, 100.0, 120.0});
    settings.SetEncoderRange(1.0);
    settings.IPAdresses[0] = structIPAddress{parts[0], parts[1], parts[2], parts[3]};
    done(ModalResultOk);
}

void TDlgDefineScanner::ButtonSearchForDevicesClick()
{
    // BroadCastDialog supplies the dialog and may be unset or return null, in which case the
    // button does nothing. The dialog is not deleted here, so it stays with its supplier.
    TDlgBroadCast *broadCast = BroadCastDialog ? BroadCastDialog() : nullptr;
    // exec() runs its own event loop while this dialog stays shown, so the application-wide filter
    // also sees the keys of the search dialog; this is the case its topmost check is for.
    if (!broadCast || broadCast->exec() != TDlgBroadCast::ModalResultOk)
        return;
    const QStringList parts = QString::fromStdString(broadCast->SelectedIP).split('.');
    if (parts.size() != 4)
        return;
    // Only the fields change; the operator still has to press Ok, which checks the parts.
    // SelectedPort is not used here.
    Edit1->setText(parts[0]);
    Edit2->setText(parts[1]);
    Edit3->setText(parts[2]);
    Edit4->setText(parts[3]);
}

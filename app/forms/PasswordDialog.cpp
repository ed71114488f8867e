/*
 * Asks for the administrator password and lets someone who knows it set a new one. Ok compares the
 * field with the AdminPassword object held by reference and closes the dialog as accepted only on
 * a match, while Cancel rejects. A change passes the same check, then two prompts, then goes to
 * memory and to the file at storePath, and leaves the dialog open.
 */
#include "app/forms/PasswordDialog.h"

#include "platform/ui/UserDialogs.h"
#include "settings/AdminPassword.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgPassword::TDlgPassword(QWidget *parent, AdminPassword &password, std::string passwordStorePath)
    : QDialog(parent), adminPassword(password), storePath(std::move(passwordStorePath))
{
    setWindowTitle("Please enter password");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(324, 109);
    auto *layout = new QVBoxLayout(this);
    EditPassword = new QLineEdit;
    EditPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(EditPassword);
    auto *buttons = new QHBoxLayout;
    Button1 = new QPushButton("Ok");
    // With the cursor in the password field, Enter presses this button.
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel");
    ButtonChangePassword = new QPushButton("Change password...");
    buttons->addWidget(ButtonChangePassword);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TDlgPassword::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonChangePassword, &QPushButton::clicked, this, &TDlgPassword::ButtonChangePasswordClick);
}

void TDlgPassword::showEvent(QShowEvent *event)
{
    // An earlier entry must not survive until the next showing, or Ok would accept it without
    // typing.
    EditPassword->clear();
    QDialog::showEvent(event);
}

void TDlgPassword::Button1Click()
{
    if (adminPassword.Matches(EditPassword->text().toStdString()))
        accept();
    else
        platform::ShowError("Wrong password");
}

void TDlgPassword::ButtonChangePasswordClick()
{
    // The current password goes in the field first: only who knows it may set another.
    if (!adminPassword.Matches(EditPassword->text().toStdString())) {
        platform::ShowError("Type the current password first, then \"Change password...\".");
        return;
    }
    QString first, second;
    if (!platform::UserDialogs().InputBox("Change password", "New password:", first, true))
        return;
    // Trimming serves this test only: three blanks are refused, but " abc " keeps its blanks.
    if (first.trimmed().isEmpty()) {
        platform::ShowError("The new password must not be empty or blank.");
        return;
    }
    if (!platform::UserDialogs().InputBox("Change password", "New password again:", second, true))
        return;
    if (second != first) {
        platform::ShowError("The two new passwords differ; the password is unchanged.");
        return;
    }
    // Save takes only the path, so the object has to change first. This copy puts the old password
    // back when storing fails, so memory and the message to the operator agree.
    const AdminPassword previous = adminPassword;
    adminPassword.Change(first.toStdString());
    if (!adminPassword.Save(storePath)) {
        adminPassword = previous;
        platform::ShowError(QString::fromStdString("Could not store the new password in " + storePath +
                                                   "; the password is unchanged."));
        return;
    }
    // The dialog is still open, so the new password must be typed to get past Ok.
    EditPassword->clear();
    platform::UserDialogs().MessageBox("The administrator password was changed.", windowTitle(),
                                       platform::MsgIcon::Information, platform::ButtonOk);
}

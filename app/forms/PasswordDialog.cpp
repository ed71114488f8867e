#include "app/forms/PasswordDialog.h"

#include "platform/ui/UserDialogs.h"
#include "settings/AdminPassword.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgPassword::TDlgPassword(QWidget* parent, const AdminPassword& password) : QDialog(parent), adminPassword(password)
{
    setWindowTitle("Please enter password");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(324, 109);
    auto* layout = new QVBoxLayout(this);
    EditPassword = new QLineEdit;
    EditPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(EditPassword);
    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton("Ok");
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TDlgPassword::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgPassword::showEvent(QShowEvent* event)
{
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

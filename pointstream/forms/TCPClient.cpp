/*
 * Builds the small server dialog in code, fills its fields from the settings each time it is
 * shown, and writes them back only when "Ok" finds a valid port. It opens no connection itself.
 */
#include "pointstream/forms/TCPClient.h"

#include "platform/ui/UserDialogs.h"
#include "pointstream/StreamSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TDlgTCPClientWindow::TDlgTCPClientWindow(pointstream::StreamSettings &streamSettings, QWidget *parent)
    : QDialog(parent), settings(streamSettings)
{
    setWindowTitle("TCP Server");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Label1 = new QLabel("Server IP Address:", this);
    Label2 = new QLabel("Port:", this);
    EditIP = new QLineEdit("192.168.123.200", this);
    EditPort = new QLineEdit("63333", this);
    Button1 = new QPushButton("Ok", this);
    Button2 = new QPushButton("Cancel", this);
    Button1->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EditIP, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(EditPort, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Ties the dialog's size to what the layout needs, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgTCPClientWindow::showEvent(QShowEvent *event)
{
    // Replaces the constructor's texts and any edits left from a cancelled visit with the stored
    // values.
    EditIP->setText(QString::fromStdString(settings.TCPClientIP));
    EditPort->setText(QString::fromStdString(settings.TCPClientPort));
    QDialog::showEvent(event);
}

void TDlgTCPClientWindow::Button1Click()
{
    // A port that is no number stops here with the conversion error; the address may be a host name,
    // which the client resolves when it connects.
    int port = 0;
    // Both port checks come before the first store, so a bad port leaves address and port settings
    // unchanged and the dialog open.
    if (!platform::TextToIntOrComplain(EditPort->text().trimmed(), port))
        return;
    if (port < 1 || port > 65535) {
        platform::ShowError("The port must lie between 1 and 65535.");
        return;
    }
    settings.SetTCPClientIP(EditIP->text().trimmed().toLocal8Bit().toStdString());
    // Stored from the parsed number, not the typed text, so the setting holds plain digits.
    settings.SetTCPClientPort(std::to_string(port));
    // Closes the dialog as accepted, after both settings are in place for the caller to read.
    accept();
}

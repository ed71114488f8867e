/*
 * Puts two buttons on a hidden window and copies the device's button state onto them. The device
 * reports a change through OnButtonsChanged, and ShowButtons then reads Buttons() afresh.
 */
#include "sensor3d/forms/DlgFacetor.h"

#include <QHBoxLayout>
#include <QPushButton>

TDlgFacetor::TDlgFacetor(QWidget *parent, Sensor3DSettings &settings)
    : QWidget(parent, Qt::Window), sensor3d::FacetorDevice(settings)
{
    setWindowTitle("Facetor3D");
    ButtonProcess = new QPushButton("Scan data", this);
    ButtonProcess->setObjectName("ButtonProcess");
    ButtonConnectDisconnect = new QPushButton("Connect", this);
    ButtonConnectDisconnect->setObjectName("ButtonConnectDisconnect");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(ButtonProcess);
    layout->addWidget(ButtonConnectDisconnect);
    connect(ButtonConnectDisconnect, &QPushButton::clicked, this, [this] { ButtonConnectDisconnectClick(); });
    OnButtonsChanged = [this] { ShowButtons(); };
    hide();
}

TDlgFacetor::~TDlgFacetor()
{
    // The callback is dropped before closing, so a button change reported by CloseDevice no longer
    // reaches this form.
    OnButtonsChanged = nullptr;
    CloseDevice();
}

void TDlgFacetor::ShowButtons()
{
    ButtonConnectDisconnect->setEnabled(Buttons().ConnectEnabled);
    ButtonConnectDisconnect->setText(QString::fromStdString(Buttons().ConnectCaption));
    ButtonProcess->setEnabled(Buttons().ProcessEnabled);
}

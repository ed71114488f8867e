/*
 * Builds the About box and runs its one command, a label that behaves like a link. Showing the box
 * decides whether the label appears at all; while it does, a timer switches it on and off with the
 * acquisition state. A left click that reaches the enabled label calls the installed handler.
 */
#include "app/forms/AboutBox.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

TDlgAboutBox::TDlgAboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("About");
    setFixedSize(295, 170);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto *panel = new QWidget;
    panel->setObjectName("AboutPanel");
    panel->setStyleSheet("#AboutPanel { background: black; }");
    outer->addWidget(panel);
    auto *layout = new QVBoxLayout(panel);
    LblProductName = new QLabel;
    LabelSoftVersion = new QLabel;
    for (QLabel *label : {LblProductName, LabelSoftVersion}) {
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: yellow; font-weight: bold; font-size: 14pt;");
        layout->addWidget(label);
    }
    LabelSaveServiceData = new QLabel(IdleSupportText);
    LabelSaveServiceData->setAlignment(Qt::AlignCenter);
    LabelSaveServiceData->setCursor(Qt::PointingHandCursor);
    LabelSaveServiceData->setStyleSheet("QLabel { color: #7fd4ff; } QLabel:disabled { color: #5a6570; }");
    // QLabel has no click signal, so the dialog watches the label's mouse events in eventFilter.
    LabelSaveServiceData->installEventFilter(this);
    layout->addWidget(LabelSaveServiceData);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDlgAboutBox::Timer1Timer);
}

void TDlgAboutBox::showEvent(QShowEvent *event)
{
    // Asked at every showing, because the chosen source may have changed since the last one;
    // without a callback the label stays hidden.
    const bool serviceData = ServiceDataAvailable && ServiceDataAvailable();
    LabelSaveServiceData->setVisible(serviceData);
    if (serviceData) {
        // Called once directly, since the timer's first tick comes a second later and the label
        // would show an old state until then.
        Timer1Timer();
        Timer1->start();
    } else {
        Timer1->stop();
    }
    QDialog::showEvent(event);
}

void TDlgAboutBox::hideEvent(QHideEvent *event)
{
    Timer1->stop();
    QDialog::hideEvent(event);
}

void TDlgAboutBox::Timer1Timer()
{
    // Skipped only when the box is on screen with the label hidden. Without an AcquisitionIdle
    // callback the label counts as enabled.
    if (LabelSaveServiceData->isVisible() || !isVisible())
        LabelSaveServiceData->setEnabled(AcquisitionIdle ? AcquisitionIdle() : true);
}

void TDlgAboutBox::LabelSaveServiceDataClick()
{
    if (SupportPackageHandler)
        SupportPackageHandler();
}

bool TDlgAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelSaveServiceData && event->type() == QEvent::MouseButtonRelease &&
        LabelSaveServiceData->isEnabled() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        LabelSaveServiceDataClick();
    return QDialog::eventFilter(watched, event);
}

/*
 * Shows how far the opening of the device has come by polling InitProgress from a timer. Showing
 * the dialog starts the polling, and a tick copies the caption and the bar position to the screen.
 * A result other than None ends the dialog through done, which also stops the polling.
 */
#include "sensor3d/forms/DlgInitFacetorProcess.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TDlgInitFacetorProcess::TDlgInitFacetorProcess(QWidget *parent, sensor3d::FacetorDevice *facetor)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), progress(facetor)
{
    setWindowTitle("Opening device, please wait...");
    setFixedSize(645, 47);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ProgressBar1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(sensor3d::InitProgress::TimerIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TDlgInitFacetorProcess::Timer1Timer);
}

void TDlgInitFacetorProcess::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // rect().center() is half the dialog's size: at a width of 645 it is 322, so the left edge
    // lands 322 pixels left of the screen's centre.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TDlgInitFacetorProcess::FormShow()
{
    ProgressBar1->setValue(0);
    progress.FormShow();
    setWindowTitle(QString::fromLocal8Bit(progress.Caption.c_str()));
    Timer1->start();
}

void TDlgInitFacetorProcess::Timer1Timer()
{
    // Stopped for the length of the step, so that a slow step, or one that handles events, is not
    // entered a second time. It starts again if there is no result yet.
    Timer1->stop();
    const sensor3d::ModalResult result = progress.Timer1Timer();
    setWindowTitle(QString::fromLocal8Bit(progress.Caption.c_str()));
    ProgressBar1->setValue(progress.Bar);
    if (result != sensor3d::ModalResult::None) {
        done(result == sensor3d::ModalResult::Ok ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    Timer1->start();
    QCoreApplication::processEvents();
}

// QDialog's accept and reject both end here, so the polling stops whichever way the dialog closes.
void TDlgInitFacetorProcess::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TDlgInitFacetorProcess::FormClose()
{
    progress.FormClose();
    Timer1->stop();
}

void TDlgInitFacetorProcess::closeEvent(QCloseEvent *event)
{
    // The dialog has no close box; it closes only through its modal result.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TDlgInitFacetorProcess::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return; // the opening cannot be cancelled from the keyboard
    QDialog::keyPressEvent(event);
}

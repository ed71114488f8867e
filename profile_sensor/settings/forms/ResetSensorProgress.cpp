/*
 * Shows the progress of a sensor reset by polling a shared atomic value from a timer that is
 * started on show and stopped on hide. The value belongs to the caller and must outlive the
 * dialog. It has to be set back below 100 before the window is shown, or the first tick takes the
 * reset for finished and closes it.
 */
#include "profile_sensor/settings/forms/ResetSensorProgress.h"

#include "platform/Tick.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

TDlgResetSensorProgress::TDlgResetSensorProgress(const std::atomic<double> &sensorResetProgress, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog),
      resetProgress(sensorResetProgress)
{
    setObjectName("DlgResetSensorProgress");
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel("Sensor reset in progress...", this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    setFixedWidth(320);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TDlgResetSensorProgress::Timer1Timer);
}

void TDlgResetSensorProgress::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Timer1->start();
}

void TDlgResetSensorProgress::hideEvent(QHideEvent *event)
{
    Timer1->stop();
    QDialog::hideEvent(event);
}

void TDlgResetSensorProgress::Timer1Timer()
{
    const double progress = resetProgress.load();
    ProgressBar1->setValue(static_cast<int>(std::min(progress, 100.0)));
    if (progress < 100)
        return;
    // Stopped before the wait below, because processEvents would otherwise deliver further
    // timeouts and enter this method again.
    Timer1->stop();
    ProgressBar1->setValue(100);
    const std::uint32_t t0 = platform::TickCountMs();
    // Events are still handled during the 200 ms, so the full bar gets painted before the window
    // closes.
    while (platform::TickCountMs() - t0 < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::SleepMs(5);
    }
    close();
}

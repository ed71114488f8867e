#pragma once
#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class QTimer;

// Progress window of "Reset sensor settings": follows the driver's ResetProgress every 100 ms and
// closes itself 200 ms after it reaches 100. UI thread only.
class TDlgResetSensorProgress : public QDialog
{
    Q_OBJECT
public:
    TDlgResetSensorProgress(const std::atomic<double> &sensorResetProgress, QWidget *parent = nullptr);

    QLabel *Label1;
    QProgressBar *ProgressBar1;
    QTimer *Timer1;

    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const std::atomic<double> &resetProgress;
};

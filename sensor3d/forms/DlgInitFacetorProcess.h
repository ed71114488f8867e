#pragma once
#include "sensor3d/InitProgress.h"

#include <QDialog>

class QProgressBar;
class QTimer;
namespace sensor3d
{
class FacetorDevice;
}

// "Opening device, please wait...": shown modally while the opening thread runs; accepted when the
// sensor is open, rejected on any failure. Logic in sensor3d::InitProgress. UI thread only.
class TDlgInitFacetorProcess : public QDialog
{
    Q_OBJECT
public:
    // The device object (DlgFacetor) is created after this form; hand it over with SetFacetor before showing.
    explicit TDlgInitFacetorProcess(QWidget *parent = nullptr, sensor3d::FacetorDevice *facetor = nullptr);
    void SetFacetor(sensor3d::FacetorDevice *facetor) { progress.SetDevice(facetor); }

    QProgressBar *ProgressBar1 = nullptr;
    QTimer *Timer1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void Timer1Timer();
    void FormClose();

    sensor3d::InitProgress progress;
};

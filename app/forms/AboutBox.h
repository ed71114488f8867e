#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QTimer;

// "About": product name and version, and the support-package command while the 3D sensor is the source.
// UI thread only.
class TDlgAboutBox : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *IdleSupportText = "Generate support package...";

    explicit TDlgAboutBox(QWidget *parent = nullptr);

    QLabel *LblProductName;
    QLabel *LabelSoftVersion;
    QLabel *LabelSaveServiceData;
    QTimer *Timer1;

    // Installed by the 3D-sensor opening, cleared when the sensor closes.
    std::function<void()> SupportPackageHandler;
    // Where the about box learns whether the chosen source has service data and whether a scan or live
    // picture is running.
    std::function<bool()> ServiceDataAvailable;
    std::function<bool()> AcquisitionIdle;

    void Timer1Timer();
    void LabelSaveServiceDataClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

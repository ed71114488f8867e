#pragma once
#include "sensor3d/FacetorDevice.h"

#include <QWidget>

class QPushButton;

// The 3D-sensor device object as the program's hidden form "Facetor3D": all behaviour is in
// sensor3d::FacetorDevice; the form only mirrors its two buttons. Created once, never shown.
// Owner: the UI thread; see FacetorDevice for what other threads may call.
class TDlgFacetor : public QWidget, public sensor3d::FacetorDevice
{
    Q_OBJECT
public:
    TDlgFacetor(QWidget *parent, Sensor3DSettings &settings);
    ~TDlgFacetor() override;

    // File dialog filters of the form (used through platform::UserDialogs()).
    static constexpr const char *SaveDialogFilter = "BMP|*.bmp|PNG|*.png|JPEG|*.jpg";
    static constexpr const char *SaveImageStackDialogFilter = "Support package|*.bin";
    static constexpr const char *OpenDialogLoadDatabaseFilter = "Database files|*.bin";

    QPushButton *ButtonProcess = nullptr;
    QPushButton *ButtonConnectDisconnect = nullptr;

private:
    void ShowButtons();
};

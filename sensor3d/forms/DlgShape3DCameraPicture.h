#pragma once
#include "sensor3d/FacetorDevice.h"

#include <QDialog>
#include <QImage>

#include <atomic>
#include <functional>

class QAction;
class QTimer;

namespace sensor3d
{
// The panel the camera picture is stretched onto, pixels copied without blending.
class CameraPicturePanel : public QWidget
{
public:
    explicit CameraPicturePanel(QWidget *parent) : QWidget(parent) {}
    // One grey image of width x height bytes, rows without padding. The picture keeps its size until the
    // grid size changes, so a picture allocates nothing.
    void SetPicture(const unsigned char *image, int width, int height);
    const QImage &Picture() const { return picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture;
};
} // namespace sensor3d

// "Camera live": the 3D sensor's grey camera picture while the scan thread runs in camera mode.
// Owner: the UI thread. The scan thread reads LiveActive and increases PictureCounter (whole values);
// every other call reaches it through the thread's hand-overs.
class TDlgShape3DCameraPicture : public QDialog, public sensor3d::ICameraLiveWindow
{
    Q_OBJECT
public:
    TDlgShape3DCameraPicture(QWidget *parent, sensor3d::FacetorDevice &facetor);
    ~TDlgShape3DCameraPicture() override;

    sensor3d::CameraPicturePanel *PanelOpenGL2D = nullptr;
    QAction *Save1 = nullptr;
    QAction *Drawmiddlelines1 = nullptr;
    QAction *DefineCameraROI1 = nullptr;
    QTimer *Timer1 = nullptr;

    std::atomic<bool> PictureSaveRequested{false};
    // Saves the program settings (mouse released on the picture).
    std::function<void()> OnSaveProgramSettings;
    std::atomic<int> PictureCounter{0};

    // ICameraLiveWindow
    bool LiveActive() const override { return liveActive.load(); }
    void ShowPictureWindow() override;
    void ClosePictureWindow() override;
    void DrawCameraArray(const unsigned char *image, int width, int height) override;
    void CountPicture() override { ++PictureCounter; }

    void Timer1Timer();
    void Save1Click() { PictureSaveRequested = true; }
    // The file for "Save as..." (8-bit text), empty when cancelled.
    std::string SelectFileName();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    sensor3d::FacetorDevice &device;
    std::atomic<bool> liveActive{false};
};

#include "sensor3d/forms/DlgShape3DCameraPicture.h"

#include "platform/ui/UserDialogs.h"
#include "sensor3d/forms/DlgFacetor.h"

#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace sensor3d
{

void CameraPicturePanel::SetPicture(const unsigned char *image, int width, int height)
{
    // A sensor of another size gets a new picture; QImage pads its rows, the sensor's are not padded.
    if (picture.width() != width || picture.height() != height)
        picture = QImage(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), image + static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
    repaint();
}

void CameraPicturePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), picture);
}

} // namespace sensor3d

TDlgShape3DCameraPicture::TDlgShape3DCameraPicture(QWidget *parent, sensor3d::FacetorDevice &facetor)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), device(facetor)
{
    setWindowTitle("Camera live");
    resize(838, 616);
    auto *menu = new QMenuBar(this);
    QMenu *picture = menu->addMenu("Picture");
    Save1 = picture->addAction("Save as...");
    Drawmiddlelines1 = picture->addAction("Draw orientation lines");
    Drawmiddlelines1->setCheckable(true); // only its check mark toggles
    QMenu *roi = menu->addMenu("ROI");
    DefineCameraROI1 = roi->addAction("Define camera ROI"); // the stored camera ROI is not applied to the sensor
    PanelOpenGL2D = new sensor3d::CameraPicturePanel(this);
    PanelOpenGL2D->setObjectName("PanelOpenGL2D");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(PanelOpenGL2D);
    PanelOpenGL2D->installEventFilter(this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
}

TDlgShape3DCameraPicture::~TDlgShape3DCameraPicture()
{
    // A live run draws into this window: end it before the window goes.
    if (device.CameraWindow == this) {
        device.StopScanThread();
        device.CameraWindow = nullptr;
    }
}

// The window system's own show and hide (restore and minimise, spontaneous events) leave the run alone:
// only showing and closing the window start and end it.
void TDlgShape3DCameraPicture::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        liveActive = true;
        PictureCounter = 0;
        Timer1->start();
    }
    QDialog::showEvent(event);
}

void TDlgShape3DCameraPicture::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        liveActive = false;
        Timer1->stop();
    }
    QDialog::hideEvent(event);
}

bool TDlgShape3DCameraPicture::eventFilter(QObject *watched, QEvent *event)
{
    // Letting go of the mouse on the picture keeps the settings, as the operator may have just aimed the sensor.
    if (watched == PanelOpenGL2D && event->type() == QEvent::MouseButtonRelease && OnSaveProgramSettings)
        OnSaveProgramSettings();
    return QDialog::eventFilter(watched, event);
}

void TDlgShape3DCameraPicture::ShowPictureWindow()
{
    if (!liveActive)
        show();
}

void TDlgShape3DCameraPicture::ClosePictureWindow()
{
    if (liveActive)
        close();
}

void TDlgShape3DCameraPicture::Timer1Timer()
{
    setWindowTitle("Camera live picture FPS:" + QString::number(PictureCounter.load()));
    PictureCounter = 0;
}

std::string TDlgShape3DCameraPicture::SelectFileName()
{
    int filterIndex = 1;
    QString fileName;
    if (!platform::UserDialogs().SaveFile(QString(), TDlgFacetor::SaveDialogFilter, filterIndex, fileName))
        return {};
    return fileName.toLocal8Bit().toStdString();
}

void TDlgShape3DCameraPicture::DrawCameraArray(const unsigned char *image, int width, int height)
{
    PanelOpenGL2D->SetPicture(image, width, height);
    if (!PictureSaveRequested.exchange(false))
        return;
    const std::string file = SelectFileName();
    if (file.empty())
        return;
    if (device.WriteData("SaveCameraImage=" + file, 0) != 0)
        platform::ShowError("Could not save file");
}

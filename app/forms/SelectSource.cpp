/*
 * Offers four clickable pictures in a row, one per data source. A click stores the number of the
 * source in ChosenSource and closes the dialog as accepted. SelectedSource is not changed here, so
 * a choice alone does not switch the source in use.
 */
#include "app/forms/SelectSource.h"

#include "app/forms/ClickableImage.h"
#include "app/forms/Pictures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace
{
// The row must already be installed on a widget: adding the panel then gives it a parent, which
// deletes the panel and the image inside it. The returned pointer is only for access.
ClickableImage *AddSourcePanel(QHBoxLayout *row, const QPixmap &picture, const QString &objectName)
{
    auto *panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(panel);
    auto *image = new ClickableImage;
    image->setObjectName(objectName);
    image->setPixmap(picture);
    image->setCursor(Qt::PointingHandCursor);
    layout->addWidget(image);
    row->addWidget(panel);
    return image;
}
} // namespace

TDlgSelectSource::TDlgSelectSource(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Select source");
    auto *row = new QHBoxLayout(this);
    ImageLaserScanner = AddSourcePanel(row, pictures::LaserScanner(), "ImageLaserScanner");
    ImageFacetor = AddSourcePanel(row, pictures::Facetor(), "ImageFacetor");
    ImageTCPServer = AddSourcePanel(row, pictures::TCPServer(), "ImageTCPServer");
    ImageRecording = AddSourcePanel(row, pictures::Recording(), "ImageRecording");
    // These numbers are the ones SelectedSource uses, so they must change together.
    connect(ImageLaserScanner, &ClickableImage::clicked, this, [this] { Choose(0); });
    connect(ImageFacetor, &ClickableImage::clicked, this, [this] { Choose(1); });
    connect(ImageTCPServer, &ClickableImage::clicked, this, [this] { Choose(2); });
    connect(ImageRecording, &ClickableImage::clicked, this, [this] { Choose(3); });
    // QDialog already closes with Cancel (reject) on Escape.
}

void TDlgSelectSource::Choose(int source)
{
    // Stored before accept(), so the caller finds the new value when exec() returns.
    ChosenSource = source;
    accept();
}

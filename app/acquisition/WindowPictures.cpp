/*
 * Draws the status and arrow images in code on transparent pixmaps, so no image files are needed.
 * Both functions build a new pixmap at each call and keep none.
 */
#include "app/acquisition/WindowPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace acquisition
{

// The index picks both the disc's colour and the white sign on it: a tick, a cross or a bar.
QPixmap StatusPicture(int index)
{
    static const QColor colours[] = {QColor(40, 190, 70), QColor(220, 50, 40), QColor(150, 150, 150)};
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    // Guards the colour table; an index outside 0 to 2, such as the -1 for no image, gives a fully
    // transparent picture.
    if (index < 0 || index > 2)
        return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours[index].darker(150), 1));
    painter.setBrush(colours[index]);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    painter.setPen(QPen(Qt::white, 1.6));
    if (index == 0) {
        painter.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(7, 10.5), QPointF(11, 5.5)}));
    } else if (index == 1) {
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else {
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
    }
    return picture;
}

// Any index other than 0 gives the arrow that points right.
QPixmap ArrowPicture(int index)
{
    QPixmap picture(12, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 230));
    QPainterPath arrow;
    if (index == 0) {
        arrow.moveTo(9, 2);
        arrow.lineTo(3, 8);
        arrow.lineTo(9, 14);
    } else {
        arrow.moveTo(3, 2);
        arrow.lineTo(9, 8);
        arrow.lineTo(3, 14);
    }
    arrow.closeSubpath();
    painter.drawPath(arrow);
    return picture;
}

} // namespace acquisition

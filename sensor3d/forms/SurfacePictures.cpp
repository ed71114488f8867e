/*
 * Draws small icons entirely in code. Each call builds a new pixmap, paints a dark background and
 * lets the index select the one drawing put on top, so calls share no state. QPixmap needs an
 * existing QGuiApplication, so the application object must come first.
 */
#include "sensor3d/forms/SurfacePictures.h"

#include <QPainter>
#include <QPainterPath>

namespace sensor3d
{

QPixmap SurfacePicture(int index)
{
    constexpr int Size = 48;
    QPixmap picture(Size, Size);
    // A new QPixmap has undefined content, so the fill must cover it before anything is drawn.
    picture.fill(QColor(30, 30, 30));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(8, 8, 32, 32);
    switch (index) {
    case 0: { // a shiny sphere
        // The gradient centre lies up and left of the body's centre (24, 24), which puts the
        // highlight off-centre.
        QRadialGradient shine(QPointF(19, 17), 22);
        shine.setColorAt(0, Qt::white);
        shine.setColorAt(0.3, QColor(170, 190, 220));
        shine.setColorAt(1, QColor(40, 60, 100));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shine);
        painter.drawEllipse(body);
        break;
    }
    case 1: // a translucent block
        painter.setPen(QPen(QColor(200, 220, 240), 1));
        painter.setBrush(QColor(180, 210, 240, 110));
        painter.drawRoundedRect(body, 4, 4);
        painter.setBrush(QColor(180, 210, 240, 70));
        // Insetting by 6 gives a 20 x 20 block whose alpha adds to the outer one, so the middle
        // looks denser.
        painter.drawRoundedRect(body.adjusted(6, 6, -6, -6), 3, 3);
        break;
    case 2: // black and white squares
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                painter.fillRect(QRectF(8 + x * 8, 8 + y * 8, 8, 8), (x + y) % 2 ? Qt::white : Qt::black);
        painter.setPen(QPen(Qt::gray, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(body);
        break;
    case 3: // a gear: the sensor's defaults
        painter.setPen(QPen(QColor(210, 210, 210), 5, Qt::SolidLine, Qt::RoundCap));
        for (int spoke = 0; spoke < 8; ++spoke) {
            // Save and restore keep the rotations from adding up: spoke 3 turns by 135 degrees
            // from upright axes.
            painter.save();
            painter.translate(24, 24);
            painter.rotate(spoke * 45);
            painter.drawLine(QPointF(0, 10), QPointF(0, 15));
            painter.restore();
        }
        painter.setPen(QPen(QColor(210, 210, 210), 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(24, 24), 9, 9);
        break;
    case 4: { // a document: the user's parameter file
        painter.setPen(QPen(QColor(60, 60, 60), 1));
        painter.setBrush(QColor(245, 245, 235));
        painter.drawRect(QRectF(12, 7, 24, 34));
        painter.setPen(QPen(QColor(90, 120, 200), 2));
        // Lines fall at y = 14, 20, 26, 32 and 38, inside the page's bottom edge at 41.
        for (int line = 0; line < 5; ++line)
            painter.drawLine(QPointF(16, 14 + line * 6), QPointF(32, 14 + line * 6));
        break;
    }
    // Also catches every index outside 0 to 4, negative ones included.
    default: { // a lightning bolt: fast mode
        QPolygonF bolt({QPointF(27, 6), QPointF(13, 27), QPointF(23, 27), QPointF(19, 42), QPointF(35, 19),
                        QPointF(25, 19), QPointF(29, 6)});
        painter.setPen(QPen(QColor(150, 110, 0), 1));
        painter.setBrush(QColor(255, 200, 30));
        painter.drawPolygon(bolt);
        break;
    }
    }
    return picture;
}

} // namespace sensor3d

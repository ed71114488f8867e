/*
 * Paints the program's pictures with QPainter and returns them as pixmaps, so a QGuiApplication
 * must exist before the first call. Each picture starts from a transparent canvas and is built
 * back to front, because later shapes cover earlier ones. The logo and the profile sensor picture
 * share one scene that scales with its rectangle; the other shapes use fixed pixel positions that
 * fit their canvas size.
 */
#include "app/forms/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace pictures
{

namespace
{
// The text rests on the bottom edge of the area, so the area's height places it: 156 on a 160
// pixel canvas leaves 4 pixels below. The painter keeps this font and pen afterwards.
void DrawCaption(QPainter &p, const QRect &area, const QString &text, int pointSize, QColor color)
{
    QFont font("Sans", pointSize, QFont::Bold);
    p.setFont(font);
    p.setPen(color);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignBottom, text);
}

// A sensor head casting a laser line onto a wavy surface, used by the logo and the profile source.
void DrawSensorScene(QPainter &p, const QRectF &area)
{
    // All sizes are fractions of the area. For QRectF(10, 10, 140, 110) the head is 33.6 wide and
    // 24.2 high, starting at x = 63.2, centred on x = 80.
    const QRectF head(area.center().x() - area.width() * 0.12, area.top(), area.width() * 0.24, area.height() * 0.22);
    QLinearGradient metal(head.topLeft(), head.bottomLeft());
    metal.setColorAt(0, QColor(0x5A, 0x6B, 0x7D));
    metal.setColorAt(1, QColor(0x27, 0x33, 0x40));
    p.setBrush(metal);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(head, 6, 6);
    const qreal surfaceY = area.top() + area.height() * 0.78;
    QPolygonF fan;
    fan << QPointF(head.center().x(), head.bottom()) << QPointF(area.left() + area.width() * 0.1, surfaceY)
        << QPointF(area.right() - area.width() * 0.1, surfaceY);
    // The low alpha of 70 out of 255 lets the background show through the fan.
    p.setBrush(QColor(255, 40, 40, 70));
    p.drawPolygon(fan);
    QPainterPath wave;
    wave.moveTo(area.left(), surfaceY);
    for (int i = 0; i <= 60; ++i) {
        const qreal x = area.left() + area.width() * i / 60.0;
        // The angle runs from 0 to 10 radians, about one and a half waves, with a height of 5% of
        // the area: 10 pixels for the logo. Dividing by 6.0 rather than 6 keeps the curve smooth,
        // as whole numbers would turn it into steps.
        wave.lineTo(x, surfaceY - std::sin(i / 6.0) * area.height() * 0.05);
    }
    p.setPen(QPen(QColor(255, 50, 50), 3));
    // drawPath also fills with the current brush, so the fan's red would otherwise fill the bends
    // of the wave.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

QPixmap Canvas(int w, int h)
{
    QPixmap pixmap(w, h);
    // A new pixmap has undefined content; filling it keeps the parts outside the shapes
    // see-through.
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

QPixmap Logo()
{
    QPixmap pixmap = Canvas(520, 300);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is in canvas pixels, so its end of 300 has to follow the canvas height.
    QLinearGradient background(0, 0, 0, 300);
    background.setColorAt(0, QColor(0x1B, 0x3A, 0x52));
    background.setColorAt(1, QColor(0x0D, 0x1C, 0x28));
    p.setBrush(background);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pixmap.rect(), 14, 14);
    DrawSensorScene(p, QRectF(40, 24, 300, 200));
    DrawCaption(p, QRect(0, 0, 520, 270), "Lumetra Duzu 3D", 26, QColor(0xE8, 0xF4, 0xFA));
    return pixmap;
}

QPixmap ConnectBig()
{
    QPixmap pixmap = Canvas(96, 96);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow is centred 8 pixels above the middle of the circle, which makes the button look lit
    // from above.
    QRadialGradient glow(48, 40, 48);
    glow.setColorAt(0, QColor(0x7F, 0xE0, 0xFF));
    glow.setColorAt(1, QColor(0x1C, 0x7E, 0xA8));
    p.setBrush(glow);
    p.setPen(QPen(QColor(0xE8, 0xF4, 0xFA), 3));
    p.drawEllipse(QRectF(4, 4, 88, 88));
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 120 and spanning 300 degrees ends at 60, which leaves a gap at the top for the
    // upright line.
    p.drawArc(QRectF(26, 28, 44, 44), 120 * 16, 300 * 16);
    p.drawLine(QPointF(48, 20), QPointF(48, 48));
    return pixmap;
}

QPixmap LaserScanner()
{
    QPixmap pixmap = Canvas(160, 160);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawSensorScene(p, QRectF(10, 10, 140, 110));
    DrawCaption(p, QRect(0, 0, 160, 156), "Profile sensor", 10, QColor(0x1F, 0x2A, 0x36));
    return pixmap;
}

QPixmap Facetor()
{
    QPixmap pixmap = Canvas(160, 160);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x34, 0x44, 0x55));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(30, 14, 100, 34), 6, 6);
    p.setBrush(QColor(0x8F, 0xD8, 0xF5));
    p.drawEllipse(QPointF(52, 31), 9, 9);
    p.drawEllipse(QPointF(108, 31), 9, 9);
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(0x3C, 0xA0, 0xD0, 160), 2));
        // The rays start at the lower edge of the head (14 + 34 = 48) and end 20 pixels apart,
        // from x = 30 to x = 130.
        p.drawLine(QPointF(80, 48), QPointF(30 + i * 20, 118));
    }
    DrawCaption(p, QRect(0, 0, 160, 156), "3D sensor", 10, QColor(0x1F, 0x2A, 0x36));
    return pixmap;
}

QPixmap TCPServer()
{
    QPixmap pixmap = Canvas(160, 160);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(0x40, 0x52, 0x66));
        p.setPen(Qt::NoPen);
        // Boxes 26 high at a pitch of 32 leave gaps of 6; the lamp at 27 is the middle of the
        // first box (14 + 13).
        p.drawRoundedRect(QRectF(45, 14 + i * 32, 70, 26), 4, 4);
        p.setBrush(QColor(0x5C, 0xE0, 0x7A));
        p.drawEllipse(QPointF(58, 27 + i * 32), 4, 4);
    }
    p.setPen(QPen(QColor(0x2C, 0x9C, 0xC8), 3));
    p.drawLine(QPointF(80, 110), QPointF(80, 126));
    p.drawLine(QPointF(40, 126), QPointF(120, 126));
    DrawCaption(p, QRect(0, 0, 160, 156), "TCP server", 10, QColor(0x1F, 0x2A, 0x36));
    return pixmap;
}

QPixmap Recording()
{
    QPixmap pixmap = Canvas(160, 160);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Two reels and the tape between them.
    const QColor reel(0x40, 0x52, 0x66);
    for (const double x : {52.0, 108.0}) {
        p.setPen(Qt::NoPen);
        p.setBrush(reel);
        p.drawEllipse(QPointF(x, 58), 24, 24);
        p.setBrush(QColor(0xE8, 0xEE, 0xF3));
        p.drawEllipse(QPointF(x, 58), 7, 7);
    }
    p.setPen(QPen(QColor(0x2C, 0x9C, 0xC8), 3));
    // At y = 82 (58 + 24) the tape touches the lower edge of both reels.
    p.drawLine(QPointF(52, 82), QPointF(108, 82));
    // The play mark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5C, 0xE0, 0x7A));
    p.drawPolygon(QPolygonF({QPointF(70, 94), QPointF(70, 120), QPointF(94, 107)}));
    DrawCaption(p, QRect(0, 0, 160, 156), "Recording", 10, QColor(0x1F, 0x2A, 0x36));
    return pixmap;
}

} // namespace pictures

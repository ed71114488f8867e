/*
 * Paints the dialog's two live pictures into images owned by the caller, and supplies the widget
 * that shows such an image and passes mouse positions on. Both draw functions clear the image to
 * black before testing whether they can draw, so a picture that cannot be drawn ends up black
 * instead of stale. They keep nothing between calls; the result reaches the screen through a
 * PaintBox's Bitmap.
 */
#include "profile_sensor/settings/forms/SensorViews.h"

#include <QMouseEvent>
#include <QPainter>

namespace sensorsettings
{

namespace
{
// fromRgb ignores the top byte and returns an opaque colour, so plain RGB constants need no alpha.
QColor ToColor(std::uint32_t rgb)
{
    return QColor::fromRgb(rgb);
}

// Filled 3 x 3 square centred on (x, y), as a point of the pictures.
void PointMark(QPainter &painter, int x, int y, const QColor &color)
{
    painter.fillRect(x - 1, y - 1, 3, 3, color);
}
} // namespace

// Both values are divisors of the scales in DrawLinearView. XRangeAtStart may be zero: the outline
// then narrows to a point at the top.
bool LinearViewDrawable(const TLinDat &record)
{
    return record.XRangeAtEnd != 0 && record.ZRange != 0;
}

void DrawLinearView(QImage &image, const LinearViewInput &in)
{
    const int w = image.width(), h = image.height();
    image.fill(Qt::black);
    if (in.record == nullptr || !LinearViewDrawable(*in.record) || w < 2 || h < 2)
        return;
    const TLinDat &record = *in.record;
    QPainter painter(&image);
    // Pixels per unit, with x = 0 mid-picture. For w = 201 and XRangeAtEnd = 100, sx is 2 and a
    // point at x = 10 lands in column int(100.5 + 20 + 0.5) = 121.
    const double sx = (w - 1) / static_cast<double>(record.XRangeAtEnd);
    const double sz = (h - 1) / static_cast<double>(record.ZRange);
    const double si = (h - 1) / 255.0;

    painter.setPen(ToColor(Silver));
    const double a = w / 2 - record.XRangeAtStart * sx / 2, b = w / 2 + record.XRangeAtStart * sx / 2;
    const double c = w / 2 - record.XRangeAtEnd * sx / 2, d = w / 2 + record.XRangeAtEnd * sx / 2;
    painter.drawLine(QPointF(a, 1), QPointF(b, 1));
    painter.drawLine(QPointF(c, h - 1), QPointF(d, h - 1));
    painter.drawLine(QPointF(a, 1), QPointF(c, h - 1));
    painter.drawLine(QPointF(b, 1), QPointF(d, h - 1));

    painter.setPen(ToColor(Blue));
    // Window corners carry z negated, so z = -ZStart falls on row 0. The profile points below
    // count z up from the far end instead, where z = ZRange is row 0; the two formulas are not
    // interchangeable.
    const auto corner = [&](std::complex<double> p) {
        return QPointF(static_cast<int>(w / 2.0 + p.real() * sx + 0.5),
                       static_cast<int>((-p.imag() - record.ZStart) * sz));
    };
    painter.drawLine(corner(in.ranges.NearLeft), corner(in.ranges.NearRight));
    painter.drawLine(corner(in.ranges.FarLeft), corner(in.ranges.FarRight));

    if (in.points == nullptr || in.intensities == nullptr)
        return;
    for (int j = 0; j < ProfilePoints; ++j) {
        const std::complex<double> p = in.points[j];
        // Exactly (0, 0) marks an empty entry; drawn, it would leave a false mark at the bottom
        // centre.
        if (p == std::complex<double>(0, 0))
            continue;
        const SignalColors colors = ColorsOfEntry(j, in.typeOfPeak);
        const int x = static_cast<int>(w / 2.0 + p.real() * sx + 0.5);
        const int y = static_cast<int>((record.ZRange - p.imag()) * sz);
        PointMark(painter, x, y, ToColor(colors.point));
        painter.setPen(ToColor(colors.intensity));
        painter.drawPoint(x, static_cast<int>(h - in.intensities[j] * si));
    }
}

void DrawMatrixView(QImage &image, MatrixSize size, const std::complex<double> *matrixPoints, const double roi[4])
{
    image.fill(Qt::black);
    if (image.width() < 2 || image.height() < 2)
        return;
    const MatrixViewGeometry view(image.width(), image.height(), size);
    QPainter painter(&image);
    if (matrixPoints != nullptr)
        for (int j = 0; j < ProfilePoints; ++j) {
            const std::complex<double> p = matrixPoints[j];
            if (p != std::complex<double>(0, 0))
                PointMark(painter, static_cast<int>(view.X(p.real())), static_cast<int>(view.Y(p.imag())), Qt::white);
        }
    // Comes after the points so that the frame and its handles stay on top of them.
    const RoiRect r = RoiOnView(view, roi);
    painter.setPen(QPen(ToColor(Blue), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(QPointF(r.x1, r.y1), QPointF(r.x2, r.y2)));
    for (RoiEdge edge : {RoiEdge::Left, RoiEdge::Right, RoiEdge::Top, RoiEdge::Bottom}) {
        double cx, cy;
        HandleCentre(r, edge, cx, cy);
        painter.fillRect(QRectF(cx - HandleHalf, cy - HandleHalf, 2 * HandleHalf, 2 * HandleHalf), Qt::white);
    }
}

PaintBox::PaintBox(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before paintEvent, so whatever paintEvent leaves
    // uncovered is undefined; Bitmap should fill the widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (Bitmap.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, Bitmap);
}

// Positions are widget pixels, which equal picture pixels because Bitmap is drawn unscaled at (0,
// 0). The button is not passed on.
void PaintBox::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event->position().toPoint().x(), event->position().toPoint().y());
}

void PaintBox::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void PaintBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(event->position().toPoint().x(), event->position().toPoint().y());
}

} // namespace sensorsettings

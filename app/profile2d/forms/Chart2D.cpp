/*
 * Draws the profile points as single pixels over a grid with labelled axes, and lets the mouse
 * zoom and scroll them. ShowProfiles copies the points and asks for a repaint; paintEvent then
 * draws the axes first, because their tick positions become the grid. The range on screen is view,
 * while home is the range a zoom-out restores. Conversions between pixels and axis values divide
 * by the size of the plot or of view, so neither may become zero.
 */
#include "app/profile2d/forms/Chart2D.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

using profile2d::ChartAxes;
using profile2d::SlotCapacity;
using profile2d::SlotPoints;

namespace
{
constexpr int MarginLeft = 56, MarginRight = 16, MarginTop = 16, MarginBottom = 28;
constexpr QRgb SeriesColour = 0xFFFF0000;
constexpr int MinLeftLabelSpacing = 20;
constexpr int MinBottomLabelSpacing = 64;

// A 1-2-5 step such that `pixelsPerUnit * step` is at least `minPixels`.
double TickStep(double pixelsPerUnit, int minPixels)
{
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit))
        return 1.0;
    // With 10 pixels per unit and 64 minPixels, raw is 6.4 and decade 1; factors 1, 2 and 5 are
    // too small, so the step is 10, or 100 pixels.
    const double raw = minPixels / pixelsPerUnit;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * decade >= raw)
            return factor * decade;
    // Reached only if rounding leaves ten decades just below raw.
    return 10.0 * decade;
}

QString AxisLabel(double value, double step)
{
    // Enough decimals to tell neighbouring ticks apart: step 0.5 gives one, step 0.05 gives two.
    const int decimals = step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    // Repeated adding of the step can miss zero by a tiny amount, which could otherwise be
    // labelled as minus zero.
    return QString::number(std::abs(value) < step * 1e-9 ? 0.0 : value, 'f', decimals);
}

void Normalise(double &low, double &high)
{
    // An empty or reversed range becomes one unit wide: 5..5 turns into 5..6.
    if (!(high > low))
        high = low + 1.0;
}
} // namespace

Chart2D::Chart2D(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held and OnCursorMoved would stay
    // silent otherwise.
    setMouseTracking(true);
    setMinimumSize(200, 150);
    // Full size from the start; pointCount says how much of it is valid.
    pointX.resize(SlotCapacity * SlotPoints);
    pointZ.resize(SlotCapacity * SlotPoints);
}

void Chart2D::SetAxes(const ChartAxes &axes)
{
    automatic = false;
    view = axes;
    Normalise(view.XMin, view.XMax);
    Normalise(view.ZMin, view.ZMax);
    home = view;
    update();
}

void Chart2D::SetAutomaticAxes(int offsetPixels)
{
    automatic = true;
    movedByOperator = false;
    automaticOffset = std::max(0, offsetPixels);
    FitAxesToData();
}

void Chart2D::FitAxesToData()
{
    // Reversed infinities: the first finite point replaces both ends, and low stays above high
    // when there is none.
    double xLow = INFINITY, xHigh = -INFINITY, zLow = INFINITY, zHigh = -INFINITY;
    for (int i = 0; i < pointCount; ++i) {
        if (!std::isfinite(pointX[i]) || !std::isfinite(pointZ[i]))
            continue;
        xLow = std::min(xLow, pointX[i]), xHigh = std::max(xHigh, pointX[i]);
        zLow = std::min(zLow, pointZ[i]), zHigh = std::max(zHigh, pointZ[i]);
    }
    if (xLow > xHigh)
        return; // no data: the axes stay
    const QRect plot = PlotRect();
    home = view = profile2d::AutomaticAxes(xLow, xHigh, zLow, zHigh, plot.width(), plot.height(), automaticOffset);
    update();
}

QRect Chart2D::PlotRect() const
{
    // At least one pixel each way, even in a tiny widget, since the conversions divide by these
    // sizes.
    return QRect(MarginLeft, MarginTop, std::max(1, width() - MarginLeft - MarginRight),
                 std::max(1, height() - MarginTop - MarginBottom));
}

double Chart2D::BottomAxisValue(int px) const
{
    const QRect plot = PlotRect();
    // With a view of 0..100 on a plot 500 pixels wide, pixel 306 is 250 from the left edge and
    // gives 50.
    return view.XMin + (px - plot.left()) * (view.XMax - view.XMin) / plot.width();
}

double Chart2D::LeftAxisValue(int py) const
{
    const QRect plot = PlotRect();
    return view.ZMin + (py - plot.top()) * (view.ZMax - view.ZMin) / plot.height(); // inverted: grows down
}

int Chart2D::PixelOfX(double x) const
{
    const QRect plot = PlotRect();
    // Floor, not truncation: a value half a pixel left of the plot maps to the pixel before it,
    // not onto its first column.
    return plot.left() + static_cast<int>(std::floor((x - view.XMin) * plot.width() / (view.XMax - view.XMin)));
}

int Chart2D::PixelOfZ(double z) const
{
    const QRect plot = PlotRect();
    return plot.top() + static_cast<int>(std::floor((z - view.ZMin) * plot.height() / (view.ZMax - view.ZMin)));
}

void Chart2D::ShowProfiles(const double (*x)[SlotPoints], const double (*z)[SlotPoints], int slotCount)
{
    slotCount = std::clamp(slotCount, 0, SlotCapacity);
    for (int i = 0; i < slotCount; ++i) {
        // x[i] is a whole row, so sizeof covers all 4096 doubles.
        std::memcpy(pointX.data() + i * SlotPoints, x[i], sizeof x[i]);
        std::memcpy(pointZ.data() + i * SlotPoints, z[i], sizeof z[i]);
    }
    pointCount = slotCount * SlotPoints;
    // New data must not undo a zoom or scroll made by the operator.
    if (automatic && !movedByOperator)
        FitAxesToData();
    update();
}

void Chart2D::PaintPoints(const QRect &plot)
{
    if (plotImage.size() != plot.size())
        plotImage = QImage(plot.size(), QImage::Format_RGB32);
    plotImage.fill(Qt::white);
    {
        // The grid lies behind the points.
        QPainter gridPainter(&plotImage);
        // Ticks are stored in widget pixels, while the image begins at the plot's corner.
        gridPainter.translate(-plot.topLeft());
        gridPainter.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
        for (int px : xTicks)
            gridPainter.drawLine(px, plot.top(), px, plot.bottom());
        for (int py : zTicks)
            gridPainter.drawLine(plot.left(), py, plot.right(), py);
    }
    const double sx = plot.width() / (view.XMax - view.XMin);
    const double sz = plot.height() / (view.ZMax - view.ZMin);
    const int w = plot.width(), h = plot.height();
    // Pixels are written directly for speed; the grid painter has already ended in the block
    // above.
    auto *bits = reinterpret_cast<QRgb *>(plotImage.bits());
    // Rows are counted in 4-byte pixels, as bytesPerLine is in bytes.
    const qsizetype stride = plotImage.bytesPerLine() / 4;
    for (int i = 0; i < pointCount; ++i) {
        const double px = (pointX[i] - view.XMin) * sx;
        const double pz = (pointZ[i] - view.ZMin) * sz;
        // Checked before the casts below, because converting an out-of-range double to int is
        // undefined.
        if (!(px >= 0 && px < w && pz >= 0 && pz < h)) // also rejects NaN
            continue;
        bits[static_cast<int>(pz) * stride + static_cast<int>(px)] = SeriesColour;
    }
}

void Chart2D::PaintAxes(QPainter &painter, const QRect &plot)
{
    const QPen frame(Qt::black);
    const QFontMetrics metrics(font());
    xTicks.clear();
    zTicks.clear();

    const double xStep = TickStep(plot.width() / (view.XMax - view.XMin), MinBottomLabelSpacing);
    // Starts at the first multiple of the step inside the view: for -15..15 and step 10 the ticks
    // are -10, 0 and 10. The small tolerance keeps a tick on the upper end despite rounding.
    for (double x = std::ceil(view.XMin / xStep) * xStep; x <= view.XMax + xStep * 1e-9; x += xStep) {
        const int px = PixelOfX(x);
        xTicks.push_back(px);
        painter.setPen(frame);
        painter.drawLine(px, plot.bottom() + 1, px, plot.bottom() + 4);
        const QString label = AxisLabel(x, xStep);
        painter.drawText(px - metrics.horizontalAdvance(label) / 2, plot.bottom() + 6 + metrics.ascent(), label);
    }
    const double zStep = TickStep(plot.height() / (view.ZMax - view.ZMin), MinLeftLabelSpacing);
    for (double z = std::ceil(view.ZMin / zStep) * zStep; z <= view.ZMax + zStep * 1e-9; z += zStep) {
        const int py = PixelOfZ(z);
        zTicks.push_back(py);
        painter.setPen(frame);
        painter.drawLine(plot.left() - 4, py, plot.left() - 1, py);
        const QString label = AxisLabel(z, zStep);
        painter.drawText(plot.left() - 6 - metrics.horizontalAdvance(label), py + metrics.ascent() / 2 - 1, label);
    }
}

void Chart2D::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect plot = PlotRect();
    PaintAxes(painter, plot); // labels and ticks; collects the grid positions
    PaintPoints(plot);
    painter.drawImage(plot.topLeft(), plotImage);
    painter.setPen(Qt::black);
    // Grown by one pixel so that the frame surrounds the image and covers no points.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));
    if (zooming) {
        painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(dragStart, dragNow).normalized());
    }
}

void Chart2D::mousePressEvent(QMouseEvent *event)
{
    dragStart = dragNow = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        zooming = true;
    else if (event->button() == Qt::MiddleButton)
        scrolling = true;
}

void Chart2D::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (zooming) {
        dragNow = at;
        update();
    } else if (scrolling) {
        // Moves by the distance since the previous event, so dragNow has to follow each time.
        ScrollBy(at - dragNow);
        dragNow = at;
    }
    if (OnCursorMoved)
        OnCursorMoved(BottomAxisValue(at.x()), LeftAxisValue(at.y()));
}

void Chart2D::mouseReleaseEvent(QMouseEvent *event)
{
    if (zooming && event->button() == Qt::LeftButton) {
        zooming = false;
        const QPoint end = event->position().toPoint();
        const QPoint drag = end - dragStart;
        // Both directions must exceed 3 pixels to zoom: a drag of (100, 80) zooms in, (-10, 80)
        // restores home, and (2, 3) changes nothing.
        if (drag.x() > 3 && drag.y() > 3) {
            ChartAxes zoomed{BottomAxisValue(dragStart.x()), BottomAxisValue(end.x()), LeftAxisValue(dragStart.y()),
                             LeftAxisValue(end.y())};
            view = zoomed;
            movedByOperator = true;
        } else if (drag.x() < -3 || drag.y() < -3) {
            view = home;
            // Lets ShowProfiles fit automatic axes again with the next picture.
            movedByOperator = false;
        }
        update();
    } else if (scrolling && event->button() == Qt::MiddleButton) {
        scrolling = false;
    }
}

void Chart2D::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnDoubleClick)
        OnDoubleClick();
}

void Chart2D::ScrollBy(const QPoint &pixels)
{
    // Without points there is no smallest or largest element to dereference below.
    if (pointCount == 0)
        return;
    const auto [xLow, xHigh] = std::minmax_element(pointX.begin(), pointX.begin() + pointCount);
    const auto [zLow, zHigh] = std::minmax_element(pointZ.begin(), pointZ.begin() + pointCount);
    const QRect plot = PlotRect();
    // Dragging moves the data with the mouse; the view never leaves the data beyond where it already is.
    auto shift = [](double low, double high, double delta, double dataLow, double dataHigh) {
        // With low 0, dataLow -5 and delta -8 the view moves by -5; if low is already below the
        // data it does not move.
        if (delta < 0)
            return std::max(delta, std::min(0.0, dataLow - low));
        return std::min(delta, std::max(0.0, dataHigh - high));
    };
    // Negative because the view moves against the mouse: 50 pixels right on a 500-pixel plot
    // showing 100 units shifts it by -10.
    const double dx = -pixels.x() * (view.XMax - view.XMin) / plot.width();
    const double dz = -pixels.y() * (view.ZMax - view.ZMin) / plot.height();
    const double sx = shift(view.XMin, view.XMax, dx, *xLow, *xHigh);
    const double sz = shift(view.ZMin, view.ZMax, dz, *zLow, *zHigh);
    // Both ends move by the same amount, so scrolling keeps the zoom.
    view.XMin += sx;
    view.XMax += sx;
    view.ZMin += sz;
    view.ZMax += sz;
    movedByOperator = movedByOperator || sx != 0 || sz != 0;
    update();
}

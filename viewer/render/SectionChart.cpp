/*
 * Draws a measured cross-section as a height chart with two draggable cursors, and a colour scale
 * for deviations. Show is the entry point of the chart: it stores the section and cursors, fits
 * the axes, builds the readout and asks for a repaint, and paintEvent then draws from those stored
 * values. PixelOfAlong and AlongOfPixel both map through PlotArea, so drawing and dragging agree.
 * A drag changes one cursor and reports both positions through OnCursorsMoved, while the readout
 * text is rebuilt only by Show.
 */
#include "viewer/render/SectionChart.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"

namespace
{
QString Mm(double value)
{
    return QString::fromStdString(viewer::FormatMeasurement(value)) + " mm";
}

// Tick spacing of 1, 2 or 5 times a power of ten giving about `wanted` ticks over span.
double TickStep(double span, int wanted)
{
    // With span 200 and 8 ticks wanted, raw is 25 and decade 10; 10 and 20 are too small, so the
    // step is 50. A span that is not positive takes decade 1, since the logarithm needs a positive
    // number.
    const double raw = span / std::max(wanted, 1);
    const double decade = std::pow(10.0, std::floor(std::log10(raw > 0 ? raw : 1)));
    for (const double step : {1.0, 2.0, 5.0})
        if (step * decade >= raw)
            return step * decade;
    // Reached when raw lies above 5 decades: span 480 with 8 wanted gives raw 60, and the step
    // becomes 100.
    return 10 * decade;
}
} // namespace

SectionChart::SectionChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(160);
    // Without tracking, Qt sends move events only while a button is held, which is all that
    // dragging needs.
    setMouseTracking(false);
}

void SectionChart::Show(const viewer::Section &shown, double a, double b, double cursorWindow, double circleLimit)
{
    section = shown;
    cursorA = a;
    cursorB = b;
    window = cursorWindow;
    // Fit reads the section just stored, so it must come after the assignment and before the
    // repaint.
    Fit();
    double heightA = 0, heightB = 0;
    // The heights are means over the window around a cursor; if either cursor has no points, the
    // readout says so instead of giving a difference.
    const bool heights = viewer::SectionHeightAt(section, cursorA, window, heightA) &&
                         viewer::SectionHeightAt(section, cursorB, window, heightB);
    // The width is absolute, but the height difference keeps its sign as B minus A, so crossing
    // the cursors flips it.
    readout = "Width " + Mm(std::fabs(cursorB - cursorA)) + "   Height difference " +
              (heights ? Mm(heightB - heightA) : QString("- (no points at a cursor)"));
    // A fit that is neither valid nor classed as NotACircle adds nothing to the readout.
    const viewer::CircleFit circle = viewer::FitSectionCircle(section, cursorA, cursorB, circleLimit);
    if (circle.Valid())
        readout += "   Radius " + Mm(circle.Radius) + " (residual " + Mm(circle.Residual) + ")";
    else if (circle.Found == viewer::CircleFit::Shape::NotACircle)
        readout += "   Not a circle: residual " + Mm(circle.Residual);
    update();
}

QString SectionChart::HeightTitle() const
{
    return section.AgainstPlane ? "Height above reference plane (mm)" : "Height (mm), no reference plane";
}

QString SectionChart::AlongTitle() const
{
    return section.AgainstPlane ? "Along the line in the reference plane (mm)" : "Along the line on the floor (mm)";
}

void SectionChart::Fit()
{
    minAlong = 0;
    // The lower bound keeps the span above zero, because PixelOfAlong divides by it even for a
    // section of length 0.
    maxAlong = std::max(section.Length, 1e-3);
    minHeight = std::numeric_limits<double>::infinity();
    maxHeight = -std::numeric_limits<double>::infinity();
    for (const viewer::SectionPoint &p : section.Points) {
        minHeight = std::min<double>(minHeight, p.Height);
        maxHeight = std::max<double>(maxHeight, p.Height);
    }
    // Without points the minimum is still infinite, so a range of 0 to 1 stands in, which the
    // margin widens to -0.5 to 1.5.
    if (!std::isfinite(minHeight)) {
        minHeight = 0;
        maxHeight = 1;
    }
    // Heights from 2 to 12 get a margin of 1 and an axis from 1 to 13. A flat profile at 4 gets
    // the minimum of 0.5, so the axis runs from 3.5 to 4.5 and its span is never zero.
    const double margin = std::max((maxHeight - minHeight) * 0.1, 0.5);
    minHeight -= margin;
    maxHeight += margin;
}

QRectF SectionChart::PlotArea() const
{
    // Room above the plot for a readout of two lines on a narrow chart and the height axis's title.
    return QRectF(56, 52, std::max(width() - 64, 10), std::max(height() - 86, 10));
}

// In a plot 336 wide starting at 56, position 50 of a 200 mm section lands on pixel 140.
double SectionChart::PixelOfAlong(double along) const
{
    const QRectF area = PlotArea();
    return area.left() + (along - minAlong) / (maxAlong - minAlong) * area.width();
}

// Inverse of PixelOfAlong, clamped so that a drag past the edge of the plot leaves the cursor at
// the end of the section.
double SectionChart::AlongOfPixel(double x) const
{
    const QRectF area = PlotArea();
    return std::clamp(minAlong + (x - area.left()) / area.width() * (maxAlong - minAlong), minAlong, maxAlong);
}

void SectionChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 24));
    const QRectF area = PlotArea();
    // Pixel y grows downwards, so heights are measured up from the bottom of the plot.
    const auto yOf = [&](double h) {
        return area.bottom() - (h - minHeight) / (maxHeight - minHeight) * area.height();
    };
    painter.setPen(QColor(70, 70, 70));
    painter.drawRect(area);
    QFont small = font();
    small.setPointSizeF(std::max(small.pointSizeF() - 1, 6.0));
    painter.setFont(small);
    const double alongStep = TickStep(maxAlong - minAlong, 8), heightStep = TickStep(maxHeight - minHeight, 4);
    // Ticks start at the first multiple of the step inside the range, and the small tolerance
    // keeps the last one when repeated addition has rounded it slightly past the end.
    for (double t = std::ceil(minAlong / alongStep) * alongStep; t <= maxAlong + 1e-9; t += alongStep) {
        const double x = PixelOfAlong(t);
        painter.setPen(QColor(55, 55, 55));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::lightGray);
        painter.drawText(QRectF(x - 40, area.bottom() + 2, 80, 14), Qt::AlignHCenter, QString::number(t, 'g', 6));
    }
    // For an axis from 1 to 13 the step is 5, so the lines fall at 5 and 10.
    for (double t = std::ceil(minHeight / heightStep) * heightStep; t <= maxHeight + 1e-9; t += heightStep) {
        const double y = yOf(t);
        painter.setPen(QColor(55, 55, 55));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::lightGray);
        painter.drawText(QRectF(0, y - 7, area.left() - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(t, 'g', 6));
    }
    painter.setPen(Qt::lightGray);
    painter.drawText(QRectF(4, area.bottom() + 16, width() - 8, 14), Qt::AlignHCenter, AlongTitle());
    // Above the height axis, level: a title turned upright would not fit a low chart.
    painter.drawText(QRectF(4, area.top() - 16, area.width(), 14), Qt::AlignLeft | Qt::AlignVCenter, HeightTitle());
    // Points: at most a few per pixel column are worth drawing.
    painter.setPen(QColor(120, 200, 255));
    const std::size_t n = section.Points.size();
    // A plot 336 wide allows about 2688 points: 10000 points give a stride of 3 and some 3334
    // drawn, while fewer than 5376 are all drawn.
    const std::size_t stride = std::max<std::size_t>(1, n / static_cast<std::size_t>(std::max(area.width(), 1.0) * 8));
    for (std::size_t i = 0; i < n; i += stride)
        painter.drawPoint(QPointF(PixelOfAlong(section.Points[i].Along), yOf(section.Points[i].Height)));
    // Drawn after the points so the cursor lines stay visible over them.
    for (const auto &[along, colour] : {std::pair{cursorA, QColor(255, 80, 80)}, {cursorB, QColor(80, 255, 80)}}) {
        painter.setPen(QPen(colour, 1.5));
        const double x = PixelOfAlong(along);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    // The readout over the whole width, in the small font: two lines hold it on a narrow chart.
    painter.setPen(Qt::white);
    painter.drawText(QRectF(4, 2, width() - 8, area.top() - 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     readout);
}

void SectionChart::mousePressEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    // The press takes the nearer cursor, and A when both are equally far.
    dragged = std::fabs(x - PixelOfAlong(cursorA)) <= std::fabs(x - PixelOfAlong(cursorB)) ? 1 : 2;
    // Running the move handler at once brings the cursor to the pressed position without waiting
    // for a motion.
    mouseMoveEvent(event);
}

void SectionChart::mouseMoveEvent(QMouseEvent *event)
{
    if (dragged == 0)
        return;
    (dragged == 1 ? cursorA : cursorB) = AlongOfPixel(event->position().x());
    // No repaint is requested here; a call to Show does that and recomputes the readout for the
    // new positions.
    if (OnCursorsMoved)
        OnCursorsMoved(cursorA, cursorB);
}

void SectionChart::mouseReleaseEvent(QMouseEvent *)
{
    dragged = 0;
}

DeviationLegend::DeviationLegend(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(120);
}

void DeviationLegend::SetRange(double mm)
{
    // The range changes only the printed values, because the gradient is computed on a fixed scale
    // from 1 to -1.
    range = mm;
    update();
}

void DeviationLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bar(8, 6, 22, height() - 12);
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    // Nine stops run from the largest positive deviation at the top through zero in the middle to
    // the largest negative at the bottom; Qt blends between them.
    for (int i = 0; i <= 8; ++i) {
        const double t = i / 8.0;
        const viewer::DeviationColours::Rgb c = viewer::DeviationColours::ColourOf(1 - 2 * t, 1);
        gradient.setColorAt(t, QColor(c.r, c.g, c.b));
    }
    painter.fillRect(bar, gradient);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i <= 4; ++i) {
        // A range of 2 labels the bar 2, 1, 0, -1 and -2 from top to bottom.
        const double value = range * (1 - i / 2.0);
        const double y = bar.top() + bar.height() * i / 4;
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
        // Only values above zero get a plus sign, so the middle label has none.
        const QString text = (value > 0 ? "+" : "") + QString::fromStdString(viewer::FormatMeasurement(value)) + " mm";
        painter.drawText(QRectF(bar.right() + 8, y - 8, width() - bar.right() - 8, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

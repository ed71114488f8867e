/*
 * Shows a colour table between two vertical bars and rebuilds it when either bar moves. A bar's
 * change signal runs its handler, which corrects the position against the other bar; Changed then
 * rebuilds the table, repaints the box and calls the callback. SetPositions bypasses the handlers:
 * it redraws but does not call back.
 */
#include "viewer/render/ColorLegend.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

GradientPaintBox::GradientPaintBox(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(16, 64);
}

void GradientPaintBox::SetTable(const TProgramColors &newTable)
{
    table = newTable;
    update();
}

void GradientPaintBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width(), h = height();
    for (int i = 0; i < table.size(); ++i) {
        const int colour = viewer::LegendPenColor(table, i);
        // The colour is packed with red in the lowest byte: 0x0080FF is red 255, green 128, blue
        // 0.
        painter.setPen(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        const int y = viewer::LegendLineY(i, h);
        painter.drawLine(0, y, w, y);
    }
}

namespace
{
QSlider *MakeBar(QWidget *parent, int position)
{
    auto *bar = new QSlider(Qt::Vertical, parent);
    // The range comes before the value, because a new slider ends at 99 and would clamp a larger
    // position.
    bar->setRange(0, GradientBarMaximum);
    bar->setInvertedAppearance(true); // position 0 at the top, like the original track bars
    bar->setValue(position);
    return bar;
}
} // namespace

ColorLegend::ColorLegend(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    ScrollBoxStartGradient3D = MakeBar(this, GradientBarMaximum);
    ScrollBoxStartGradient3D->setObjectName("ScrollBoxStartGradient3D");
    PaintBoxGradient = new GradientPaintBox(this);
    PaintBoxGradient->setObjectName("PaintBoxGradient");
    ScrollBoxEndGradient3D = MakeBar(this, 0);
    ScrollBoxEndGradient3D->setObjectName("ScrollBoxEndGradient3D");
    layout->addWidget(ScrollBoxStartGradient3D);
    layout->addWidget(PaintBoxGradient, 1);
    layout->addWidget(ScrollBoxEndGradient3D);
    // Connected once both bars and the box exist and hold their first values, since the handlers
    // read both bars and repaint the box.
    connect(ScrollBoxStartGradient3D, &QSlider::valueChanged, this, [this] { ScrollBoxStartGradient3DChange(); });
    connect(ScrollBoxEndGradient3D, &QSlider::valueChanged, this, [this] { ScrollBoxEndGradient3DChange(); });
    DrawGradient();
}

void ColorLegend::SetPositions(int start, int end)
{
    {
        // With signals on, the new start would be corrected against the old end before the new end
        // is set.
        const QSignalBlocker blockStart(ScrollBoxStartGradient3D);
        const QSignalBlocker blockEnd(ScrollBoxEndGradient3D);
        ScrollBoxStartGradient3D->setValue(start);
        ScrollBoxEndGradient3D->setValue(end);
    }
    DrawGradient();
}

int ColorLegend::StartPosition() const
{
    return ScrollBoxStartGradient3D->value();
}

int ColorLegend::EndPosition() const
{
    return ScrollBoxEndGradient3D->value();
}

void ColorLegend::ScrollBoxStartGradient3DChange()
{
    const int corrected = viewer::CorrectStartBar(StartPosition(), EndPosition());
    if (corrected != StartPosition()) {
        // Without the block, setting the corrected value would enter this handler again and report
        // the change twice.
        const QSignalBlocker block(ScrollBoxStartGradient3D);
        ScrollBoxStartGradient3D->setValue(corrected);
    }
    Changed();
}

void ColorLegend::ScrollBoxEndGradient3DChange()
{
    const int corrected = viewer::CorrectEndBar(StartPosition(), EndPosition());
    if (corrected != EndPosition()) {
        const QSignalBlocker block(ScrollBoxEndGradient3D);
        ScrollBoxEndGradient3D->setValue(corrected);
    }
    Changed();
}

void ColorLegend::DrawGradient()
{
    table = viewer::MakeWindowGradient(StartPosition(), EndPosition());
    PaintBoxGradient->SetTable(table);
}

void ColorLegend::Changed()
{
    DrawGradient();
    // An empty callback would throw when called. The receiver gets a reference to the member
    // table, which the next bar move overwrites, so it must copy what it keeps.
    if (OnGradientChanged)
        OnGradientChanged(table);
}

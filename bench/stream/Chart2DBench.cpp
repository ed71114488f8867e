// 2D chart redraw of 16 x 4096 points on the UI thread, against QPainter::drawPoints of the same points.
#include "app/profile2d/forms/Chart2D.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{

using profile2d::SlotCapacity;
using profile2d::SlotPoints;

double PlotX[SlotCapacity][SlotPoints], PlotZ[SlotCapacity][SlotPoints];

void FillProfiles()
{
    for (int i = 0; i < SlotCapacity; ++i)
        for (int j = 0; j < SlotPoints; ++j) {
            PlotX[i][j] = -800.0 + 1600.0 * j / (SlotPoints - 1);
            PlotZ[i][j] = 40.0 + 3.5 * i + 8.0 * std::sin(PlotX[i][j] / 90.0);
        }
}

// Hand-over and a full repaint into the widget's backing pixmap, as one drawing pass costs.
void BM_Chart2DRedraw(benchmark::State &state)
{
    Chart2D chart;
    chart.resize(900, 560);
    QPixmap target(chart.size());
    for (auto _ : state) {
        chart.ShowProfiles(PlotX, PlotZ, SlotCapacity);
        chart.render(&target);
    }
    state.counters["points"] = SlotCapacity * SlotPoints;
}
BENCHMARK(BM_Chart2DRedraw)->Unit(benchmark::kMillisecond);

// Baseline: the same points as 1x1 points through QPainter into an image of the same size.
void BM_QPainterDrawPoints(benchmark::State &state)
{
    QImage image(900, 560, QImage::Format_RGB32);
    std::vector<QPointF> points(SlotCapacity * SlotPoints);
    for (auto _ : state) {
        for (int i = 0; i < SlotCapacity; ++i)
            for (int j = 0; j < SlotPoints; ++j)
                points[i * SlotPoints + j] = QPointF(450 + PlotX[i][j] * 0.4, PlotZ[i][j] * 4.4);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::red, 1));
        painter.drawPoints(points.data(), static_cast<int>(points.size()));
    }
}
BENCHMARK(BM_QPainterDrawPoints)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FillProfiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

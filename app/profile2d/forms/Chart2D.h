#pragma once
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "app/profile2d/SensorRangeAxes.h"

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <vector>

// The 2D profile chart: X across (bottom and top axes), distance from the sensor down (left and right
// axes, the left one inverted), one series of 1x1 pixel points. The left button drags a zoom rectangle
// (towards the lower right zooms in, any other direction restores the axes), the middle button scrolls
// within the data's bounds. Painting goes into one reused image, fast enough for 16 x 4096 points.
// Owner: the UI thread only.
class Chart2D : public QWidget, public profile2d::IProfileChart
{
    Q_OBJECT
public:
    explicit Chart2D(QWidget *parent = nullptr);

    // Sets the axes (also the ones a zoom-out returns to) and ends automatic axes; a range of width 0 or
    // less is widened.
    void SetAxes(const profile2d::ChartAxes &axes);
    // Automatic axes: each new picture fits the axes to the data, offsetPixels inside the plot's edges,
    // until the operator zooms or scrolls (a zoom-out returns to automatic).
    void SetAutomaticAxes(int offsetPixels);
    bool AutomaticAxes() const { return automatic; }
    profile2d::ChartAxes Axes() const { return view; }
    // Axis values at a widget pixel position.
    double BottomAxisValue(int px) const;
    double LeftAxisValue(int py) const;
    // Widget pixel of an axis value.
    int PixelOfX(double x) const;
    int PixelOfZ(double z) const;
    QRect PlotRect() const;

    void ShowProfiles(const double (*x)[profile2d::SlotPoints], const double (*z)[profile2d::SlotPoints],
                      int slotCount) override;
    int PointCount() const { return pointCount; }

    // Chart2DDblClick: the window applies the sensor-range axes when the profile sensor is the source.
    std::function<void()> OnDoubleClick;
    // Chart2DMouseMove: cursor position as bottom-axis X and left-axis Z.
    std::function<void(double x, double z)> OnCursorMoved;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void PaintPoints(const QRect &plot);
    void PaintAxes(QPainter &painter, const QRect &plot);
    void ScrollBy(const QPoint &pixels);
    void FitAxesToData();

    profile2d::ChartAxes view{-1024, 1024, 0, 120};
    profile2d::ChartAxes home{-1024, 1024, 0, 120};
    std::vector<double> pointX, pointZ; // allocated once for 16 x 4096 points
    int pointCount = 0;
    QImage plotImage;
    std::vector<int> xTicks, zTicks; // grid positions of the last paint
    bool zooming = false, scrolling = false;
    bool automatic = false;
    bool movedByOperator = false; // zoomed or scrolled away from the automatic axes
    int automaticOffset = 0;
    QPoint dragStart, dragNow;
};

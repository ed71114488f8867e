#pragma once
#include <QWidget>
#include <functional>

#include "viewer/SurfaceMeasures.h"

// The cross-section as a chart: distance along the line against height in mm (above the reference
// plane when the section has one, its axis title says which), each axis fitted to the points, with two
// cursors (red A, green B) the operator drags; the readout names the width, the height difference and
// the circle between them. Owner: the UI thread.
class SectionChart : public QWidget
{
    Q_OBJECT
public:
    explicit SectionChart(QWidget *parent = nullptr);

    // The section and the cursors (mm along the line); window: the stretch whose mean height a cursor
    // reads; circleLimit: the residual within which the points between the cursors give a radius.
    void Show(const viewer::Section &section, double cursorA, double cursorB, double window, double circleLimit);
    // Cursor positions after a drag.
    std::function<void(double a, double b)> OnCursorsMoved;

    // The chart's mapping, for drawing and for tests that click on it.
    double PixelOfAlong(double along) const;
    QString Readout() const { return readout; }
    QString HeightTitle() const;
    QString AlongTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF PlotArea() const;
    double AlongOfPixel(double x) const;
    void Fit();

    viewer::Section section;
    double cursorA = 0, cursorB = 0, window = 1;
    double minAlong = 0, maxAlong = 1, minHeight = 0, maxHeight = 1;
    int dragged = 0; // 1: A, 2: B
    QString readout;
};

// The colours of deviation from the reference plane with their values in mm. Owner: the UI thread.
class DeviationLegend : public QWidget
{
    Q_OBJECT
public:
    explicit DeviationLegend(QWidget *parent = nullptr);
    void SetRange(double mm);
    double Range() const { return range; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double range = 1;
};

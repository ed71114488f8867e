#pragma once
#include <QWidget>
#include <functional>

#include "viewer/Gradient.h"

class QSlider;

// The paint box that shows the legend's colour table, entry 0 at the bottom.
class GradientPaintBox : public QWidget
{
    Q_OBJECT
public:
    explicit GradientPaintBox(QWidget *parent = nullptr);
    void SetTable(const TProgramColors &table);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TProgramColors table;
};

// The colour legend of the 3D page: the two vertical range track bars (0..4095, start at the
// bottom) around the paint box. Moving a bar rebuilds the window table, repaints and hands a copy
// to OnGradientChanged (the window passes it to the render thread with SetGradient and RedoColours).
// Owner: the UI thread.
class ColorLegend : public QWidget
{
    Q_OBJECT
public:
    explicit ColorLegend(QWidget *parent = nullptr);

    QSlider *ScrollBoxStartGradient3D = nullptr;
    GradientPaintBox *PaintBoxGradient = nullptr;
    QSlider *ScrollBoxEndGradient3D = nullptr;

    // Bar positions (settings ScrollBoxStartGradient3D / ScrollBoxEndGradient3D).
    void SetPositions(int start, int end);
    int StartPosition() const;
    int EndPosition() const;
    const TProgramColors &WindowTable() const { return table; }

    std::function<void(const TProgramColors &)> OnGradientChanged;

private:
    void ScrollBoxStartGradient3DChange();
    void ScrollBoxEndGradient3DChange();
    void DrawGradient();
    void Changed();

    TProgramColors table;
};

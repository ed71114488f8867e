#pragma once
#include <QImage>
#include <vector>

// The last picked record.
struct PickedPoint {
    double x = 0, y = 0, z = 0;
    int intensity = 0;
};

// One measurement label (structPositioWindow with its structPosition3D): the anchor in store
// coordinates and the rendered table. Render thread only, except while the UI thread builds a new
// one during the render thread's hand-over.
struct PickingLabel {
    double x = 0, y = 0, z = 0;
    int intensity = 0;
    bool isDistance = false;
    int visible = 1;
    QImage image;
};

// The label's table (InitBitmaps): white text on red, rows "x y z i" for a point label or
// "d dx dy dz" for a distance label, values fixed with 3 decimals. UI thread (uses fonts).
QImage RenderLabelImage(double v1, double v2, double v3, int intensity, double d, double dx, double dy, double dz,
                        bool distance);

// A new pick (AddPointPickingWindow): more than two labels start over; the second point label
// brings its distance label at the midpoint. The rows name the sensor's axes: travel as y,
// height as z.
void AddPickToLabels(std::vector<PickingLabel> &labels, const PickedPoint &pick);

// "Delete picked point" at the label whose window rectangle strictly contains the click: a point
// label goes together with the first distance label; a distance label stays. rects holds each
// label's rectangle (left, top, right, bottom in window pixels, y from the top) in label order.
// Returns true when labels were marked invisible.
struct LabelRect {
    double left = 0, top = 0, right = 0, bottom = 0;
};
bool MarkLabelsForDeletion(std::vector<PickingLabel> &labels, const std::vector<LabelRect> &rects, int clickX,
                           int clickY);
// Removes the labels marked invisible (UpdatePositionsOfPickingWindows).
void RemoveInvisibleLabels(std::vector<PickingLabel> &labels);

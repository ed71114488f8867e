#pragma once
#include <QImage>
#include <QString>
#include <utility>
#include <vector>

// The last picked record.
struct PickedPoint {
    double x = 0, y = 0, z = 0;
    int intensity = 0;
};

// One measurement label (structPositioWindow with its structPosition3D): the anchor in store
// coordinates and the rendered table. Render thread only.
struct PickingLabel {
    double x = 0, y = 0, z = 0;
    int intensity = 0;
    bool isDistance = false;
    int visible = 1;
    // The table's rows as shown: a name and its value, fixed with 3 decimals.
    std::vector<std::pair<QString, QString>> rows;
    QImage image;
};

// The label's table (InitBitmaps): white text on red, rows "x y z i" for a point label or
// "d dx dy dz" for a distance label. Drawn at the display's pixel ratio, so a label keeps its size
// on a scaled display. Any thread: painting on an image needs no UI thread.
QImage RenderLabelImage(const std::vector<std::pair<QString, QString>> &rows, double pixelRatio);

// A new pick (AddPointPickingWindow): more than two labels start over; the second point label
// brings its distance label at the midpoint. The rows name the sensor's axes: travel as y,
// height as z.
void AddPickToLabels(std::vector<PickingLabel> &labels, const PickedPoint &pick, double pixelRatio = 1.0);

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

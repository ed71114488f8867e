#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "viewer/VectorOperations.h"
#include "viewer/render/PickingLabels.h"
#include "viewer/render/ViewState.h"

class CData3D;
namespace viewer
{
class WorkerPool;
}

// The picked points and their labels, drawn over the cloud: a pick takes the record nearest the line
// of sight under the mouse and adds its label (a second point brings the distance label); "Delete
// picked point" removes the label under the click. The labels are the render thread's; the picks and
// the label count may be read from any thread.
class PickingOverlay
{
public:
    // Render thread: picks among the first count records of the store (read for the search) along the
    // line of sight through the device pixel at. False when no record lies near it.
    bool Pick(CData3D &store, int count, ViewPixel at, const ViewMatrices &matrices, int panelHeight, double pixelRatio,
              viewer::WorkerPool &workers);
    // Render thread, with the frame's matrices current: draws the labels just beyond the near plane,
    // the pointers to their points and, with two points, the line between them. With deleteAt (device
    // pixels), the label under it is marked and goes with RemoveDeleted.
    void Draw(const ViewMatrices &matrices, int panelHeight, const ViewPixel *deleteAt);
    void RemoveDeleted();
    void Clear();
    bool Empty() const { return labels.empty(); }

    int LabelCount() const { return labelCount.load(); }
    PickedPoint LastPick() const;
    // The last three picked points, oldest first (fewer before three picks).
    std::vector<PickedPoint> RecentPicks() const;

private:
    std::vector<PickingLabel> labels;
    std::atomic<int> labelCount{0};
    mutable std::mutex lock;
    PickedPoint lastPick;
    std::vector<PickedPoint> recentPicks;
    TVectorOperations vectors;
};

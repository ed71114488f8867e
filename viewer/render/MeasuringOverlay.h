#pragma once
#include <vector>

#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/VectorOperations.h"

// What the 3D view draws over the cloud for the measuring tools, in store coordinates (the drag
// rectangle or line in window pixels, y from the top). Drawn over the finished picture each frame,
// without depth, so the cloud never hides a tool.
struct MeasuringOverlay {
    // The reference plane as a translucent quad, and its normal from the quad's centre.
    bool PlaneShown = false;
    viewer::Vec3d PlaneCorners[4];
    viewer::Vec3d NormalFrom, NormalTo;
    // The volume's area on the plane (its grid clipped to the selection), and the cells of its grid
    // that held no points.
    bool VolumeShown = false;
    std::vector<viewer::Vec3d> VolumeOutline;
    std::vector<viewer::Vec3d> EmptyCellCorners; // four per cell
    // The cross-section's band in its frame (on the floor or the reference plane), with its line and
    // the two cursor marks.
    bool SectionShown = false;
    viewer::Vec3d SectionCorners[4];
    viewer::Vec3d SectionStart, SectionEnd;
    viewer::Vec3d CursorA, CursorB;
    // The gesture in progress.
    enum class Drag { None, Rectangle, Line };
    Drag DragShape = Drag::None;
    double DragX0 = 0, DragY0 = 0, DragX1 = 0, DragY1 = 0;
};

// Places the section's band and line at the mean height of its points and the cursor marks at their
// heights (window: the stretch a cursor reads), all in the section's frame, where its points lie.
void PlaceSectionOverlay(MeasuringOverlay &shown, const viewer::Section &section, double cursorA, double cursorB,
                         double window);

// Draws the tools over the finished picture with the frame's matrices, the drag in window pixels of
// the panel. Render thread, GL context current.
void DrawMeasuringOverlay(const MeasuringOverlay &overlay, const ViewMatrices &matrices, int panelWidth,
                          int panelHeight);

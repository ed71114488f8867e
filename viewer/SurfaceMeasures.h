#pragma once
#include <string>
#include <vector>

#include "viewer/ReferencePlane.h"

namespace viewer
{

// Volume between the cloud and a plane over a grid of square cells in the plane. Each cell holding
// points adds its mean signed distance times its area: above the plane when positive, below when
// negative. Cells without points add nothing and are listed.
struct VolumeResult {
    bool Valid = false;
    std::string Error;
    double Above = 0, Below = 0; // mm³
    double CellSize = 0;         // mm
    long long Points = 0;
    // The grid, in the plane's U and V from the plane's point: cell (column, row) starts at
    // (OriginU + column * CellSize, OriginV + row * CellSize).
    double OriginU = 0, OriginV = 0;
    int Columns = 0, Rows = 0;
    std::vector<int> EmptyCells; // row * Columns + column

    int Cells() const { return Columns * Rows; }
};

// Most cells a volume grid may have (a smaller cell size over a large area is refused).
constexpr long long MaximumVolumeCells = 4000000;

// The volume of the selected points of records [0, count) against the plane, gridded at cellSize
// over the extent of those points in the plane.
VolumeResult MeasureVolume(const PointPositions &points, const Selection &selection, const Plane &plane,
                           double cellSize, WorkerPool &pool);

// One point of a cross-section: distance along the line from its start, and height (y).
struct SectionPoint {
    float Along = 0, Height = 0;
};

// The points within Band / 2 across a line drawn on the floor (x, z), seen on the line's vertical
// plane, ordered along the line.
struct Section {
    bool Valid = false;
    std::string Error;
    double StartX = 0, StartZ = 0, EndX = 0, EndZ = 0;
    double Band = 0;
    double Length = 0;
    std::vector<SectionPoint> Points;
};

Section CutSection(const PointPositions &points, double startX, double startZ, double endX, double endZ, double band,
                   WorkerPool &pool);

// Mean height of the section's points within window / 2 of `along`; false when none lies there.
bool SectionHeightAt(const Section &section, double along, double window, double &height);

// A circle through the section's points between two distances along the line (algebraic least
// squares): a pipe or a rounded edge seen across. Not valid for a stretch a straight line fits
// about as well (flat or nearly flat points).
struct CircleFit {
    bool Valid = false;
    double Along = 0, Height = 0, Radius = 0;
};
CircleFit FitSectionCircle(const Section &section, double from, double to);

} // namespace viewer

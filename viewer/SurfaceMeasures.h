#pragma once
#include <string>
#include <vector>

#include "viewer/ReferencePlane.h"
#include "viewer/VolumeCells.h"

namespace viewer
{

// Volume between the cloud and a plane over a grid of square cells in the plane. Each cell adds its
// mean signed distance times its area inside the selection: above the plane when positive, below
// when negative. That area is taken at the cell's own height, where the selection tested its points
// (a cell that the selection's edge crosses counts only its part inside). A cell without points
// between cells with points along its row or column is filled from them; one that nothing brackets
// adds nothing. A grid that would need too much filling is refused with the reason.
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
    // The cells without points that the selection holds a part of, filled ones among them.
    std::vector<int> EmptyCells; // row * Columns + column
    int FilledCells = 0;
    // Of the cells that count (with points, or filled), the area inside the selection, and of the
    // filled ones. mm²
    double Area = 0, FilledArea = 0;
    // The grid's rectangle clipped to what the selection holds on the plane.
    std::vector<PlanePoint> Outline;

    int Cells() const { return Columns * Rows; }
    // 0 .. 1
    double FilledShare() const { return Area > 0 ? FilledArea / Area : 0; }
};

// A grid more than this share of whose counted area would be filled is refused.
constexpr double MostFilledShare = 0.4;

// Most cells a volume grid may have (a smaller cell size over a large area is refused).
constexpr long long MaximumVolumeCells = 4000000;

// The volume of the selected points against the plane, gridded at cellSize
// over the extent of those points in the plane.
VolumeResult MeasureVolume(const PointPositions &points, const Selection &selection, const Plane &plane,
                           double cellSize, WorkerPool &pool);

// One point of a cross-section: distance along the line from its start, and height, both in the
// section's frame.
struct SectionPoint {
    float Along = 0, Height = 0;
};

// The points within Band / 2 across a line drawn on the floor (x, z), seen on the section's plane,
// ordered along the line. With a reference plane the frame is the plane's: the line's ends dropped
// onto it along the height axis give the start and the direction along it, the band is measured
// across the line in the plane, and heights are signed distances along the plane's normal (the cut
// is the plane through the line perpendicular to the reference plane). Without one, the frame is the
// floor at height 0: distances on the floor and the records' own heights.
struct Section {
    bool Valid = false;
    std::string Error;
    double StartX = 0, StartZ = 0, EndX = 0, EndZ = 0; // the line as drawn on the floor
    double Band = 0;
    double Length = 0; // in the section's frame
    bool AgainstPlane = false;
    Vec3d Origin;         // the line's start in the frame
    Vec3d Along{1, 0, 0}; // unit, from start to end
    Vec3d Across{0, 0, 1};
    Vec3d Up{0, 1, 0}; // the direction heights are measured in
    std::vector<SectionPoint> Points;

    // The store point at a distance along the line, across it and above the frame.
    Vec3d At(double along, double across, double height) const
    {
        return Origin + Along * along + Across * across + Up * height;
    }
};

// referencePlane: null for raw heights.
Section CutSection(const PointPositions &points, double startX, double startZ, double endX, double endZ, double band,
                   WorkerPool &pool, const Plane *referencePlane = nullptr);

// Mean height of the section's points within window / 2 of `along`; false when none lies there.
bool SectionHeightAt(const Section &section, double along, double window, double &height);

// Largest RMS distance of the points from their circle for a radius to be given, unless set otherwise.
constexpr double DefaultCircleResidualLimit = 0.05; // mm

// A circle through the section's points between two distances along the line (least squares of the
// radial distances): a pipe or a rounded edge seen across. A radius counts only when the points lie
// on the circle within the residual limit (else: not a circle) and a straight line fits them clearly
// worse (else: a straight stretch, which has no radius).
struct CircleFit {
    enum class Shape { TooFewPoints, Straight, NotACircle, Circle };
    Shape Found = Shape::TooFewPoints;
    double Along = 0, Height = 0, Radius = 0;
    bool Fitted = false;  // a circle was fitted (also to a straight stretch that a line fits as well)
    double Residual = 0;  // RMS of the points' radial distances from the fitted circle, mm
    double Limit = 0;     // the residual limit it was judged by, mm
    long long Points = 0; // between the two distances

    bool Valid() const { return Found == Shape::Circle; }
};
CircleFit FitSectionCircle(const Section &section, double from, double to,
                           double residualLimit = DefaultCircleResidualLimit);

} // namespace viewer

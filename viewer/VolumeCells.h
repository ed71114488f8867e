#pragma once
#include <array>
#include <vector>

#include "viewer/ReferencePlane.h"

namespace viewer
{

// A point of the plane's own coordinates: P + U * u + V * v.
struct PlanePoint {
    double u = 0, v = 0;
};

// What a selection holds of a plane raised by a height h (points P + u U + v V + h N). There the
// selection's three rows are affine in (u, v), so it holds the intersection of four half-planes:
// X + W >= 0, W - X >= 0, Y + W >= 0 and W - Y >= 0 (which give W >= 0 too). A side whose row does
// not change across the plane (a view edge-on to it) holds all of the plane or none of it.
class SelectionOnPlane
{
public:
    SelectionOnPlane(const Selection &selection, const Plane &plane);

    // The area (mm²) of the square cell [u0, u0 + size] x [v0, v0 + size] that the selection holds at
    // height h. A cell wholly inside or wholly outside costs four tests; only a cell that a side crosses
    // is clipped.
    double CellArea(double u0, double v0, double size, double height) const;
    // The rectangle [u0, u1] x [v0, v1] clipped to what the selection holds at height h: its corners in
    // order, none when nothing is left.
    std::vector<PlanePoint> Clip(double u0, double v0, double u1, double v1, double height) const;

private:
    // Inside where u * U + v * V + Constant + h * Height >= 0.
    struct Side {
        double U = 0, V = 0, Constant = 0, Height = 0;
    };
    std::array<Side, 4> sides;
};

// What a volume grid knows of each cell: no points at all; only points that the selection leaves out
// (at their own height); selected points; or a height filled in from neighbours.
enum class CellState : unsigned char { Empty, Outside, Measured, Filled };

// Gives the cells without any points that lie between cells with points in their row and/or their
// column a height: the linear interpolation between the nearest cells with points on either side,
// averaged over the directions (row, column) that bracket the cell. Those become Filled; the others
// stay Empty. A cell whose points the selection left out brackets nothing and is not bridged, so what
// the selection cut away is never filled as if it were a hole. Cells are row * columns + column.
void FillEmptyCells(int columns, int rows, std::vector<CellState> &state, std::vector<double> &height);

// The mean height of the cell's Measured neighbours (of eight); false when it has none.
bool MeasuredNeighbourHeight(int columns, int rows, const std::vector<CellState> &state,
                             const std::vector<double> &height, int column, int row, double &mean);

// The smallest k (1 .. largest) at which merging the grid's cells k x k leaves at most `emptyShare` of
// the merged cells that count (those with points, and those that the filling would bracket) without
// points: about how many cells apart the points lie along the sparser direction. 0 when no such k is
// at most an eighth of the grid's longer side and leaves at least 9 merged cells.
int SmallestFullMerge(int columns, int rows, const std::vector<CellState> &state, double emptyShare, int largest);

} // namespace viewer

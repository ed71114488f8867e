#include "viewer/VolumeCells.h"

#include <algorithm>
#include <cmath>

namespace viewer
{

namespace
{

// A convex polygon cut by four sides keeps at most eight corners; the rest is headroom for rounding.
constexpr int MostClippedCorners = 16;

struct ClippedPolygon {
    std::array<PlanePoint, MostClippedCorners> corners;
    int size = 0;

    void Add(const PlanePoint &p)
    {
        if (size < MostClippedCorners)
            corners[static_cast<std::size_t>(size++)] = p;
    }
};

// The part of the polygon where at + du * u + dv * v >= 0 (one step of Sutherland-Hodgman).
ClippedPolygon KeptInside(const ClippedPolygon &polygon, double at, double du, double dv)
{
    ClippedPolygon kept;
    for (int i = 0; i < polygon.size; ++i) {
        const PlanePoint &a = polygon.corners[static_cast<std::size_t>(i)];
        const PlanePoint &b = polygon.corners[static_cast<std::size_t>((i + 1) % polygon.size)];
        const double va = at + du * a.u + dv * a.v, vb = at + du * b.u + dv * b.v;
        if (va >= 0)
            kept.Add(a);
        if ((va >= 0) != (vb >= 0)) {
            const double t = va / (va - vb); // the signs differ, so va != vb
            kept.Add({a.u + t * (b.u - a.u), a.v + t * (b.v - a.v)});
        }
    }
    return kept;
}

double PolygonArea(const ClippedPolygon &polygon)
{
    double twice = 0;
    for (int i = 0; i < polygon.size; ++i) {
        const PlanePoint &a = polygon.corners[static_cast<std::size_t>(i)];
        const PlanePoint &b = polygon.corners[static_cast<std::size_t>((i + 1) % polygon.size)];
        twice += a.u * b.v - b.u * a.v;
    }
    return std::fabs(twice) / 2;
}

// The row of `length` cells from `first`: gap(cell, from, to, t) for each cell without points between
// two with points (from and to, the nearest ones, no Outside cell between), t its fraction of the way.
template <class Gap> void BracketedInRow(const std::vector<CellState> &state, std::size_t first, int length, Gap &gap)
{
    int last = -1;
    for (int i = 0; i < length; ++i) {
        const CellState here = state[first + static_cast<std::size_t>(i)];
        if (here == CellState::Outside)
            last = -1;
        if (here != CellState::Measured)
            continue;
        for (int k = last + 1; last >= 0 && k < i; ++k)
            gap(first + static_cast<std::size_t>(k), first + static_cast<std::size_t>(last),
                first + static_cast<std::size_t>(i), static_cast<double>(k - last) / (i - last));
        last = i;
    }
}

// Every bracketed cell of each row, then of each column (a cell bracketed both ways is met twice). The
// columns are walked row by row, remembering each column's last cell with points.
template <class Gap> void ForEachBracketedCell(int columns, int rows, const std::vector<CellState> &state, Gap &&gap)
{
    const auto width = static_cast<std::size_t>(columns);
    for (int row = 0; row < rows; ++row)
        BracketedInRow(state, static_cast<std::size_t>(row) * width, columns, gap);
    std::vector<int> lastRow(width, -1);
    for (int row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < width; ++column) {
            const CellState here = state[static_cast<std::size_t>(row) * width + column];
            if (here == CellState::Outside)
                lastRow[column] = -1;
            if (here != CellState::Measured)
                continue;
            const int last = lastRow[column];
            for (int k = last + 1; last >= 0 && k < row; ++k)
                gap(static_cast<std::size_t>(k) * width + column, static_cast<std::size_t>(last) * width + column,
                    static_cast<std::size_t>(row) * width + column, static_cast<double>(k - last) / (row - last));
            lastRow[column] = row;
        }
}

} // namespace

SelectionOnPlane::SelectionOnPlane(const Selection &selection, const Plane &plane)
{
    const std::array<double, 12> &r = selection.Rows;
    const Vec3d u = plane.U(), v = plane.V(), n = plane.Normal, p = plane.Point;
    // The side sign * (row X or Y) + W, as a function of (u, v, h).
    const auto side = [&](int row, double sign) {
        const auto c = [&](int k) {
            return sign * r[static_cast<std::size_t>(row * 4 + k)] + r[static_cast<std::size_t>(8 + k)];
        };
        const Vec3d along{c(0), c(1), c(2)};
        return Side{along.Dot(u), along.Dot(v), along.Dot(p) + c(3), along.Dot(n)};
    };
    sides = {side(0, 1), side(0, -1), side(1, 1), side(1, -1)};
}

double SelectionOnPlane::CellArea(double u0, double v0, double size, double height) const
{
    std::array<double, 4> at{};
    std::array<bool, 4> crosses{};
    bool clipped = false;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Side &s = sides[i];
        at[i] = s.U * u0 + s.V * v0 + s.Constant + s.Height * height;
        const double du = s.U * size, dv = s.V * size;
        const double lowest = at[i] + std::min(du, 0.0) + std::min(dv, 0.0);
        const double highest = at[i] + std::max(du, 0.0) + std::max(dv, 0.0);
        if (!(highest > 0)) // wholly outside, or no number
            return 0;
        crosses[i] = lowest < 0;
        clipped = clipped || crosses[i];
    }
    if (!clipped)
        return size * size;
    // Clipped in the cell's own coordinates, from its corner (u0, v0).
    ClippedPolygon cell;
    for (const PlanePoint &corner :
         {PlanePoint{0, 0}, PlanePoint{size, 0}, PlanePoint{size, size}, PlanePoint{0, size}})
        cell.Add(corner);
    for (std::size_t i = 0; i < sides.size() && cell.size >= 3; ++i)
        if (crosses[i])
            cell = KeptInside(cell, at[i], sides[i].U, sides[i].V);
    const double area = cell.size >= 3 ? PolygonArea(cell) : 0;
    return std::isfinite(area) ? std::min(area, size * size) : 0;
}

std::vector<PlanePoint> SelectionOnPlane::Clip(double u0, double v0, double u1, double v1, double height) const
{
    ClippedPolygon shape;
    for (const PlanePoint &corner :
         {PlanePoint{0, 0}, PlanePoint{u1 - u0, 0}, PlanePoint{u1 - u0, v1 - v0}, PlanePoint{0, v1 - v0}})
        shape.Add(corner);
    for (const Side &s : sides) {
        if (shape.size < 3)
            return {};
        shape = KeptInside(shape, s.U * u0 + s.V * v0 + s.Constant + s.Height * height, s.U, s.V);
    }
    if (shape.size < 3 || !(PolygonArea(shape) > 0))
        return {};
    std::vector<PlanePoint> corners;
    for (int i = 0; i < shape.size; ++i) {
        const PlanePoint &c = shape.corners[static_cast<std::size_t>(i)];
        corners.push_back({u0 + c.u, v0 + c.v});
    }
    return corners;
}

void FillEmptyCells(int columns, int rows, std::vector<CellState> &state, std::vector<double> &height)
{
    // The estimates add up in the heights of the empty cells themselves (0 until now, read by nothing).
    std::vector<unsigned char> directions(state.size(), 0);
    ForEachBracketedCell(columns, rows, state, [&](std::size_t cell, std::size_t from, std::size_t to, double t) {
        height[cell] += height[from] + t * (height[to] - height[from]);
        ++directions[cell];
    });
    for (std::size_t cell = 0; cell < state.size(); ++cell)
        if (directions[cell] > 0) {
            height[cell] /= directions[cell];
            state[cell] = CellState::Filled;
        }
}

bool MeasuredNeighbourHeight(int columns, int rows, const std::vector<CellState> &state,
                             const std::vector<double> &height, int column, int row, double &mean)
{
    double sum = 0;
    int found = 0;
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1); ++r)
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, columns - 1); ++c) {
            const auto at =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
            if (state[at] == CellState::Measured) {
                sum += height[at];
                ++found;
            }
        }
    if (found == 0)
        return false;
    mean = sum / found;
    return true;
}

int SmallestFullMerge(int columns, int rows, const std::vector<CellState> &state, double emptyShare, int largest)
{
    // Past an eighth of the grid's length a merge that fills it speaks of holes, not of a spacing.
    largest = std::min(largest, std::max(columns, rows) / 8);
    for (int k = 1; k <= largest; ++k) {
        const int mergedColumns = (columns + k - 1) / k, mergedRows = (rows + k - 1) / k;
        const auto mergedCells = static_cast<std::size_t>(mergedColumns) * static_cast<std::size_t>(mergedRows);
        if (mergedCells < 9)
            break;
        std::vector<CellState> merged(mergedCells, CellState::Empty);
        for (int row = 0; row < rows; ++row) {
            const CellState *cell = &state[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns)];
            CellState *block = &merged[static_cast<std::size_t>(row / k) * static_cast<std::size_t>(mergedColumns)];
            for (int column = 0; column < columns; ++block)
                for (const int end = std::min(column + k, columns); column < end; ++column, ++cell)
                    if (*cell == CellState::Measured || (*cell == CellState::Outside && *block == CellState::Empty))
                        *block = *cell;
        }
        const auto measured = std::count(merged.begin(), merged.end(), CellState::Measured);
        std::vector<unsigned char> bracketed(mergedCells, 0);
        ForEachBracketedCell(mergedColumns, mergedRows, merged,
                             [&](std::size_t cell, std::size_t, std::size_t, double) { bracketed[cell] = 1; });
        const auto empty = std::count(bracketed.begin(), bracketed.end(), 1);
        if (static_cast<double>(empty) <= emptyShare * static_cast<double>(measured + empty))
            return k;
    }
    return 0;
}

} // namespace viewer

#include "viewer/SurfaceMeasures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "viewer/WorkerPool.h"

namespace viewer
{

namespace
{

struct Extent {
    double minU = std::numeric_limits<double>::infinity(), maxU = -std::numeric_limits<double>::infinity();
    double minV = std::numeric_limits<double>::infinity(), maxV = -std::numeric_limits<double>::infinity();
    long long points = 0;
};

// 2 minus the golden ratio: far from every fraction with a small denominator.
constexpr double GridOffset = 0.3819660112501051;

struct CellSums {
    std::vector<double> distance;
    std::vector<int> count;
    std::vector<unsigned char> outside; // 1: a point that the selection leaves out lies in the cell
};

// Each cell's state and mean height from the workers' sums, on the pool by ranges of cells (one
// worker's sums after the other, so that each pass reads a few arrays in order).
void MergeCellSums(std::vector<CellSums> &sums, WorkerPool &pool, std::vector<CellState> &state,
                   std::vector<double> &height)
{
    const int slices = static_cast<int>(sums.size()), cells = static_cast<int>(state.size());
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const SliceRange range = WorkerSlice(worker, slices, cells);
        CellSums &total = sums.front();
        for (std::size_t other = 1; other < sums.size(); ++other) {
            const CellSums &more = sums[other];
            for (int cell = range.Start; cell < range.End; ++cell) {
                const auto at = static_cast<std::size_t>(cell);
                total.distance[at] += more.distance[at];
                total.count[at] += more.count[at];
                total.outside[at] |= more.outside[at];
            }
        }
        for (int cell = range.Start; cell < range.End; ++cell) {
            const auto at = static_cast<std::size_t>(cell);
            if (total.count[at] > 0) {
                height[at] = total.distance[at] / total.count[at];
                state[at] = CellState::Measured;
            } else if (total.outside[at] != 0) {
                state[at] = CellState::Outside;
            }
        }
    });
}

// A cell whose part inside the selection is below this share of its square is not listed as empty.
constexpr double ListedCellShare = 1e-6;

// What a stretch of the grid's rows adds to the volume.
struct CellTotals {
    double above = 0, below = 0, measuredArea = 0, filledArea = 0;
    int filledCells = 0;
    std::vector<int> emptyCells;
};

// The area of a cell that counts and the height it counts at: a cell with points or filled, over its
// part inside the selection; a cell without selected points that the selection's edge crosses beside
// cells with points (the edge running between the points), over its part inside at their height.
bool CountedCell(const SelectionOnPlane &held, const std::vector<CellState> &state, const std::vector<double> &height,
                 const VolumeResult &grid, int column, int row, double &area, double &at)
{
    const auto cell =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.Columns) + static_cast<std::size_t>(column);
    const double size = grid.CellSize, u0 = grid.OriginU + column * size, v0 = grid.OriginV + row * size;
    if (state[cell] == CellState::Measured || state[cell] == CellState::Filled) {
        at = height[cell];
        area = held.CellArea(u0, v0, size, at);
        return true;
    }
    if (!MeasuredNeighbourHeight(grid.Columns, grid.Rows, state, height, column, row, at))
        return false;
    area = held.CellArea(u0, v0, size, at);
    return area > 0 && area < size * size;
}

// Adds each counted cell's height times its area inside the selection in the stretch of rows; lists the
// filled cells and the cells without any points that count nothing but lie in the selection within
// the points' extent (not on the grid's border, which lies beyond them).
void AddRowVolumes(const SelectionOnPlane &held, const std::vector<CellState> &state, const std::vector<double> &height,
                   const VolumeResult &grid, SliceRange rows, CellTotals &totals)
{
    const double size = grid.CellSize, listed = ListedCellShare * size * size;
    for (int row = rows.Start; row < rows.End; ++row)
        for (int column = 0; column < grid.Columns; ++column) {
            const int cell = row * grid.Columns + column;
            const CellState here = state[static_cast<std::size_t>(cell)];
            double area = 0, at = 0;
            if (!CountedCell(held, state, height, grid, column, row, area, at)) {
                const bool border = column == 0 || row == 0 || column == grid.Columns - 1 || row == grid.Rows - 1;
                if (here == CellState::Empty && !border &&
                    held.CellArea(grid.OriginU + column * size, grid.OriginV + row * size, size, 0) > listed)
                    totals.emptyCells.push_back(cell);
                continue;
            }
            if (here == CellState::Filled) {
                totals.filledArea += area;
                if (area > listed) {
                    totals.emptyCells.push_back(cell);
                    ++totals.filledCells;
                }
            } else {
                totals.measuredArea += area;
            }
            const double volume = at * area;
            (volume > 0 ? totals.above : totals.below) += std::fabs(volume);
        }
}

// The volume of the counted cells into the result, by stretches of rows on the pool.
void AddCellVolumes(const SelectionOnPlane &held, const std::vector<CellState> &state,
                    const std::vector<double> &height, WorkerPool &pool, VolumeResult &result)
{
    const int slices = PassSlices(pool);
    std::vector<CellTotals> totals(static_cast<std::size_t>(slices));
    pool.Run([&](int worker) {
        if (worker < slices)
            AddRowVolumes(held, state, height, result, WorkerSlice(worker, slices, result.Rows),
                          totals[static_cast<std::size_t>(worker)]);
    });
    double measuredArea = 0;
    for (const CellTotals &part : totals) {
        result.Above += part.above;
        result.Below += part.below;
        measuredArea += part.measuredArea;
        result.FilledArea += part.filledArea;
        result.FilledCells += part.filledCells;
        result.EmptyCells.insert(result.EmptyCells.end(), part.emptyCells.begin(), part.emptyCells.end());
    }
    result.Area = measuredArea + result.FilledArea;
    const double size = result.CellSize;
    result.Outline = held.Clip(result.OriginU, result.OriginV, result.OriginU + result.Columns * size,
                               result.OriginV + result.Rows * size, 0);
}

// A length or share for a reason: at most `decimals` decimals, without trailing zeros when `trim`.
std::string VolumeReasonNumber(double value, int decimals, bool trim)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string number(text, written.ec == std::errc() ? written.ptr : text);
    if (trim && number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.')
            number.pop_back();
    }
    return number;
}

// The spacing estimate merges cells k x k until at most this share of the merged grid lacks points.
constexpr double MergedEmptyShare = 0.1;
constexpr int LargestMerge = 64;

// Why a grid that needs too much filling is refused: cells finer than the points, or holes.
std::string TooMuchFilling(const std::vector<CellState> &state, const VolumeResult &result)
{
    const int merge = SmallestFullMerge(result.Columns, result.Rows, state, MergedEmptyShare, LargestMerge);
    if (merge >= 2)
        return "Cell smaller than the point spacing: " + VolumeReasonNumber(result.CellSize, 3, true) +
               " mm cells, points about " + VolumeReasonNumber(merge * result.CellSize, 3, true) + " mm apart";
    return "Too much of the area holds no points: " + VolumeReasonNumber(100 * result.FilledShare(), 1, false) +
           " % of it would be filled from neighbouring cells (at most " +
           VolumeReasonNumber(100 * MostFilledShare, 0, false) + " %)";
}

} // namespace

VolumeResult MeasureVolume(const PointPositions &points, const Selection &selection, const Plane &plane,
                           double cellSize, WorkerPool &pool)
{
    VolumeResult result;
    result.CellSize = cellSize;
    if (!(cellSize > 0) || !std::isfinite(cellSize)) {
        result.Error = "The cell size must be above 0 mm";
        return result;
    }
    const int count = points.Count();
    const Vec3d u = plane.U(), v = plane.V(), origin = plane.Point;
    const int slices = PassSlices(pool);
    std::vector<Extent> extents(static_cast<std::size_t>(slices));
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const SliceRange slice = WorkerSlice(worker, slices, count);
        Extent e;
        for (int i = slice.Start; i < slice.End; ++i) {
            const Position p = points[i];
            if (!selection.Contains(p.x, p.y, p.z))
                continue;
            const Vec3d rel{p.x - origin.x, p.y - origin.y, p.z - origin.z};
            const double pu = rel.Dot(u), pv = rel.Dot(v);
            e.minU = std::min(e.minU, pu);
            e.maxU = std::max(e.maxU, pu);
            e.minV = std::min(e.minV, pv);
            e.maxV = std::max(e.maxV, pv);
            ++e.points;
        }
        extents[static_cast<std::size_t>(worker)] = e;
    });
    Extent all;
    for (const Extent &e : extents) {
        all.minU = std::min(all.minU, e.minU);
        all.maxU = std::max(all.maxU, e.maxU);
        all.minV = std::min(all.minV, e.minV);
        all.maxV = std::max(all.maxV, e.maxV);
        all.points += e.points;
    }
    result.Points = all.points;
    if (all.points == 0) {
        result.Error = "The area holds no points";
        return result;
    }
    // The grid starts a fraction of a cell before the first point, a fraction that no small ratio of
    // scan pitch to cell size meets: the rows and columns of a regular scan then never lie on cell
    // edges, where the least rounding would move a whole row into the next cell (one cell too full,
    // its neighbour empty) and the volume would jump with it. One more cell on each side takes the
    // selection's edge where it runs beyond the outermost points.
    const double originU = all.minU - (1 + GridOffset) * cellSize, originV = all.minV - (1 + GridOffset) * cellSize;
    // A point on the far edge belongs to the last cell with points, not to the one past it.
    const double columns = std::max(1.0, std::ceil((all.maxU - originU) / cellSize)) + 1;
    const double rows = std::max(1.0, std::ceil((all.maxV - originV) / cellSize)) + 1;
    if (columns * rows > static_cast<double>(MaximumVolumeCells)) {
        result.Error = "The cell size is too small for this area (more than 4,000,000 cells)";
        return result;
    }
    result.Columns = static_cast<int>(columns);
    result.Rows = static_cast<int>(rows);
    result.OriginU = originU;
    result.OriginV = originV;
    const auto cells = static_cast<std::size_t>(result.Cells());
    std::vector<CellSums> sums(static_cast<std::size_t>(slices));
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        CellSums &mine = sums[static_cast<std::size_t>(worker)];
        mine.distance.assign(cells, 0.0);
        mine.count.assign(cells, 0);
        mine.outside.assign(cells, 0);
        const SliceRange slice = WorkerSlice(worker, slices, count);
        for (int i = slice.Start; i < slice.End; ++i) {
            const Position p = points[i];
            const bool selected = selection.Contains(p.x, p.y, p.z);
            const Vec3d rel{p.x - origin.x, p.y - origin.y, p.z - origin.z};
            const double column = (rel.Dot(u) - originU) / cellSize, row = (rel.Dot(v) - originV) / cellSize;
            if (!selected) {
                if (column >= 0 && column < columns && row >= 0 && row < rows)
                    mine.outside[static_cast<std::size_t>(row) * static_cast<std::size_t>(result.Columns) +
                                 static_cast<std::size_t>(column)] = 1;
                continue;
            }
            const auto cell = static_cast<std::size_t>(std::min(static_cast<int>(row), result.Rows - 1)) *
                                  static_cast<std::size_t>(result.Columns) +
                              static_cast<std::size_t>(std::min(static_cast<int>(column), result.Columns - 1));
            mine.distance[cell] += rel.Dot(plane.Normal);
            ++mine.count[cell];
        }
    });
    std::vector<CellState> state(cells, CellState::Empty);
    std::vector<double> height(cells, 0.0);
    MergeCellSums(sums, pool, state, height);
    FillEmptyCells(result.Columns, result.Rows, state, height);
    AddCellVolumes(SelectionOnPlane(selection, plane), state, height, pool, result);
    if (result.FilledArea > MostFilledShare * result.Area) {
        result.Error = TooMuchFilling(state, result);
        return result;
    }
    result.Valid = true;
    return result;
}

namespace
{

// A plane's normal leaning further from the height axis than this meets a floor line nowhere usable.
constexpr double LeastNormalHeight = 1e-6;

// The section's frame: on the floor at height 0, or on the reference plane. False with the reason.
bool PlaceSectionFrame(Section &section, const Plane *referencePlane)
{
    Vec3d start{section.StartX, 0, section.StartZ}, end{section.EndX, 0, section.EndZ};
    if (referencePlane != nullptr) {
        Vec3d up = referencePlane->Normal;
        const double size = up.Length();
        if (!(size > 0) || !std::isfinite(size)) {
            section.Error = "The reference plane has no normal";
            return false;
        }
        up = up * ((up.y < 0 ? -1 : 1) / size);
        if (!(up.y > LeastNormalHeight)) {
            section.Error = "The reference plane stands upright: a line on the floor does not meet it";
            return false;
        }
        // The line's ends dropped onto the plane along the height axis.
        const Vec3d &on = referencePlane->Point;
        const auto heightOver = [&](const Vec3d &floor) {
            return on.y - ((floor.x - on.x) * up.x + (floor.z - on.z) * up.z) / up.y;
        };
        start.y = heightOver(start);
        end.y = heightOver(end);
        section.Up = up;
        section.AgainstPlane = true;
    }
    const Vec3d line = end - start;
    section.Length = line.Length();
    if (!(section.Length > 0) || !std::isfinite(section.Length)) {
        section.Error = "The section line has no length";
        return false;
    }
    section.Origin = start;
    section.Along = line * (1 / section.Length);
    const Vec3d across = section.Up.Cross(section.Along);
    section.Across = across * (1 / across.Length());
    return true;
}

} // namespace

Section CutSection(const PointPositions &points, double startX, double startZ, double endX, double endZ, double band,
                   WorkerPool &pool, const Plane *referencePlane)
{
    Section section;
    section.StartX = startX;
    section.StartZ = startZ;
    section.EndX = endX;
    section.EndZ = endZ;
    section.Band = band;
    if (!PlaceSectionFrame(section, referencePlane))
        return section;
    if (!(band > 0) || !std::isfinite(band)) {
        section.Error = "The band width must be above 0 mm";
        return section;
    }
    const int count = points.Count();
    const Vec3d origin = section.Origin, along = section.Along, across = section.Across, up = section.Up;
    const double halfBand = band / 2, length = section.Length;
    const int slices = PassSlices(pool);
    std::vector<std::vector<SectionPoint>> found(static_cast<std::size_t>(slices));
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const SliceRange slice = WorkerSlice(worker, slices, count);
        std::vector<SectionPoint> &mine = found[static_cast<std::size_t>(worker)];
        for (int i = slice.Start; i < slice.End; ++i) {
            const Position p = points[i];
            // Relative to the line's start in double: a cloud far from the origin keeps its digits.
            const Vec3d r{p.x - origin.x, p.y - origin.y, p.z - origin.z};
            const double a = r.Dot(along), height = r.Dot(up);
            if (std::fabs(r.Dot(across)) <= halfBand && a >= 0 && a <= length && std::isfinite(height))
                mine.push_back({static_cast<float>(a), static_cast<float>(height)});
        }
    });
    std::size_t total = 0;
    for (const auto &part : found)
        total += part.size();
    section.Points.reserve(total);
    for (const auto &part : found)
        section.Points.insert(section.Points.end(), part.begin(), part.end());
    std::sort(section.Points.begin(), section.Points.end(),
              [](const SectionPoint &a, const SectionPoint &b) { return a.Along < b.Along; });
    section.Valid = true;
    return section;
}

bool SectionHeightAt(const Section &section, double along, double window, double &height)
{
    const auto &pts = section.Points;
    const auto first = std::lower_bound(pts.begin(), pts.end(), along - window / 2,
                                        [](const SectionPoint &p, double value) { return p.Along < value; });
    double sum = 0;
    long long n = 0;
    for (auto it = first; it != pts.end() && it->Along <= along + window / 2; ++it) {
        sum += it->Height;
        ++n;
    }
    if (n == 0)
        return false;
    height = sum / static_cast<double>(n);
    return true;
}

namespace
{

using SectionStretch = std::pair<std::vector<SectionPoint>::const_iterator, std::vector<SectionPoint>::const_iterator>;

// The points of a section between two distances along it (from <= to).
SectionStretch StretchBetween(const Section &section, double from, double to)
{
    const auto &pts = section.Points;
    const auto first = std::lower_bound(pts.begin(), pts.end(), from,
                                        [](const SectionPoint &p, double value) { return p.Along < value; });
    const auto last =
        std::upper_bound(first, pts.end(), to, [](double value, const SectionPoint &p) { return value < p.Along; });
    return {first, last};
}

// Solves the 3 x 3 system in m (right-hand side in column 3) in place; false when it is singular.
bool SolveCircleSystem(double m[3][4], double solution[3])
{
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12)
            return false;
        std::swap(m[col], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    for (int i = 0; i < 3; ++i)
        solution[i] = m[i][3] / m[i][i];
    return std::isfinite(solution[0]) && std::isfinite(solution[1]) && std::isfinite(solution[2]);
}

struct CircleSeed {
    double a = 0, b = 0, r = 0; // centre and radius, relative to the stretch's first point
};

// Least squares of x² + y² + D x + E y + F = 0 (a closed form that needs no start).
bool AlgebraicCircle(const SectionStretch &stretch, double ox, double oy, CircleSeed &circle)
{
    double m[3][4] = {};
    for (auto it = stretch.first; it != stretch.second; ++it) {
        const double x = it->Along - ox, y = it->Height - oy, r = x * x + y * y;
        const double row[3] = {x, y, 1};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += row[i] * row[j];
            m[i][3] -= row[i] * r;
        }
    }
    double def[3];
    if (!SolveCircleSystem(m, def))
        return false;
    const double r2 = (def[0] * def[0] + def[1] * def[1]) / 4 - def[2];
    if (!(r2 > 0) || !std::isfinite(r2))
        return false;
    circle = {-def[0] / 2, -def[1] / 2, std::sqrt(r2)};
    return true;
}

// Gauss-Newton on the radial distances from the algebraic start: the algebraic fit leans towards
// smaller circles on a short arc, and its residual is not the points' distance from the circle.
void RefineCircle(const SectionStretch &stretch, double ox, double oy, CircleSeed &circle)
{
    for (int iteration = 0; iteration < 50; ++iteration) {
        double m[3][4] = {};
        for (auto it = stretch.first; it != stretch.second; ++it) {
            const double dx = it->Along - ox - circle.a, dy = it->Height - oy - circle.b;
            const double d = std::hypot(dx, dy);
            if (!(d > 0))
                continue;
            const double row[3] = {-dx / d, -dy / d, -1}, off = d - circle.r;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    m[i][j] += row[i] * row[j];
                m[i][3] -= row[i] * off;
            }
        }
        double step[3];
        if (!SolveCircleSystem(m, step))
            return;
        const CircleSeed next{circle.a + step[0], circle.b + step[1], circle.r + step[2]};
        if (!(next.r > 0) || !std::isfinite(next.r))
            return;
        circle = next;
        if (std::fabs(step[0]) + std::fabs(step[1]) + std::fabs(step[2]) < 1e-10 * (1 + circle.r))
            return;
    }
}

// Sum of squared distances from the points' best straight line (its principal axis).
double StraightLineSquares(const SectionStretch &stretch, double ox, double oy, double n)
{
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (auto it = stretch.first; it != stretch.second; ++it) {
        const double x = it->Along - ox, y = it->Height - oy;
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double cxx = sxx - sx * sx / n, cyy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
    return std::max((cxx + cyy) / 2 - std::hypot((cxx - cyy) / 2, cxy), 0.0);
}

} // namespace

CircleFit FitSectionCircle(const Section &section, double from, double to, double residualLimit)
{
    CircleFit circle;
    circle.Limit = residualLimit;
    if (from > to)
        std::swap(from, to);
    const SectionStretch stretch = StretchBetween(section, from, to);
    circle.Points = stretch.second - stretch.first;
    if (circle.Points < 3)
        return circle;
    circle.Found = CircleFit::Shape::Straight;
    // Relative to the first point for precision.
    const double ox = stretch.first->Along, oy = stretch.first->Height;
    CircleSeed fitted;
    if (!AlgebraicCircle(stretch, ox, oy, fitted))
        return circle;
    RefineCircle(stretch, ox, oy, fitted);
    double circleSquares = 0;
    for (auto it = stretch.first; it != stretch.second; ++it) {
        const double off = std::hypot(it->Along - ox - fitted.a, it->Height - oy - fitted.b) - fitted.r;
        circleSquares += off * off;
    }
    const double n = static_cast<double>(circle.Points);
    circle.Fitted = true;
    circle.Along = ox + fitted.a;
    circle.Height = oy + fitted.b;
    circle.Radius = fitted.r;
    circle.Residual = std::sqrt(circleSquares / n);
    if (!(circle.Residual <= residualLimit)) {
        circle.Found = CircleFit::Shape::NotACircle;
        return circle;
    }
    // A straight stretch fits some circle too: only an arc that a straight line fits clearly worse counts.
    if (!(circleSquares < 0.25 * StraightLineSquares(stretch, ox, oy, n)))
        return circle;
    circle.Found = CircleFit::Shape::Circle;
    return circle;
}

} // namespace viewer

#include "viewer/SurfaceMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
};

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
    // its neighbour empty) and the volume would jump with it.
    const double originU = all.minU - GridOffset * cellSize, originV = all.minV - GridOffset * cellSize;
    // A point on the far edge belongs to the last cell, not to one past it.
    const double columns = std::max(1.0, std::ceil((all.maxU - originU) / cellSize));
    const double rows = std::max(1.0, std::ceil((all.maxV - originV) / cellSize));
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
        const SliceRange slice = WorkerSlice(worker, slices, count);
        for (int i = slice.Start; i < slice.End; ++i) {
            const Position p = points[i];
            if (!selection.Contains(p.x, p.y, p.z))
                continue;
            const Vec3d rel{p.x - origin.x, p.y - origin.y, p.z - origin.z};
            const int column = std::min(static_cast<int>((rel.Dot(u) - originU) / cellSize), result.Columns - 1);
            const int row = std::min(static_cast<int>((rel.Dot(v) - originV) / cellSize), result.Rows - 1);
            const auto cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(result.Columns) +
                              static_cast<std::size_t>(column);
            mine.distance[cell] += rel.Dot(plane.Normal);
            ++mine.count[cell];
        }
    });
    const double area = cellSize * cellSize;
    for (std::size_t cell = 0; cell < cells; ++cell) {
        double distance = 0;
        long long n = 0;
        for (const CellSums &s : sums) {
            distance += s.distance[cell];
            n += s.count[cell];
        }
        if (n == 0) {
            result.EmptyCells.push_back(static_cast<int>(cell));
            continue;
        }
        const double mean = distance / static_cast<double>(n);
        (mean > 0 ? result.Above : result.Below) += std::fabs(mean) * area;
    }
    result.Valid = true;
    return result;
}

Section CutSection(const PointPositions &points, double startX, double startZ, double endX, double endZ, double band,
                   WorkerPool &pool)
{
    Section section;
    section.StartX = startX;
    section.StartZ = startZ;
    section.EndX = endX;
    section.EndZ = endZ;
    section.Band = band;
    const double dx = endX - startX, dz = endZ - startZ;
    section.Length = std::hypot(dx, dz);
    if (!(section.Length > 0) || !std::isfinite(section.Length)) {
        section.Error = "The section line has no length";
        return section;
    }
    if (!(band > 0) || !std::isfinite(band)) {
        section.Error = "The band width must be above 0 mm";
        return section;
    }
    const int count = points.Count();
    const double ax = dx / section.Length, az = dz / section.Length;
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
            const double rx = p.x - startX, rz = p.z - startZ;
            const double along = rx * ax + rz * az;
            const double across = rz * ax - rx * az;
            if (std::fabs(across) <= halfBand && along >= 0 && along <= length)
                mine.push_back({static_cast<float>(along), p.y});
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

CircleFit FitSectionCircle(const Section &section, double from, double to)
{
    // Least squares of x² + y² + D x + E y + F = 0, relative to the first point for precision.
    CircleFit circle;
    if (from > to)
        std::swap(from, to);
    double m[3][4] = {};
    long long n = 0;
    double ox = 0, oy = 0;
    for (const SectionPoint &p : section.Points) {
        if (p.Along < from || p.Along > to)
            continue;
        if (n == 0)
            ox = p.Along, oy = p.Height;
        const double x = p.Along - ox, y = p.Height - oy, r = x * x + y * y;
        const double row[3] = {x, y, 1};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += row[i] * row[j];
            m[i][3] -= row[i] * r;
        }
        ++n;
    }
    if (n < 3)
        return circle;
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12)
            return circle;
        std::swap(m[col], m[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    const double d = m[0][3] / m[0][0], e = m[1][3] / m[1][1], f = m[2][3] / m[2][2];
    const double r2 = (d * d + e * e) / 4 - f;
    if (!(r2 > 0))
        return circle;
    circle.Along = ox - d / 2;
    circle.Height = oy - e / 2;
    circle.Radius = std::sqrt(r2);
    // A straight stretch fits some circle too: only an arc that a straight line fits clearly worse counts.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, circleSquares = 0;
    for (const SectionPoint &p : section.Points) {
        if (p.Along < from || p.Along > to)
            continue;
        const double x = p.Along - ox, y = p.Height - oy;
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        const double off = std::hypot(p.Along - circle.Along, p.Height - circle.Height) - circle.Radius;
        circleSquares += off * off;
    }
    const double count = static_cast<double>(n), spread = sxx - sx * sx / count;
    const double slope = spread > 0 ? (sxy - sx * sy / count) / spread : 0;
    const double intercept = (sy - slope * sx) / count;
    double lineSquares = 0;
    for (const SectionPoint &p : section.Points) {
        if (p.Along < from || p.Along > to)
            continue;
        const double off = (p.Height - oy) - (intercept + slope * (p.Along - ox));
        lineSquares += off * off / (1 + slope * slope);
    }
    circle.Valid = std::isfinite(circle.Radius) && circleSquares < 0.25 * lineSquares;
    return circle;
}

} // namespace viewer

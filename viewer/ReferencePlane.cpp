#include "viewer/ReferencePlane.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "viewer/WorkerPool.h"

namespace viewer
{

namespace
{

constexpr double Pi = 3.14159265358979323846;

// Sums of a slice's selected points, relative to the slice's first selected point so the squares keep
// their digits (and a record without coordinates elsewhere in the cloud cannot become the reference).
struct Moments {
    Vec3d reference;
    double n = 0, x = 0, y = 0, z = 0, xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;

    // Adds another slice's sums, moved from its reference to this one.
    void Add(const Moments &o)
    {
        const Vec3d d = o.reference - reference;
        n += o.n;
        x += o.x + o.n * d.x, y += o.y + o.n * d.y, z += o.z + o.n * d.z;
        xx += o.xx + 2 * o.x * d.x + o.n * d.x * d.x;
        xy += o.xy + o.x * d.y + d.x * o.y + o.n * d.x * d.y;
        xz += o.xz + o.x * d.z + d.x * o.z + o.n * d.x * d.z;
        yy += o.yy + 2 * o.y * d.y + o.n * d.y * d.y;
        yz += o.yz + o.y * d.z + d.y * o.z + o.n * d.y * d.z;
        zz += o.zz + 2 * o.z * d.z + o.n * d.z * d.z;
    }
};

struct Residuals {
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    double squares = 0;
};

// Eigenvector of the smallest eigenvalue of a symmetric 3x3 matrix (cyclic Jacobi rotations).
Vec3d SmallestAxis(double a[3][3])
{
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (off < 1e-300)
            break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int smallest = 0;
    for (int k = 1; k < 3; ++k)
        if (a[k][k] < a[smallest][smallest])
            smallest = k;
    return {v[0][smallest], v[1][smallest], v[2][smallest]};
}

Vec3d Unit(const Vec3d &v)
{
    const double l = v.Length();
    return l > 0 ? v * (1 / l) : Vec3d{};
}

Vec3d Upward(Vec3d n)
{
    if (n.y < 0 || (n.y == 0 && (n.z < 0 || (n.z == 0 && n.x < 0))))
        n = n * -1;
    return n;
}

// A selection's test as a pass makes it, point by point.
struct AnySelection {
    const Selection *selection;
    bool operator()(float x, float y, float z) const { return selection->Contains(x, y, z); }
};

// A floor box's test without the terms its zeros multiply: the same numbers as Contains (adding
// +-0 changes no value), where those zeros times a coordinate that is not finite give "not a number"
// and so leave such a point out, as the finiteness test does here. Half the arithmetic of the
// general test, which is most of a fit's pass over the cloud.
struct FloorBoxSelection {
    double sx, tx, sz, tz, w;
    bool operator()(float x, float y, float z) const
    {
        const float finite = (x - x) + (y - y) + (z - z); // 0, or not a number
        const double X = sx * x + tx, Y = sz * z + tz;
        return finite == 0 && w > 0 && std::fabs(X) <= w && std::fabs(Y) <= w;
    }
};

// Runs pass(test) with the cheapest test that gives the selection's own answers.
template <class Pass> void WithSelectionTest(const Selection &selection, Pass &&pass)
{
    const std::array<double, 12> &r = selection.Rows;
    if (r[1] == 0 && r[2] == 0 && r[4] == 0 && r[5] == 0 && r[8] == 0 && r[9] == 0 && r[10] == 0)
        pass(FloorBoxSelection{r[0], r[3], r[6], r[7], r[11]});
    else
        pass(AnySelection{&selection});
}

// A fit's passes hand the records to the workers in blocks taken in turn: an area that is one stretch
// of the cloud (a floor box across whole profiles) is then shared among all workers, not left to the
// one whose slice it falls in.
constexpr int PassBlock = 16384;

template <class Body> void ForWorkerBlocks(int worker, int workers, SliceRange range, Body &&body)
{
    for (int start = range.Start + worker * PassBlock; start < range.End; start += workers * PassBlock)
        body(start, std::min(start + PassBlock, range.End));
}

// Fills the residual figures of a fit from the selected points, all of which lie in records `span`.
template <class Test>
void MeasureResiduals(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool, PlaneFit &fit)
{
    const int slices = PassSlices(pool);
    std::vector<Residuals> partial(static_cast<std::size_t>(slices));
    const viewer::Plane plane = fit.Plane;
    const double nx = plane.Normal.x, ny = plane.Normal.y, nz = plane.Normal.z, offset = -plane.Point.Dot(plane.Normal);
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const Test inside = test;
        Residuals r;
        ForWorkerBlocks(worker, slices, span, [&](int start, int end) {
            for (int i = start; i < end; ++i) {
                const Position p = points[i];
                if (!inside(p.x, p.y, p.z))
                    continue;
                const double d = p.x * nx + p.y * ny + p.z * nz + offset;
                r.minimum = std::min(r.minimum, d);
                r.maximum = std::max(r.maximum, d);
                r.squares += d * d;
            }
        });
        partial[static_cast<std::size_t>(worker)] = r;
    });
    Residuals all;
    for (const Residuals &r : partial) {
        all.minimum = std::min(all.minimum, r.minimum);
        all.maximum = std::max(all.maximum, r.maximum);
        all.squares += r.squares;
    }
    fit.MinDeviation = all.minimum;
    fit.MaxDeviation = all.maximum;
    fit.Rms = std::sqrt(all.squares / static_cast<double>(fit.Points));
}

// The fit over the points that pass `test`: the moments, the plane, then the residuals.
template <class Test> void FitPlaneWith(const PointPositions &points, const Test &test, WorkerPool &pool, PlaneFit &fit)
{
    const int count = points.Count();
    const int slices = PassSlices(pool);
    std::vector<Moments> partial(static_cast<std::size_t>(slices));
    // The records from each worker's first selected point to its last: the residual pass reads only those.
    std::vector<SliceRange> spans(static_cast<std::size_t>(slices), SliceRange{count, 0});
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const Test inside = test;
        Moments m;
        Vec3d reference;
        int first = count, last = -1;
        ForWorkerBlocks(worker, slices, {0, count}, [&](int start, int end) {
            for (int i = start; i < end; ++i) {
                const Position p = points[i];
                if (!inside(p.x, p.y, p.z))
                    continue;
                if (last < 0) {
                    reference = {p.x, p.y, p.z};
                    first = i;
                }
                last = i;
                const double x = p.x - reference.x, y = p.y - reference.y, z = p.z - reference.z;
                m.n += 1;
                m.x += x, m.y += y, m.z += z;
                m.xx += x * x, m.xy += x * y, m.xz += x * z;
                m.yy += y * y, m.yz += y * z, m.zz += z * z;
            }
        });
        m.reference = reference;
        partial[static_cast<std::size_t>(worker)] = m;
        spans[static_cast<std::size_t>(worker)] = {first, last + 1};
    });
    Moments sum;
    SliceRange span{count, 0};
    for (std::size_t k = 0; k < partial.size(); ++k) {
        const Moments &m = partial[k];
        if (m.n == 0)
            continue;
        if (sum.n == 0)
            sum.reference = m.reference;
        sum.Add(m);
        span.Start = std::min(span.Start, spans[k].Start);
        span.End = std::max(span.End, spans[k].End);
    }
    const Vec3d reference = sum.reference;
    fit.Points = static_cast<long long>(sum.n);
    if (fit.Points < 3) {
        fit.Error = "The area holds fewer than 3 points";
        return;
    }
    const double n = sum.n;
    const Vec3d mean{sum.x / n, sum.y / n, sum.z / n};
    double cov[3][3] = {{sum.xx / n - mean.x * mean.x, sum.xy / n - mean.x * mean.y, sum.xz / n - mean.x * mean.z},
                        {0, sum.yy / n - mean.y * mean.y, sum.yz / n - mean.y * mean.z},
                        {0, 0, sum.zz / n - mean.z * mean.z}};
    cov[1][0] = cov[0][1];
    cov[2][0] = cov[0][2];
    cov[2][1] = cov[1][2];
    const double spread = cov[0][0] + cov[1][1] + cov[2][2];
    double work[3][3];
    std::copy(&cov[0][0], &cov[0][0] + 9, &work[0][0]);
    const Vec3d normal = Unit(SmallestAxis(work));
    // The spread left in the plane must have two directions; points on a line (or one spot) fix no plane.
    const Vec3d u0 = Unit(std::fabs(normal.x) < 0.9 ? Vec3d{1, 0, 0}.Cross(normal) : Vec3d{0, 1, 0}.Cross(normal));
    const Vec3d v0 = normal.Cross(u0);
    const auto spread2 = [&cov](const Vec3d &a, const Vec3d &b) {
        const double r[3] = {a.x, a.y, a.z}, t[3] = {b.x, b.y, b.z};
        double q = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q += r[i] * cov[i][j] * t[j];
        return q;
    };
    // The whole 2x2 covariance in the plane: a line running diagonally to u0 and v0 spreads along
    // both, and only the cross term tells that it is one direction.
    const double uv = spread2(u0, v0);
    const double det = spread2(u0, u0) * spread2(v0, v0) - uv * uv;
    if (!(spread > 0) || !(det > 1e-9 * spread * spread) || normal.Length() == 0) {
        fit.Error = "The points of the area lie on a line";
        return;
    }
    fit.Plane.Point = reference + mean;
    fit.Plane.Normal = Upward(normal);
    fit.Valid = true;
    // The quad that shows the plane spans the points' spread along U and V: sqrt(3) standard deviations
    // either side is exactly the edge of an evenly filled rectangle, without another pass for it.
    const double halfU = std::sqrt(3 * std::max(spread2(fit.Plane.U(), fit.Plane.U()), 0.0));
    const double halfV = std::sqrt(3 * std::max(spread2(fit.Plane.V(), fit.Plane.V()), 0.0));
    fit.MinU = -halfU, fit.MaxU = halfU, fit.MinV = -halfV, fit.MaxV = halfV;
    MeasureResiduals(points, span, test, pool, fit);
}

} // namespace

int PassSlices(const WorkerPool &pool)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, std::max(pool.size(), 1));
}

Selection Selection::FloorBox(double x0, double z0, double x1, double z1)
{
    const double cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
    // A box without width holds the points on its edge: W stays 1 and X must be 0.
    const double hx = std::fabs(x1 - x0) / 2, hz = std::fabs(z1 - z0) / 2;
    Selection s;
    const double sx = hx > 0 ? 1 / hx : 1e300, sz = hz > 0 ? 1 / hz : 1e300;
    // A point exactly on an edge must stay in whatever the rounding of the centre, the scale and the
    // products: W is widened by a few roundings of the largest term (|c| / h), far below any
    // coordinate step. The edge of a box without width needs none (X is exactly 0 there).
    const double eps = std::numeric_limits<double>::epsilon();
    const double terms = std::max(hx > 0 ? std::fabs(cx) / hx : 0.0, hz > 0 ? std::fabs(cz) / hz : 0.0);
    s.Rows = {sx, 0, 0, -cx * sx, 0, 0, sz, -cz * sz, 0, 0, 0, 1 + 8 * eps * (1 + terms)};
    return s;
}

Selection Selection::ScreenRectangle(const ViewMatrices &view, double left, double top, double right, double bottom)
{
    Selection s;
    const double x0 = std::min(left, right), x1 = std::max(left, right);
    const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    if (!(x1 > x0) || !(y1 > y0)) {
        s.Rows = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return s;
    }
    // Clip coordinates: C = Projection * Modelview (column-major, as GL keeps them).
    double c[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += view.Projection[k * 4 + row] * view.Modelview[col * 4 + k];
            c[col * 4 + row] = sum;
        }
    // The rectangle in normalised device coordinates (GL's window y runs upward).
    const int *vp = view.Viewport;
    const double w = std::max(vp[2], 1), h = std::max(vp[3], 1);
    const double ndcLeft = 2 * (x0 - vp[0]) / w - 1, ndcRight = 2 * (x1 - vp[0]) / w - 1;
    const double ndcBottom = 2 * (h - y1 - vp[1]) / h - 1, ndcTop = 2 * (h - y0 - vp[1]) / h - 1;
    const double sx = 2 / (ndcRight - ndcLeft), tx = -(ndcRight + ndcLeft) / (ndcRight - ndcLeft);
    const double sy = 2 / (ndcTop - ndcBottom), ty = -(ndcTop + ndcBottom) / (ndcTop - ndcBottom);
    for (int col = 0; col < 4; ++col) {
        const double cx = c[col * 4 + 0], cy = c[col * 4 + 1], cw = c[col * 4 + 3];
        s.Rows[static_cast<std::size_t>(col)] = sx * cx + tx * cw;
        s.Rows[static_cast<std::size_t>(4 + col)] = sy * cy + ty * cw;
        s.Rows[static_cast<std::size_t>(8 + col)] = cw;
    }
    return s;
}

Vec3d Plane::U() const
{
    Vec3d u = Vec3d{1, 0, 0} - Normal * Normal.x;
    if (u.Length() < 1e-6)
        u = Vec3d{0, 0, 1} - Normal * Normal.z;
    return Unit(u);
}

double Plane::TiltDegrees() const
{
    return std::acos(std::clamp(Normal.y, -1.0, 1.0)) * 180 / Pi;
}

PlaneFit FitPlane(const PointPositions &points, const Selection &selection, WorkerPool &pool)
{
    PlaneFit fit;
    if (points.Count() == 0) {
        fit.Error = "The cloud holds no points";
        return fit;
    }
    WithSelectionTest(selection, [&](const auto &test) { FitPlaneWith(points, test, pool, fit); });
    return fit;
}

PlaneFit PlaneThroughPoints(const Vec3d &a, const Vec3d &b, const Vec3d &c)
{
    PlaneFit fit;
    fit.Points = 3;
    const Vec3d cross = (b - a).Cross(c - a);
    const double scale = std::max({(b - a).Length(), (c - a).Length(), (c - b).Length()});
    if (!(scale > 0) || !(cross.Length() > 1e-9 * scale * scale)) {
        fit.Error = "The three picked points lie on a line";
        return fit;
    }
    fit.Valid = true;
    fit.Plane.Point = (a + b + c) * (1.0 / 3);
    fit.Plane.Normal = Upward(Unit(cross));
    const Vec3d u = fit.Plane.U(), v = fit.Plane.V();
    fit.MinU = fit.MinV = std::numeric_limits<double>::infinity();
    fit.MaxU = fit.MaxV = -std::numeric_limits<double>::infinity();
    for (const Vec3d &p : {a, b, c}) {
        const Vec3d rel = p - fit.Plane.Point;
        fit.MinU = std::min(fit.MinU, rel.Dot(u));
        fit.MaxU = std::max(fit.MaxU, rel.Dot(u));
        fit.MinV = std::min(fit.MinV, rel.Dot(v));
        fit.MaxV = std::max(fit.MaxV, rel.Dot(v));
    }
    return fit;
}

DeviationColours::Rgb DeviationColours::ColourOf(double deviation, double range)
{
    double t = range > 0 ? deviation / range : 0;
    if (!(t >= -1))
        t = -1;
    if (!(t <= 1))
        t = 1;
    // Blue, cyan, green, yellow, red at -1, -0.5, 0, 0.5, 1.
    const double s = (t + 1) * 2; // 0..4
    const int run = std::min(static_cast<int>(s), 3);
    const auto level = static_cast<std::uint8_t>(std::lround((s - run) * 255));
    const auto down = static_cast<std::uint8_t>(255 - level);
    switch (run) {
    case 0:
        return {0, level, 255};
    case 1:
        return {0, 255, down};
    case 2:
        return {level, 255, 0};
    default:
        return {255, down, 0};
    }
}

namespace
{
constexpr int DeviationTableSize = 1024;

struct DeviationTable {
    DeviationColours::Rgb entries[DeviationTableSize];
    DeviationTable()
    {
        for (int i = 0; i < DeviationTableSize; ++i)
            entries[i] = DeviationColours::ColourOf(2.0 * i / (DeviationTableSize - 1) - 1, 1);
    }
};
} // namespace

void DeviationColourJob(const PointRecord *points, PointColour *colours, int start, int end,
                        const DeviationColours &deviation)
{
    static const DeviationTable table;
    const viewer::Plane &plane = deviation.Plane;
    const double range = deviation.Range > 0 ? deviation.Range : 1;
    const double scale = (DeviationTableSize - 1) / (2 * range);
    const double nx = plane.Normal.x * scale, ny = plane.Normal.y * scale, nz = plane.Normal.z * scale;
    const double offset = -plane.Point.Dot(plane.Normal) * scale + (DeviationTableSize - 1) / 2.0;
    for (int i = start; i < end; ++i) {
        const PointRecord &p = points[i];
        double index = p.x * nx + p.y * ny + p.z * nz + offset;
        index = index > 0 ? index : 0; // also for a point that is not a number
        index = index < DeviationTableSize - 1 ? index : DeviationTableSize - 1;
        colours[i] = table.entries[static_cast<int>(index + 0.5)];
    }
}

void RecolourByDeviation(const PointRecord *points, PointColour *colours, int count, const DeviationColours &deviation,
                         WorkerPool &pool)
{
    const int slices = PassSlices(pool);
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const SliceRange slice = WorkerSlice(worker, slices, count);
        DeviationColourJob(points, colours, slice.Start, slice.End, deviation);
    });
}

double SuggestedDeviationRange(const PlaneFit &fit)
{
    const double wanted = std::max(3 * fit.Rms, 0.01);
    double decade = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * decade >= wanted * (1 - 1e-12))
            return step * decade;
    return 10 * decade;
}

} // namespace viewer

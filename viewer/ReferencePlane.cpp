#include "viewer/ReferencePlane.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "viewer/WorkerPool.h"

namespace viewer
{

namespace
{

constexpr double Pi = 3.14159265358979323846;

// Sums of selected points relative to a reference point, so the squares keep their digits: in the first
// pass the slice's first selected point (a record without coordinates elsewhere in the cloud cannot
// become the reference), in the passes after it the plane's point.
struct Moments {
    Vec3d reference;
    double n = 0, x = 0, y = 0, z = 0, xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;

    void Take(double dx, double dy, double dz)
    {
        n += 1;
        x += dx, y += dy, z += dz;
        xx += dx * dx, xy += dx * dy, xz += dx * dz;
        yy += dy * dy, yz += dy * dz, zz += dz * dz;
    }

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

    void Take(double d)
    {
        minimum = std::min(minimum, d);
        maximum = std::max(maximum, d);
        squares += d * d;
    }
    void Add(const Residuals &o)
    {
        minimum = std::min(minimum, o.minimum);
        maximum = std::max(maximum, o.maximum);
        squares += o.squares;
    }
};

// Where a set of points lies: its mean and the covariance about it.
struct Shape {
    Vec3d mean;
    double cov[3][3] = {};

    // a' C b: the variance along a when b is a.
    double Spread(const Vec3d &a, const Vec3d &b) const
    {
        const double r[3] = {a.x, a.y, a.z}, t[3] = {b.x, b.y, b.z};
        double q = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q += r[i] * cov[i][j] * t[j];
        return q;
    }
};

Shape ShapeOf(const Moments &m)
{
    const double n = m.n;
    const Vec3d mean{m.x / n, m.y / n, m.z / n};
    Shape shape;
    shape.mean = m.reference + mean;
    shape.cov[0][0] = m.xx / n - mean.x * mean.x;
    shape.cov[0][1] = shape.cov[1][0] = m.xy / n - mean.x * mean.y;
    shape.cov[0][2] = shape.cov[2][0] = m.xz / n - mean.x * mean.z;
    shape.cov[1][1] = m.yy / n - mean.y * mean.y;
    shape.cov[1][2] = shape.cov[2][1] = m.yz / n - mean.y * mean.z;
    shape.cov[2][2] = m.zz / n - mean.z * mean.z;
    return shape;
}

// The eigenvectors of a set's covariance by falling variance: along the points, across them in their
// plane, and the plane's normal.
struct PrincipalAxes {
    Vec3d axis[3];
    double spread[3] = {}; // variance along each axis, mm²
};

// Cyclic Jacobi rotations of the symmetric 3x3 covariance.
PrincipalAxes AxesOf(const Shape &shape)
{
    double a[3][3];
    std::copy(&shape.cov[0][0], &shape.cov[0][0] + 9, &a[0][0]);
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
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&a](int i, int j) { return a[i][i] > a[j][j]; });
    PrincipalAxes axes;
    for (int k = 0; k < 3; ++k) {
        const int column = order[k];
        axes.axis[k] = {v[0][column], v[1][column], v[2][column]};
        axes.spread[k] = a[column][column];
    }
    return axes;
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

// The plane through a set's mean across its smallest axis, with the quad that shows it; false (with the
// reason) when the points lie on a line or in one spot.
bool PlaneFromShape(const Shape &shape, const PrincipalAxes &axes, PlaneFit &fit)
{
    // The spread left in the plane must have two directions; points on a line (or one spot) fix no plane.
    const double total = axes.spread[0] + axes.spread[1] + axes.spread[2];
    if (!(total > 0) || !(axes.spread[0] * axes.spread[1] > 1e-9 * total * total)) {
        fit.Error = "The points of the area lie on a line";
        return false;
    }
    fit.Plane.Point = shape.mean;
    fit.Plane.Normal = Upward(Unit(axes.axis[2]));
    // The quad spans the points' spread along U and V: sqrt(3) standard deviations either side is exactly
    // the edge of an evenly filled rectangle, without another pass for it.
    const Vec3d u = fit.Plane.U(), v = fit.Plane.V();
    const double halfU = std::sqrt(3 * std::max(shape.Spread(u, u), 0.0));
    const double halfV = std::sqrt(3 * std::max(shape.Spread(v, v), 0.0));
    fit.MinU = -halfU, fit.MaxU = halfU, fit.MinV = -halfV, fit.MaxV = halfV;
    return true;
}

// The directions the points of an area spread along and across.
struct SpreadDirections {
    Vec3d along, across;
};

// Whether the points fix the plane's tilt about their long direction; if not, the directions that show
// why. Across that direction they must spread at least LeastAcrossOverScatter standard deviations per
// one of their scatter off the plane (at least the rounding floor), both seen from above and in the
// plane: one scan line spreads nothing across on the floor (its plane would be a wall through it), two
// a hair apart no further than their noise. A long narrow strip fixes the tilt well.
constexpr double LeastAcrossOverScatter = 3;

bool SpreadOnTheFloor(const Shape &shape, double scatter, SpreadDirections &why)
{
    // The floor's 2x2 covariance (x and z) and its eigenvectors.
    const double xx = shape.cov[0][0], xz = shape.cov[0][2], zz = shape.cov[2][2];
    const double angle = 0.5 * std::atan2(2 * xz, xx - zz);
    const double major = (xx + zz) / 2 + std::hypot((xx - zz) / 2, xz);
    const double minor = major > 0 ? (xx * zz - xz * xz) / major : 0;
    why = {{std::cos(angle), 0, std::sin(angle)}, {-std::sin(angle), 0, std::cos(angle)}};
    return std::sqrt(std::max(minor, 0.0)) >= LeastAcrossOverScatter * scatter;
}

bool SpreadInThePlane(const PrincipalAxes &axes, double scatter, SpreadDirections &why)
{
    why = {axes.axis[0], axes.axis[1]};
    return std::sqrt(std::max(axes.spread[1], 0.0)) >= LeastAcrossOverScatter * scatter;
}

// A length in a message: about three significant digits, "." decimals, no trailing zeros.
std::string LengthText(double mm)
{
    const int decimals = mm > 0 ? std::clamp(2 - static_cast<int>(std::floor(std::log10(mm))), 0, 6) : 0;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, mm, std::chars_format::fixed, decimals);
    std::string result(text, written.ptr);
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.')
            result.pop_back();
    }
    return result;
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

// The signed distance of a point from a plane, taken from the plane's point so that a cloud far from the
// origin loses no digits beyond its float coordinates'.
struct DistanceToPlane {
    double px, py, pz, nx, ny, nz;
    explicit DistanceToPlane(const viewer::Plane &plane)
        : px(plane.Point.x), py(plane.Point.y), pz(plane.Point.z), nx(plane.Normal.x), ny(plane.Normal.y),
          nz(plane.Normal.z)
    {
    }
    double operator()(const Position &p) const { return (p.x - px) * nx + (p.y - py) * ny + (p.z - pz) * nz; }
};

// Runs body(partial, start, end) over the blocks of records `span` on each worker and returns the workers'
// partial results, one per slice. Each worker runs its own copy of the body, so what the body holds by
// value (the selection's test) stays in its registers beside the sums.
template <class Partial, class Body> std::vector<Partial> RunPass(WorkerPool &pool, SliceRange span, const Body &body)
{
    const int slices = PassSlices(pool);
    std::vector<Partial> partial(static_cast<std::size_t>(slices));
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        const Body job = body;
        Partial own;
        ForWorkerBlocks(worker, slices, span, [&](int start, int end) { job(own, start, end); });
        partial[static_cast<std::size_t>(worker)] = own;
    });
    return partial;
}

void TakeResiduals(const Residuals &r, long long points, PlaneFit &fit)
{
    fit.MinDeviation = r.minimum;
    fit.MaxDeviation = r.maximum;
    fit.Rms = std::sqrt(r.squares / static_cast<double>(points));
}

// Fills the residual figures of a fit from the selected points, all of which lie in records `span`.
template <class Test>
void MeasureResiduals(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool, PlaneFit &fit)
{
    Residuals all;
    for (const Residuals &r : RunPass<Residuals>(
             pool, span,
             [points, inside = test, distance = DistanceToPlane(fit.Plane)](Residuals &own, int start, int end) {
                 for (int i = start; i < end; ++i)
                     if (inside(points[i].x, points[i].y, points[i].z))
                         own.Take(distance(points[i]));
             }))
        all.Add(r);
    TakeResiduals(all, fit.Points, fit);
}

// Refuses a fit whose points spread too little across for `scatter` (at least the rounding `floor`), with
// how far they reach along and across and, when it decided, the scatter.
template <class Test>
void RefuseNearLine(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool,
                    const Shape &shape, const SpreadDirections &line, double scatter, double floor, PlaneFit &fit)
{
    struct Reach {
        Residuals along, across;
    };
    const Vec3d a = line.along, b = line.across, o = shape.mean;
    Reach all;
    for (const Reach &r : RunPass<Reach>(pool, span, [points, inside = test, a, b, o](Reach &own, int start, int end) {
             for (int i = start; i < end; ++i) {
                 const Position p = points[i];
                 if (!inside(p.x, p.y, p.z))
                     continue;
                 const Vec3d rel{p.x - o.x, p.y - o.y, p.z - o.z};
                 own.along.Take(rel.Dot(a));
                 own.across.Take(rel.Dot(b));
             }
         })) {
        all.along.Add(r.along);
        all.across.Add(r.across);
    }
    const std::string across = LengthText(all.across.maximum - all.across.minimum);
    const std::string along = LengthText(all.along.maximum - all.along.minimum);
    // Where the scatter decided, it is named: the area may be wide, yet not flat enough for its width.
    const std::string scattered = scatter > floor ? ", " + LengthText(scatter) + " mm RMS off their plane" : "";
    fit.Error = "The points of the area lie nearly on a line: " + across + " mm across, " + along + " mm along" +
                scattered + "; the plane's tilt across them is not determined";
}

// ---- leaving the outliers out ----

// A normal scatter's standard deviation per median absolute deviation.
constexpr double MadToSigma = 1.4826;
// The modified z-score's rule: never closer than 3.5 standard deviations.
constexpr double LeastOutlierMultiplier = 3.5;
constexpr int MostOutlierRounds = 10;

// Standard deviations beyond which a point is an outlier among n: where a normal scatter of n points
// leaves fewer than half a point beyond (Chauvenet's criterion), so that a clean plate of ten million
// points shows no outliers, yet never under LeastOutlierMultiplier.
double OutlierMultiplier(long long n)
{
    const double share = 0.5 / static_cast<double>(std::max(n, 1LL));
    const auto beyond = [](double k) { return std::erfc(k / std::sqrt(2.0)); };
    double low = LeastOutlierMultiplier, high = 40;
    if (beyond(low) <= share)
        return low;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (beyond(middle) > share ? low : high) = middle;
    }
    return high;
}

// The distances to a plane that the float rounding of the coordinates (and of a plane fitted to them)
// makes on its own: a few roundings of the coordinates' size (their mean and three standard deviations
// on each axis) seen along the normal, and of the area's size. A perfect synthetic plane, or a plane far
// from the origin, loses none of its points to it.
double RoundingFloor(const Plane &plane, const Shape &shape, const PrincipalAxes &axes)
{
    constexpr double unit = 1.0 / (1 << 24); // a float's rounding, relative
    const auto size = [&shape](int axis, double mean) {
        return std::fabs(mean) + 3 * std::sqrt(std::max(shape.cov[axis][axis], 0.0));
    };
    const Vec3d &n = plane.Normal, &m = shape.mean;
    const double area = std::sqrt(std::max(axes.spread[0] + axes.spread[1] + axes.spread[2], 0.0));
    return 4 * unit *
           (std::fabs(n.x) * size(0, m.x) + std::fabs(n.y) * size(1, m.y) + std::fabs(n.z) * size(2, m.z) + area);
}

// The distances of the selected points to a plane counted in equal bins over a window, with those
// below and above it: the median and its deviation come from the counts, without a copy of the points.
constexpr int SpreadBins = 8192;

struct ResidualCounts {
    double low = 0, width = 1;
    std::vector<long long> bins = std::vector<long long>(SpreadBins);
    long long below = 0, above = 0;
};

// One worker's counts; kept across the passes of a fit so no pass allocates them.
using CountScratch = std::vector<std::vector<std::uint32_t>>;

template <class Test>
void CountResiduals(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool,
                    const Plane &plane, CountScratch &scratch, ResidualCounts &counts)
{
    const int slices = static_cast<int>(scratch.size());
    std::vector<long long> below(static_cast<std::size_t>(slices)), above(static_cast<std::size_t>(slices));
    const DistanceToPlane distance(plane);
    const double low = counts.low, scale = 1 / counts.width;
    pool.Run([&](int worker) {
        if (worker >= slices)
            return;
        std::vector<std::uint32_t> &own = scratch[static_cast<std::size_t>(worker)];
        std::fill(own.begin(), own.end(), 0u);
        const Test inside = test;
        long long under = 0, over = 0;
        ForWorkerBlocks(worker, slices, span, [&](int start, int end) {
            for (int i = start; i < end; ++i) {
                const Position p = points[i];
                if (!inside(p.x, p.y, p.z))
                    continue;
                const double at = (distance(p) - low) * scale;
                if (at < 0)
                    ++under;
                else if (at >= SpreadBins)
                    ++over;
                else
                    ++own[static_cast<std::size_t>(at)];
            }
        });
        below[static_cast<std::size_t>(worker)] = under;
        above[static_cast<std::size_t>(worker)] = over;
    });
    std::fill(counts.bins.begin(), counts.bins.end(), 0);
    counts.below = counts.above = 0;
    for (int w = 0; w < slices; ++w) {
        const std::vector<std::uint32_t> &own = scratch[static_cast<std::size_t>(w)];
        for (int k = 0; k < SpreadBins; ++k)
            counts.bins[static_cast<std::size_t>(k)] += own[static_cast<std::size_t>(k)];
        counts.below += below[static_cast<std::size_t>(w)];
        counts.above += above[static_cast<std::size_t>(w)];
    }
}

struct RobustSpread {
    double centre = 0;                                          // median of the distances to the plane, mm
    double deviation = std::numeric_limits<double>::infinity(); // median of their distances from it, mm
};

// The median and its deviation of n distances from their counts, each bin's points spread evenly over it;
// false when either reaches past the counted window.
bool SpreadOfCounts(const ResidualCounts &counts, long long n, RobustSpread &spread)
{
    std::vector<double> before(SpreadBins + 1); // points below each bin's start
    before[0] = static_cast<double>(counts.below);
    for (int k = 0; k < SpreadBins; ++k)
        before[static_cast<std::size_t>(k) + 1] =
            before[static_cast<std::size_t>(k)] + counts.bins[static_cast<std::size_t>(k)];
    const double half = static_cast<double>(n) / 2;
    if (before[0] >= half || before[SpreadBins] < half)
        return false;
    const auto upTo = [&](double x) {
        const double at = std::clamp((x - counts.low) / counts.width, 0.0, static_cast<double>(SpreadBins));
        const int k = std::min(static_cast<int>(at), SpreadBins - 1);
        return before[static_cast<std::size_t>(k)] + (at - k) * counts.bins[static_cast<std::size_t>(k)];
    };
    const int k = static_cast<int>(std::lower_bound(before.begin() + 1, before.end(), half) - before.begin()) - 1;
    const double inBin = static_cast<double>(counts.bins[static_cast<std::size_t>(k)]);
    const double centre = counts.low + counts.width * (k + (half - before[static_cast<std::size_t>(k)]) / inBin);
    const double reach = std::min(centre - counts.low, counts.low + counts.width * SpreadBins - centre);
    const auto within = [&](double d) { return upTo(centre + d) - upTo(centre - d); };
    if (within(reach) < half)
        return false;
    double inside = 0, outside = reach;
    for (int step = 0; step < 100 && outside - inside > 1e-6 * counts.width; ++step) {
        const double middle = (inside + outside) / 2;
        (within(middle) >= half ? outside : inside) = middle;
    }
    spread = {centre, outside};
    return true;
}

constexpr int MostSpreadPasses = 8;

// The median and deviation of the selected points' distances to a plane, to a few thousandths of the
// deviation or of `resolution`, whichever is larger. `rms` is that of the set the plane was fitted
// to: for the least-squares plane of all points their mean distance is 0, so the median lies within
// rms of it and the deviation is at most 2 rms; later planes are fitted to at least half the points.
// Should no window hold them, the spread is infinite (no point is left out).
template <class Test>
RobustSpread MeasureSpread(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool,
                           const Plane &plane, double rms, double resolution, long long n, CountScratch &scratch)
{
    RobustSpread best;
    ResidualCounts counts;
    double centre = 0, half = std::max(4 * rms, 4 * resolution);
    // The set the plane was fitted to holds at least half the points; without scatter, they lie on it.
    if (!(half > 0))
        return {0, 0};
    for (int pass = 0; pass < MostSpreadPasses; ++pass) {
        counts.low = centre - half;
        counts.width = 2 * half / SpreadBins;
        CountResiduals(points, span, test, pool, plane, scratch, counts);
        RobustSpread seen;
        if (!SpreadOfCounts(counts, n, seen)) {
            half *= 16;
            continue;
        }
        best = seen;
        if (8 * counts.width <= std::max(seen.deviation, resolution))
            break;
        // Count again finer around the median: the deviation is known to within a bin.
        centre = seen.centre;
        half = std::max(4 * (seen.deviation + 2 * counts.width), 4 * resolution);
    }
    return best;
}

// The points within `limit` of `centre` from a plane: their moments from the plane's point and their distances.
struct Kept {
    Moments moments;
    Residuals residuals;
};

template <class Test>
Kept SumKept(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool, const Plane &plane,
             double centre, double limit)
{
    const Vec3d o = plane.Point;
    const auto sum = [points, inside = test, distance = DistanceToPlane(plane), o, centre, limit](Kept &own, int start,
                                                                                                  int end) {
        for (int i = start; i < end; ++i) {
            const Position p = points[i];
            if (!inside(p.x, p.y, p.z))
                continue;
            const double d = distance(p);
            if (std::fabs(d - centre) <= limit) {
                own.moments.Take(p.x - o.x, p.y - o.y, p.z - o.z);
                own.residuals.Take(d);
            }
        }
    };
    const std::vector<Kept> partial = RunPass<Kept>(pool, span, sum);
    Kept all;
    all.moments.reference = o;
    for (Kept k : partial) {
        k.moments.reference = o;
        all.moments.Add(k.moments);
        all.residuals.Add(k.residuals);
    }
    return all;
}

// Points of the area drawn for the start of the rounds, and the planes through three of them tried.
constexpr std::size_t StartSamplePoints = 4096;
constexpr int StartTrials = 256;

// Every k-th selected point of each worker's blocks, from the plane's point: about StartSamplePoints in all.
template <class Test>
std::vector<Vec3d> SampleArea(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool,
                              long long selected, const Vec3d &origin)
{
    struct Sample {
        std::vector<Vec3d> points;
        long long seen = 0;
    };
    const long long every = std::max<long long>(1, selected / static_cast<long long>(StartSamplePoints));
    std::vector<Vec3d> all;
    for (Sample &part :
         RunPass<Sample>(pool, span, [points, inside = test, every, origin](Sample &own, int start, int end) {
             for (int i = start; i < end; ++i) {
                 const Position p = points[i];
                 if (inside(p.x, p.y, p.z) && own.seen++ % every == 0)
                     own.points.push_back({p.x - origin.x, p.y - origin.y, p.z - origin.z});
             }
         }))
        all.insert(all.end(), part.points.begin(), part.points.end());
    return all;
}

double MedianDistance(const std::vector<Vec3d> &sample, const Vec3d &point, const Vec3d &normal,
                      std::vector<double> &scratch)
{
    scratch.clear();
    for (const Vec3d &p : sample)
        scratch.push_back(std::fabs((p - point).Dot(normal)));
    const auto middle = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
    std::nth_element(scratch.begin(), middle, scratch.end());
    return *middle;
}

// When much of the area is no part of the plane (the top of a part in a rectangle over the floor), the
// least-squares plane tilts towards it and every distance to it spreads so wide that no round would
// leave anything out. Of the planes through three points of a sample, the one the sample's median
// point lies closest to (least median of squares) is then where the rounds start; true when it is.
template <class Test>
bool StartAwayFromOutliers(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool,
                           PlaneFit &fit)
{
    const Vec3d origin = fit.Plane.Point;
    const std::vector<Vec3d> sample = SampleArea(points, span, test, pool, fit.Points, origin);
    if (sample.size() < 3)
        return false;
    std::vector<double> scratch;
    scratch.reserve(sample.size());
    double best = MedianDistance(sample, {}, fit.Plane.Normal, scratch);
    Vec3d bestPoint, bestNormal;
    std::mt19937 draw(20261220);
    std::uniform_int_distribution<std::size_t> any(0, sample.size() - 1);
    for (int trial = 0; trial < StartTrials; ++trial) {
        const Vec3d &a = sample[any(draw)], &b = sample[any(draw)], &c = sample[any(draw)];
        const Vec3d cross = (b - a).Cross(c - a);
        const double scale = std::max({(b - a).Length(), (c - a).Length(), (c - b).Length()});
        if (!(cross.Length() > 1e-6 * scale * scale))
            continue;
        const Vec3d normal = Unit(cross);
        const double median = MedianDistance(sample, a, normal, scratch);
        if (median < best) {
            best = median;
            bestPoint = a;
            bestNormal = normal;
        }
    }
    if (bestNormal.Length() == 0)
        return false;
    fit.Plane.Point = origin + bestPoint;
    fit.Plane.Normal = Upward(bestNormal);
    return true;
}

// Fits the plane again and again to the points near the last one: a point is near while its distance
// lies within OutlierMultiplier robust standard deviations (the median absolute deviation times
// MadToSigma) of the median distance, or within the rounding floor. Stops when a round keeps as many
// points as the one before (then the plane is that of the points it keeps), or after MostOutlierRounds.
// `shape` and `axes` are those of the set the plane in `fit` was fitted to, and stay so; a plane that
// was only a start (`fromStart`) is fitted again to the points it keeps whatever their number.
template <class Test>
bool LeaveOutOutliers(const PointPositions &points, SliceRange span, const Test &test, WorkerPool &pool, Shape &shape,
                      PrincipalAxes &axes, bool fromStart, PlaneFit &fit)
{
    const long long all = fit.Points;
    const double multiplier = OutlierMultiplier(all);
    CountScratch scratch(static_cast<std::size_t>(PassSlices(pool)), std::vector<std::uint32_t>(SpreadBins));
    long long previous = fromStart ? -1 : all;
    for (int round = 1;; ++round) {
        const double floor = RoundingFloor(fit.Plane, shape, axes);
        const RobustSpread spread =
            MeasureSpread(points, span, test, pool, fit.Plane, std::sqrt(std::max(axes.spread[2], 0.0)),
                          floor / (multiplier * MadToSigma), all, scratch);
        const double limit = std::max(multiplier * MadToSigma * spread.deviation, floor);
        const Kept kept = SumKept(points, span, test, pool, fit.Plane, spread.centre, limit);
        const auto count = static_cast<long long>(kept.moments.n);
        if (count < MinimumPlanePoints) {
            fit.Error = "Only " + std::to_string(count) + " of the area's " + std::to_string(all) +
                        " points lie near a plane; a plane is fitted to " + std::to_string(MinimumPlanePoints) +
                        " or more";
            return false;
        }
        if (count == previous || round == MostOutlierRounds) {
            fit.Points = count;
            fit.Outliers = all - count;
            TakeResiduals(kept.residuals, count, fit);
            return true;
        }
        shape = ShapeOf(kept.moments);
        axes = AxesOf(shape);
        if (!PlaneFromShape(shape, axes, fit))
            return false;
        previous = count;
    }
}

// The fit over the points that pass `test`: the moments, the plane, then by the rule either the residuals
// of all points or the rounds that leave the outliers out; last, whether the points fix the tilt.
template <class Test>
void FitPlaneWith(const PointPositions &points, const Test &test, WorkerPool &pool, PlaneFitRule rule, PlaneFit &fit)
{
    const int count = points.Count();
    struct FirstPass {
        Moments moments;
        int first = std::numeric_limits<int>::max(), last = -1; // records from the first selected point to the last
    };
    const std::vector<FirstPass> partial =
        RunPass<FirstPass>(pool, {0, count}, [points, inside = test](FirstPass &own, int start, int end) {
            for (int i = start; i < end; ++i) {
                const Position p = points[i];
                if (!inside(p.x, p.y, p.z))
                    continue;
                if (own.last < 0) {
                    own.moments.reference = {p.x, p.y, p.z};
                    own.first = i;
                }
                own.last = i;
                const Vec3d &r = own.moments.reference;
                own.moments.Take(p.x - r.x, p.y - r.y, p.z - r.z);
            }
        });
    Moments sum;
    SliceRange span{count, 0};
    for (const FirstPass &f : partial) {
        if (f.moments.n == 0)
            continue;
        if (sum.n == 0)
            sum.reference = f.moments.reference;
        sum.Add(f.moments);
        span.Start = std::min(span.Start, f.first);
        span.End = std::max(span.End, f.last + 1);
    }
    fit.Points = static_cast<long long>(sum.n);
    if (fit.Points < 3) {
        fit.Error = "The area holds fewer than 3 points";
        return;
    }
    Shape shape = ShapeOf(sum);
    PrincipalAxes axes = AxesOf(shape);
    if (!PlaneFromShape(shape, axes, fit))
        return;
    if (fit.Points < MinimumPlanePoints) {
        fit.Error = "The area holds only " + std::to_string(fit.Points) + " points; a plane is fitted to " +
                    std::to_string(MinimumPlanePoints) + " or more";
        return;
    }
    // One scan line stays one with its outliers: it needs no rounds to be refused.
    SpreadDirections line;
    const double floor = RoundingFloor(fit.Plane, shape, axes);
    if (!SpreadOnTheFloor(shape, floor, line)) {
        RefuseNearLine(points, span, test, pool, shape, line, floor, floor, fit);
        return;
    }
    fit.OutliersLeftOut = rule == PlaneFitRule::LeaveOutOutliers;
    if (fit.OutliersLeftOut) {
        const bool fromStart = StartAwayFromOutliers(points, span, test, pool, fit);
        if (!LeaveOutOutliers(points, span, test, pool, shape, axes, fromStart, fit))
            return;
    }
    const double keptFloor = RoundingFloor(fit.Plane, shape, axes);
    const double scatter = std::max(std::sqrt(std::max(axes.spread[2], 0.0)), keptFloor);
    if (!SpreadOnTheFloor(shape, scatter, line) || !SpreadInThePlane(axes, scatter, line)) {
        RefuseNearLine(points, span, test, pool, shape, line, scatter, keptFloor, fit);
        return;
    }
    if (!fit.OutliersLeftOut)
        MeasureResiduals(points, span, test, pool, fit);
    fit.Valid = true;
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
    return std::atan2(std::hypot(Normal.x, Normal.z), Normal.y) * 180 / Pi;
}

PlaneFit FitPlane(const PointPositions &points, const Selection &selection, WorkerPool &pool, PlaneFitRule rule)
{
    PlaneFit fit;
    if (points.Count() == 0) {
        fit.Error = "The cloud holds no points";
        return fit;
    }
    WithSelectionTest(selection, [&](const auto &test) { FitPlaneWith(points, test, pool, rule, fit); });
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

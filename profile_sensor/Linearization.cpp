/*
 * Converts sensor matrix positions to millimetres through two tables of bicubic patches, one for X
 * and one for Z, and derives the trapezoid that a matrix window can measure. Linearize hands a
 * position to biceval for each table, which finds the patch with xyintv1 and sums its polynomial.
 * ComputeMeasuringRange probes rows through Linearize. No state is kept between calls.
 */
#include "profile_sensor/Linearization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{

// Bisection for the interval [knots[k], knots[k + 1]] holding value, which lies within the knots.
// Bounded so that knots which are not ascending cannot hold the caller forever.
bool FindInterval(const double *knots, int n, double value, int &k)
{
    // The array holds n + 1 knots and mid stays below n, so mid + 1 is in bounds. A value on an
    // inner knot takes the first interval that holds it: with n = 4, knots[3] ends in interval 2,
    // at its right edge.
    int lo = 0, hi = n;
    for (int step = 0; step < 64; ++step) {
        const int mid = (lo + hi) / 2;
        if (knots[mid] > value)
            hi = mid;
        else if (value > knots[mid + 1])
            lo = mid;
        else {
            k = mid;
            return true;
        }
    }
    return false;
}

bool TablePresent(const TLinMatrix &table)
{
    return table.Present != 0 && table.Nu > 0 && table.Nv > 0 && table.KnotsU != nullptr && table.KnotsV != nullptr &&
           table.Rows != nullptr;
}

} // namespace

int xyintv1(int nu, int nv, const double *knotsU, const double *knotsV, int &i, int &j, double &du, double &dv,
            double u, double v)
{
    // Written as "not inside" so that NaN counts as outside too.
    if (!(u >= knotsU[0] && u <= knotsU[nu]) || !(v >= knotsV[0] && v <= knotsV[nv]))
        return 1;
    if (!FindInterval(knotsU, nu, u, i) || !FindInterval(knotsV, nv, v, j))
        return 1;
    du = u - knotsU[i];
    dv = v - knotsV[j];
    return 0;
}

int biceval(int nu, int nv, const double *const *rows, const double *knotsU, const double *knotsV, double u, double v,
            double &out)
{
    int i = 0, j = 0;
    double du = 0, dv = 0;
    if (xyintv1(nu, nv, knotsU, knotsV, i, j, du, dv, u, v) != 0)
        return 1;
    // Row i stores its patches one after another, 16 coefficients each, so j = 3 starts at 48.
    // Within a patch c[a * 4 + b] belongs to du^a * dv^b: c[9] multiplies du squared times dv.
    const double *c = rows[i] + static_cast<std::ptrdiff_t>(j) * 16;
    double sum = 0;
    double powerU = 1;
    for (int a = 0; a < 4; ++a) {
        double powerV = 1;
        for (int b = 0; b < 4; ++b) {
            sum += c[a * 4 + b] * powerU * powerV;
            powerV *= dv;
        }
        powerU *= du;
    }
    out = sum;
    return 0;
}

int Linearize(double column, double row, double &x, double &z, const TLinDat &record)
{
    if (!TablePresent(record.X) || !TablePresent(record.Z))
        return -1;
    const TLinMatrix &tx = record.X;
    if (biceval(tx.Nu, tx.Nv, tx.Rows, tx.KnotsU, tx.KnotsV, column, row, x) != 0)
        return 1;
    const TLinMatrix &tz = record.Z;
    if (biceval(tz.Nu, tz.Nv, tz.Rows, tz.KnotsU, tz.KnotsV, column, row, z) != 0)
        return 1;
    return 0;
}

bool ComputeMeasuringRange(const TLinDat &record, int startZ, int amountOfLines, structScannerRanges &ranges)
{
    if (!TablePresent(record.X) || !TablePresent(record.Z))
        return false;
    const double zStart = record.ZStart, zRange = record.ZRange;
    const double xAtStart = record.XRangeAtStart, xAtEnd = record.XRangeAtEnd;
    // A record whose range cannot describe a trapezoid would give corners of inf or NaN.
    if (!(zRange > 0) || !std::isfinite(zStart) || !std::isfinite(xAtStart) || !std::isfinite(xAtEnd))
        return false;
    // Depth is probed along the middle column only; the widths come from the record's X ranges.
    const double m = record.MatrixWidth / 2;
    const std::int64_t first = startZ;
    // Computed in 64 bits so the sum cannot overflow. An amount of 0 puts last before first, so
    // neither search finds a row and the result is false.
    const std::int64_t last = static_cast<std::int64_t>(startZ) + amountOfLines - 1;
    // Rows outside the row knots of either table always fail; skipping them keeps a huge window cheap.
    const auto toRow = [](double knot) {
        return std::isnan(knot) ? std::int64_t{0} : static_cast<std::int64_t>(std::clamp(knot, -4e18, 4e18));
    };
    const std::int64_t lowest = toRow(std::ceil(std::max(record.X.KnotsV[0], record.Z.KnotsV[0])));
    const std::int64_t highest =
        toRow(std::floor(std::min(record.X.KnotsV[record.X.Nv], record.Z.KnotsV[record.Z.Nv])));
    double x = 0, z = 0;

    bool topFound = false;
    double zTop = 0;
    for (std::int64_t r = std::max(first, lowest); r <= std::min(last, highest); ++r)
        if (Linearize(m, static_cast<double>(r), x, z, record) == 0) {
            zTop = z - zStart;
            topFound = true;
            break;
        }
    bool bottomFound = false;
    double zBottom = 0;
    // Stopping at first + 1 means a window of one row finds no bottom and returns false.
    for (std::int64_t r = std::min(last, highest); r >= std::max(first + 1, lowest); --r)
        if (Linearize(m, static_cast<double>(r), x, z, record) == 0) {
            zBottom = z - zStart;
            bottomFound = true;
            break;
        }
    if (!topFound || !bottomFound)
        return false;

    // Z may fall as the row number grows; the swap makes zTop the nearer depth either way.
    if (zTop > zBottom)
        std::swap(zTop, zBottom);
    if (zTop < 0)
        zTop = 0;
    if (zBottom > zRange)
        zBottom = zRange;
    // Linear between the two half widths: with 40 at the start, 80 at the end and zRange 100, a
    // depth of 50 gives 20 + 50 * 0.2 = 30.
    const auto halfWidth = [&](double depth) { return xAtStart / 2 + depth * ((xAtEnd - xAtStart) / 2 / zRange); };
    ranges.NearLeft = {-halfWidth(zTop), -(zStart + zTop)};
    ranges.NearRight = {halfWidth(zTop), -(zStart + zTop)};
    ranges.FarLeft = {-halfWidth(zBottom), -(zStart + zBottom)};
    ranges.FarRight = {halfWidth(zBottom), -(zStart + zBottom)};
    return true;
}

/*
 * Maps between matrix positions and millimetres for the simulated sensor and packs that mapping
 * into the linearization answer. A row alone fixes the distance, and the distance fixes the width
 * that the columns share, so XOf goes through DistanceOfRow and WidthAt. RowOfDistance and
 * ColumnOf are the inverses and must change together with them. LinDatAnswer writes a record and
 * then has AppendTable fit the same functions, so the tables follow any change of the geometry.
 */
#include "TriangulationModel.h"

#include "devices/profilink/ProfilinkWire.h"
#include "devices/profilink/profilink.h"

#include <algorithm>
#include <cstring>

namespace profilesim
{

namespace
{
constexpr double Bend = 0.6; // how much nearer rows are stretched; 0 would be linear

// Copies the bytes as they lie in memory, so T must be trivially copyable and the output has the
// byte order of the host.
template <typename T> void Append(std::vector<char> &out, const T &value)
{
    const auto *bytes = reinterpret_cast<const char *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
} // namespace

TriangulationModel::TriangulationModel(int sensorColumns)
    : columns(sensorColumns), rows(sensorColumns == 1280 ? 1024 : 1088)
{
}

// t runs from 0 at the first row to 1 at the last. For t = 0.5 the curve gives 0.8 / 1.3 = 0.615,
// so about 173.8 mm instead of the linear 160; both ends stay at 100 and 220 mm.
double TriangulationModel::DistanceOfRow(double row) const
{
    const double t = row / (rows - 1);
    return ZStart + ZRange * t * (1 + Bend) / (1 + Bend * t);
}

// Solves the curve of DistanceOfRow for t: s = 0.615 gives 0.615 / 1.231 = 0.5, the middle row
// again. Distances outside the range are not clamped.
double TriangulationModel::RowOfDistance(double distance) const
{
    const double s = (distance - ZStart) / ZRange;
    return s / (1 + Bend - Bend * s) * (rows - 1);
}

double TriangulationModel::WidthAt(double distance) const
{
    return XRangeAtStart + (XRangeAtEnd - XRangeAtStart) * (distance - ZStart) / ZRange;
}

// Zero lies midway between the columns: column 0 is at -30 mm in the first row and at -50 mm in
// the last.
double TriangulationModel::XOf(double column, double row) const
{
    return (column / (columns - 1) - 0.5) * WidthAt(DistanceOfRow(row));
}

double TriangulationModel::ColumnOf(double x, double distance) const
{
    return (x / WidthAt(distance) + 0.5) * (columns - 1);
}

// Bicubic Hermite patches: values and derivatives at the knots (central differences), turned into
// c[a][b] for du^a dv^b with du, dv in matrix units.
template <typename Fn> void TriangulationModel::AppendTable(std::vector<char> &out, Fn f) const
{
    const int nu = TableIntervals, nv = TableIntervals;
    std::vector<double> knotsU(nu + 1), knotsV(nv + 1);
    for (int i = 0; i <= nu; ++i)
        knotsU[i] = (columns - 1.0) * i / nu;
    for (int j = 0; j <= nv; ++j)
        knotsV[j] = (rows - 1.0) * j / nv;
    // Step of the central differences in pixels. At the border f is asked a quarter pixel outside
    // the matrix, so it must be defined there.
    const double h = 0.25;
    auto fu = [&](double u, double v) { return (f(u + h, v) - f(u - h, v)) / (2 * h); };
    auto fv = [&](double u, double v) { return (f(u, v + h) - f(u, v - h)) / (2 * h); };
    auto fuv = [&](double u, double v) { return (fu(u, v + h) - fu(u, v - h)) / (2 * h); };

    Append(out, static_cast<std::int32_t>(nu));
    Append(out, static_cast<std::int32_t>(nv));
    for (double k : knotsU)
        Append(out, k);
    for (double k : knotsV)
        Append(out, k);
    // Turns two end values and two end slopes on a unit interval into the coefficients of 1, t, t²
    // and t³. The slopes in F are multiplied by the cell size to match that unit interval.
    static constexpr double M[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
    for (int i = 0; i <= nu; ++i) {
        for (int j = 0; j <= nv; ++j) {
            // The last knot in each direction starts no cell, but its 16 zeros are still written:
            // 33 x 33 sets for 32 x 32 cells.
            double c[16] = {};
            if (i < nu && j < nv) {
                const double u0 = knotsU[i], u1 = knotsU[i + 1], v0 = knotsV[j], v1 = knotsV[j + 1];
                const double hu = u1 - u0, hv = v1 - v0;
                const double F[4][4] = {
                    {f(u0, v0), f(u0, v1), fv(u0, v0) * hv, fv(u0, v1) * hv},
                    {f(u1, v0), f(u1, v1), fv(u1, v0) * hv, fv(u1, v1) * hv},
                    {fu(u0, v0) * hu, fu(u0, v1) * hu, fuv(u0, v0) * hu * hv, fuv(u0, v1) * hu * hv},
                    {fu(u1, v0) * hu, fu(u1, v1) * hu, fuv(u1, v0) * hu * hv, fuv(u1, v1) * hu * hv}};
                double MF[4][4] = {};
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b)
                        for (int k = 0; k < 4; ++k)
                            MF[a][b] += M[a][k] * F[k][b];
                // Dividing by powers of the cell size turns unit coefficients into ones for
                // offsets in pixels from the knot.
                double hua = 1;
                for (int a = 0; a < 4; ++a, hua *= hu) {
                    double hvb = 1;
                    for (int b = 0; b < 4; ++b, hvb *= hv) {
                        double alpha = 0;
                        for (int k = 0; k < 4; ++k)
                            alpha += MF[a][k] * M[b][k];
                        c[a * 4 + b] = alpha / (hua * hvb);
                    }
                }
            }
            for (double value : c)
                Append(out, value);
        }
    }
}

std::vector<char> TriangulationModel::LinDatAnswer(int fault) const
{
    TLinDat record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.SerialBlock, "SIM00001", 8);
    record.X.Present = record.Z.Present = 1;
    record.X.Nu = record.Z.Nu = TableIntervals;
    record.X.Nv = record.Z.Nv = TableIntervals;
    record.RangeValid = 1;
    record.ZStart = static_cast<float>(ZStart);
    record.ZRange = static_cast<float>(ZRange);
    record.XRangeAtStart = static_cast<float>(XRangeAtStart);
    record.XRangeAtEnd = static_cast<float>(XRangeAtEnd);
    record.MatrixWidth = columns;
    record.MatrixHeight = rows;
    if (fault == 1)
        record.X.Present = record.Z.Present = 0;
    std::vector<char> out;
    Append(out, record);
    if (fault == 1)
        return out;
    AppendTable(out, [this](double u, double v) { return XOf(u, v); });
    AppendTable(out, [this](double, double v) { return DistanceOfRow(v); });
    // The 8 bytes skipped after the record are the two interval counts; each knot is a double.
    if (fault == 2) { // swap the second and third column knots of the X table
        const std::size_t knots = sizeof(TLinDat) + 8;
        std::swap_ranges(out.begin() + knots + 8, out.begin() + knots + 16, out.begin() + knots + 16);
    }
    // Cuts twelve and a half doubles off the Z table while the record still announces both tables.
    if (fault == 3)
        out.resize(out.size() - 100);
    return out;
}

} // namespace profilesim

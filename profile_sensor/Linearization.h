#pragma once
#include "devices/profilink/profilink.h"

#include <complex>

// Corners of the measuring-range trapezoid of the current matrix window, X and Z in mm, Z as the
// negative distance from the sensor. All (0, 0) until first computed.
struct structScannerRanges {
    std::complex<double> NearLeft, NearRight, FarLeft, FarRight;
};

// Interval search over the knots: i, j the intervals holding (u, v), du, dv the offsets into them.
// Returns 0, or 1 when (u, v) lies outside the knots (both end knots count as inside).
int xyintv1(int nu, int nv, const double *knotsU, const double *knotsV, int &i, int &j, double &du, double &dv,
            double u, double v);

// Evaluates one bicubic table at (u, v). Returns 0 with out set, or 1 outside the knots.
int biceval(int nu, int nv, const double *const *rows, const double *knotsU, const double *knotsV, double u, double v,
            double &out);

// Matrix position (column, row) to millimetres. Returns -1 when a table is missing, 1 outside a
// table's knots (X is evaluated first; z is not touched when X fails), 0 with x and z set.
int Linearize(double column, double row, double &x, double &z, const TLinDat &record);

// Recomputes the trapezoid of the matrix window starting at row startZ with amountOfLines rows.
// Returns false and leaves ranges as they were when the record has no tables, no row of the window
// lies inside them, or the record's range fields cannot describe a trapezoid.
bool ComputeMeasuringRange(const TLinDat &record, int startZ, int amountOfLines, structScannerRanges &ranges);

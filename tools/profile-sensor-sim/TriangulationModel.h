#pragma once
#include <cstdint>
#include <vector>

namespace profilesim
{

// Geometry of the simulated sensor: a laser plane seen by a camera matrix. Row r of the matrix sees
// one distance (nonlinear, as triangulation does), column c one position across the line whose scale
// grows with the distance. The linearization tables are bicubic fits of exactly this mapping.
class TriangulationModel
{
public:
    explicit TriangulationModel(int sensorColumns);

    static constexpr double ZStart = 100.0;       // mm, where the measuring range begins
    static constexpr double ZRange = 120.0;       // mm
    static constexpr double XRangeAtStart = 60.0; // mm, width at ZStart
    static constexpr double XRangeAtEnd = 100.0;  // mm, width at ZStart + ZRange
    static constexpr int TableIntervals = 32;

    int Columns() const { return columns; }
    int Rows() const { return rows; }

    double DistanceOfRow(double row) const;
    double RowOfDistance(double distance) const;
    double WidthAt(double distance) const;
    double XOf(double column, double row) const;
    double ColumnOf(double x, double distance) const;

    // The LinDat answer: 152-byte record (pointer fields zero) followed by the X and Z table blocks.
    // fault: 0 none, 1 no tables, 2 column knots out of order, 3 cut short.
    std::vector<char> LinDatAnswer(int fault = 0) const;

private:
    // One table block (wire layout) of f over the matrix.
    template <typename Fn> void AppendTable(std::vector<char> &out, Fn f) const;

    int columns;
    int rows;
};

} // namespace profilesim

#pragma once
#include <string>
#include <vector>

#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"

namespace viewer
{

// One line of the results table and of the report file; Value is the text shown.
struct MeasurementRow {
    std::string Name;
    std::string Value;
    std::string Unit;
};

// Numbers of the results: `decimals` decimals with "." whatever the locale; not a number gives "-".
std::string FormatMeasurement(double value, int decimals = 4);

// The plane's rows in the file's axes (the height is Z; the store keeps it in y): points, outliers left
// out, RMS, flatness, tilt to 1e-4 degrees, the normal's components to 1e-6 and the colour range.
std::vector<MeasurementRow> PlaneRows(const PlaneFit &fit, double deviationRange);
std::vector<MeasurementRow> VolumeRows(const VolumeResult &volume);
// The section's own rows, and those of the two cursors (at distances along the line; heights are
// the mean within `window` of each cursor) when both see points, and of the circle between them
// (a radius only within residualLimit, else the row's value says why there is none).
std::vector<MeasurementRow> SectionRows(const Section &section, double cursorA, double cursorB, double window,
                                        double residualLimit);

// The value of the radius row: the radius, or why the points give none.
std::string RadiusValue(const CircleFit &circle);

// The report: a header line, then one line per row with the cloud's point count and the time
// (ISO 8601) it was taken.
std::string MeasurementsCsv(const std::vector<MeasurementRow> &rows, long long cloudPoints, const std::string &time);

// The section's points as "along_mm,height_mm" lines, in the section's frame.
std::string SectionCsv(const Section &section);

} // namespace viewer

/*
 * Turns finished measurements into rows of text, and rows into CSV. PlaneRows, VolumeRows and
 * SectionRows return an empty list for an invalid result, so lists can be joined without a test
 * beforehand. Measured values go through FormatMeasurement, which gives the table and the report
 * the same text. MeasurementsCsv joins such rows as they are, while SectionCsv goes straight from
 * a section's points to text.
 */
#include "viewer/MeasurementReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace viewer
{

std::string FormatMeasurement(double value, int decimals)
{
    if (!std::isfinite(value))
        return "-";
    // The longest finite double has 309 digits before the point; with a sign, the point and 17
    // decimals that makes 328 characters, so 400 are enough.
    char text[400];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
    if (written.ec != std::errc())
        return "-";
    // At 4 decimals -0.00001 comes out as "-0.0000" and loses its sign below; "-0.0001" contains a
    // 1 and keeps it.
    std::string result(text, written.ptr);
    // A small negative number rounded to nothing reads as 0.
    if (result[0] == '-' && result.find_first_not_of("0.", 1) == std::string::npos)
        result.erase(0, 1);
    return result;
}

namespace
{
std::string Count(long long value)
{
    return std::to_string(value);
}

// A share 0 .. 1 in percent with one decimal.
std::string Percent(double share)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, 100 * share, std::chars_format::fixed, 1);
    return written.ec == std::errc() ? std::string(text, written.ptr) : "-";
}
} // namespace

std::vector<MeasurementRow> PlaneRows(const PlaneFit &fit, double deviationRange)
{
    if (!fit.Valid)
        return {};
    constexpr int AngleDecimals = 4, ComponentDecimals = 6;
    std::vector<MeasurementRow> rows{{"Plane points", Count(fit.Points), "points"}};
    if (fit.OutliersLeftOut)
        rows.push_back({"Plane outliers", Count(fit.Outliers), "points"});
    const Vec3d &n = fit.Plane.Normal; // store axes: x, height, travel
    // The file's y is the store's z, and the file's z is the store's y, hence n.z in the y row and
    // n.y in the z row.
    const std::vector<MeasurementRow> figures{
        {"Plane RMS residual", FormatMeasurement(fit.Rms), "mm"},
        {"Plane flatness", FormatMeasurement(fit.Flatness()), "mm"},
        {"Plane tilt", FormatMeasurement(fit.Plane.TiltDegrees(), AngleDecimals), "deg"},
        {"Plane normal x", FormatMeasurement(n.x, ComponentDecimals), ""},
        {"Plane normal y", FormatMeasurement(n.z, ComponentDecimals), ""},
        {"Plane normal z", FormatMeasurement(n.y, ComponentDecimals), ""},
        {"Deviation colour range", FormatMeasurement(deviationRange), "+/- mm"}};
    rows.insert(rows.end(), figures.begin(), figures.end());
    return rows;
}

std::vector<MeasurementRow> VolumeRows(const VolumeResult &volume)
{
    if (!volume.Valid)
        return {};
    return {{"Volume above plane", FormatMeasurement(volume.Above), "mm3"},
            {"Volume below plane", FormatMeasurement(volume.Below), "mm3"},
            {"Volume cell size", FormatMeasurement(volume.CellSize), "mm"},
            {"Volume cells", Count(volume.Cells()), "cells"},
            {"Volume cells without points", Count(static_cast<long long>(volume.EmptyCells.size())), "cells"},
            {"Filled cells", Percent(volume.FilledShare()), "%"}};
}

std::string RadiusValue(const CircleFit &circle)
{
    // The break for too few points leads to the return after the switch, which also gives the
    // function a result for a value outside the enumeration.
    switch (circle.Found) {
    case CircleFit::Shape::Circle:
        return FormatMeasurement(circle.Radius);
    case CircleFit::Shape::NotACircle:
        return "not a circle: residual " + FormatMeasurement(circle.Residual) + " mm";
    case CircleFit::Shape::Straight:
        return "none: a straight stretch has no radius";
    case CircleFit::Shape::TooFewPoints:
        break;
    }
    return "none: fewer than 3 points between the cursors";
}

std::vector<MeasurementRow> SectionRows(const Section &section, double cursorA, double cursorB, double window,
                                        double residualLimit)
{
    if (!section.Valid)
        return {};
    std::vector<MeasurementRow> rows{
        {"Section heights", section.AgainstPlane ? "above the reference plane" : "raw (no reference plane)", ""},
        {"Section length", FormatMeasurement(section.Length), "mm"},
        {"Section band", FormatMeasurement(section.Band), "mm"},
        {"Section points", Count(static_cast<long long>(section.Points.size())), "points"}};
    double heightA = 0, heightB = 0;
    // Both cursors must see points; with one height missing, the difference would be taken against
    // the initial 0.
    if (SectionHeightAt(section, cursorA, window, heightA) && SectionHeightAt(section, cursorB, window, heightB)) {
        rows.push_back({"Cursor width", FormatMeasurement(std::fabs(cursorB - cursorA)), "mm"});
        rows.push_back({"Cursor height difference", FormatMeasurement(heightB - heightA), "mm"});
    }
    const CircleFit circle = FitSectionCircle(section, cursorA, cursorB, residualLimit);
    // A fit that is not accepted as a circle still shows its residual beside the limit, so the
    // reader can see how far it missed. The radius row then holds a reason instead of a number and
    // gets no unit.
    if (circle.Fitted)
        rows.push_back({"Circle residual between cursors", FormatMeasurement(circle.Residual), "mm"});
    rows.push_back({"Circle residual limit", FormatMeasurement(circle.Limit), "mm"});
    rows.push_back({"Radius between cursors", RadiusValue(circle), circle.Valid() ? "mm" : ""});
    return rows;
}

std::string MeasurementsCsv(const std::vector<MeasurementRow> &rows, long long cloudPoints, const std::string &time)
{
    std::string text = "Measurement,Value,Unit,Cloud points,Time\n";
    // Fields are joined without quoting, so names, values, units and the time must hold no comma
    // or line break.
    for (const MeasurementRow &row : rows)
        text += row.Name + ',' + row.Value + ',' + row.Unit + ',' + std::to_string(cloudPoints) + ',' + time + '\n';
    return text;
}

std::string SectionCsv(const Section &section)
{
    std::string text = "along_mm,height_mm\n";
    // 24 bytes a point is an estimate that saves regrowing; the string still grows if the lines
    // are longer.
    text.reserve(text.size() + section.Points.size() * 24);
    for (const SectionPoint &p : section.Points)
        text += FormatMeasurement(p.Along) + ',' + FormatMeasurement(p.Height) + '\n';
    return text;
}

} // namespace viewer

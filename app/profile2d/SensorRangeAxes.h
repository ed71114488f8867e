#pragma once

namespace profile2d {

// Axes of the 2D chart that show the profile sensor's measuring range.
struct ChartAxes {
    double XMin, XMax;  // bottom and top axes
    double ZMin, ZMax;  // left and right axes (distance from the sensor, growing downward)
};

// xRangeAtEnd W, zRange L and zStart C of the driver: X from -W/2 to W/2 (or -20..20 when W is 0),
// Z from C to C + L (or C to 40 when L is 0).
inline ChartAxes SensorRangeAxes(double xRangeAtEnd, double zRange, double zStart)
{
    ChartAxes axes{};
    axes.XMin = xRangeAtEnd == 0.0 ? -20.0 : -xRangeAtEnd / 2;
    axes.XMax = xRangeAtEnd == 0.0 ? 20.0 : xRangeAtEnd / 2;
    axes.ZMin = zStart;
    axes.ZMax = zRange == 0.0 ? 40.0 : zStart + zRange;
    return axes;
}

}  // namespace profile2d

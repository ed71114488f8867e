#pragma once
#include <algorithm>

namespace profile2d
{

// Axes of the 2D chart that show the profile sensor's measuring range.
struct ChartAxes {
    double XMin, XMax; // bottom and top axes
    double ZMin, ZMax; // left and right axes (distance from the sensor, growing downward)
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

// Automatic axes: the data's bounds widened so that they lie offsetPixels inside each end of a plot of
// plotWidth x plotHeight pixels (an offset is at most a quarter of the plot). An empty or single-valued
// bound gets a span of 1.
inline ChartAxes AutomaticAxes(double xLow, double xHigh, double zLow, double zHigh, int plotWidth, int plotHeight,
                               int offsetPixels)
{
    const auto widen = [offsetPixels](double &low, double &high, int pixels) {
        if (!(high > low)) {
            low -= 0.5;
            high = low + 1.0;
        }
        const double offset = std::min(offsetPixels, pixels / 4);
        const double unitsPerPixel = (high - low) / std::max(1.0, pixels - 2 * offset);
        low -= offset * unitsPerPixel;
        high += offset * unitsPerPixel;
    };
    ChartAxes axes{xLow, xHigh, zLow, zHigh};
    widen(axes.XMin, axes.XMax, plotWidth);
    widen(axes.ZMin, axes.ZMax, plotHeight);
    return axes;
}

} // namespace profile2d

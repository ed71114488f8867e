#pragma once
#include "viewer/Data3D.h"
#include "viewer/Gradient.h"
#include "viewer/PointColours.h"

namespace viewer
{

class WorkerPool;

// Minimum and maximum height (y) of every third record of a slice.
struct HeightRangeResult {
    double Minimum = 10000.0;
    double Maximum = -10000.0;
    bool Invalid = true;
};

// Colour mapping for the colour job.
struct ColorRange {
    double Minimum = 0.0;
    double Scale = 1.0;
    bool Invalid = false;
};

// How the colour of a record is chosen (settings UseIntensityAsColor, AutoscaleColor).
struct ColorMode {
    bool UseIntensityAsColor = false;
    bool AutoscaleColor = false;
};

// Height-range job over records [start, end): indices start, start + 3, ...
HeightRangeResult HeightRangeJob(const PointRecord *points, int start, int end);

// Automatic range from the workers' results: the overall minimum and maximum of the valid ones,
// scale 4096 / (max - min); invalid when no worker was valid or max <= min.
ColorRange CombineHeightRanges(const HeightRangeResult *results, int count);

// Fixed range: scale 4096 / heightRange when heightRange > 0, else 1.
ColorRange FixedColorRange(double heightRange);

// Colour job over records [start, end): sets colours[i] of each record i.
// full: the rainbow used with automatic range; user: the legend's table used with fixed range.
void ColorJob(const PointRecord *points, PointColour *colours, int start, int end, const ColorMode &mode,
              const ColorRange &range, const TProgramColors &full, const TProgramColors &user);

// Colour of table entry `index`, clamped to the table; white for an empty table.
PointColour ColorFromTable(const TProgramColors &table, double index);

// The whole pass over records [0, count) split over the pool: the height-range job first when
// autoscaling by height, then the colour job. Returns the range used.
ColorRange RecalculateColors(const PointRecord *points, PointColour *colours, int count, const ColorMode &mode,
                             double heightRange, const TProgramColors &full, const TProgramColors &user,
                             WorkerPool &pool);

} // namespace viewer

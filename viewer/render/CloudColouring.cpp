#include "viewer/render/CloudColouring.h"

#include "viewer/WorkerPool.h"

namespace
{
// Below this many records a pass colours them on the calling thread.
constexpr int ParallelColourThreshold = 200000;
} // namespace

void CloudColouring::Recolour(const PointRecord *points, int first, int end, const Scheme &scheme,
                              viewer::WorkerPool &workers)
{
    viewer::PointColour *into = colours.Data();
    const std::optional<viewer::DeviationColours> &deviation = scheme.Deviation;
    if (deviation) {
        // Deviation colours depend on each point alone: new points are coloured, old ones keep theirs.
        if (end - first < ParallelColourThreshold)
            viewer::DeviationColourJob(points, into, first, end, *deviation);
        else
            viewer::RecolourByDeviation(points + first, into + first, end - first, *deviation, workers);
        autoscaleKnown = false;
        return;
    }
    const viewer::ColorMode mode = scheme.Mode;
    const double heightRange = scheme.HeightRange;
    const TProgramColors &fullGradient = scheme.FullGradient, &user = scheme.User;
    const bool byAutoscale = !mode.UseIntensityAsColor && mode.AutoscaleColor;
    if (first > 0 && byAutoscale && autoscaleKnown) {
        // New heights outside the current range change every colour.
        const viewer::HeightRangeResult added = viewer::HeightRangeJob(points, first, end);
        if (!added.Invalid && (added.Minimum < autoscaleMin || added.Maximum > autoscaleMax))
            first = 0;
    }
    if (first == 0) {
        currentRange = viewer::RecalculateColors(points, into, end, mode, heightRange, fullGradient, user, workers);
        autoscaleKnown = byAutoscale && !currentRange.Invalid;
        if (autoscaleKnown) {
            autoscaleMin = currentRange.Minimum;
            autoscaleMax = currentRange.Minimum + GradientSize / currentRange.Scale;
        }
        return;
    }
    if (!byAutoscale)
        currentRange = viewer::FixedColorRange(heightRange);
    const int n = end - first;
    if (n < ParallelColourThreshold) {
        viewer::ColorJob(points, into, first, end, mode, currentRange, fullGradient, user);
        return;
    }
    workers.RunSlices(n, [&](viewer::SliceRange slice, int) {
        viewer::ColorJob(points, into, first + slice.Start, first + slice.End, mode, currentRange, fullGradient, user);
    });
}

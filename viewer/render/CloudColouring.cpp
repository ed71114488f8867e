/*
 * Colours new records alone where the colours of the old ones still hold, and the whole cloud
 * where they do not. A deviation scheme is handled first and returns early; otherwise an
 * autoscaled pass checks whether the new heights fit the known range and falls back to record 0 if
 * not. Large stretches are split over the workers. The returned index tells the caller from where
 * the colours changed.
 */
#include "viewer/render/CloudColouring.h"

#include "viewer/WorkerPool.h"

namespace
{
// Below this many records a pass colours them on the calling thread.
constexpr int ParallelColourThreshold = 200000;
} // namespace

int CloudColouring::Recolour(const PointRecord *points, int first, int end, const Scheme &scheme,
                             viewer::WorkerPool &workers)
{
    viewer::PointColour *into = colours.Data();
    if (const std::optional<viewer::DeviationColours> &deviation = scheme.Deviation) {
        // Deviation colours depend on each point alone: new points are coloured, old ones keep theirs.
        if (end - first < ParallelColourThreshold)
            viewer::DeviationColourJob(points, into, first, end, *deviation);
        else
            viewer::RecolourByDeviation(points + first, into + first, end - first, *deviation, workers);
        autoscaleKnown = false;
        return first;
    }
    const viewer::ColorMode mode = scheme.Mode;
    const bool byAutoscale = !mode.UseIntensityAsColor && mode.AutoscaleColor;
    if (first > 0 && byAutoscale && autoscaleKnown) {
        // New heights outside the current range change every colour.
        const viewer::HeightRangeResult added = viewer::HeightRangeJob(points, first, end);
        // Heights exactly on the limits still fit. An invalid result widens nothing, so those
        // records are coloured with the range as it is.
        if (!added.Invalid && (added.Minimum < autoscaleMin || added.Maximum > autoscaleMax))
            first = 0;
    }
    if (first == 0) {
        currentRange = viewer::RecalculateColors(points, into, end, mode, scheme.HeightRange, scheme.FullGradient,
                                                 scheme.User, workers);
        autoscaleKnown = byAutoscale && !currentRange.Invalid;
        if (autoscaleKnown) {
            autoscaleMin = currentRange.Minimum;
            // The range carries a minimum and a scale, so the top is worked back from them:
            // Minimum 10 and Scale GradientSize / 50 give 60.
            autoscaleMax = currentRange.Minimum + GradientSize / currentRange.Scale;
        }
        return 0;
    }
    // Under autoscale the range of the last full pass is kept, so that appended records match the
    // colours already shown.
    if (!byAutoscale)
        currentRange = viewer::FixedColorRange(scheme.HeightRange);
    const int n = end - first;
    if (n < ParallelColourThreshold) {
        viewer::ColorJob(points, into, first, end, mode, currentRange, scheme.FullGradient, scheme.User);
        return first;
    }
    // Slices count from 0 and are shifted by first: with first 500000, the slice 10000 to 20000
    // colours records 510000 to 520000.
    workers.RunSlices(n, [&](viewer::SliceRange slice, int) {
        viewer::ColorJob(points, into, first + slice.Start, first + slice.End, mode, currentRange, scheme.FullGradient,
                         scheme.User);
    });
    return first;
}

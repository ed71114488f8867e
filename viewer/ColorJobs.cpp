/*
 * Turns point records into display colours, from intensity or from height through a gradient
 * table. RecalculateColors drives the pass: it settles one ColorRange first, then has the pool
 * colour the slices with it. With autoscaling, that range comes from an extra pass that samples
 * heights per slice and merges the results. The workers share only read-only inputs and write to
 * separate places, so the jobs take no lock.
 */
#include "viewer/ColorJobs.h"

#include <algorithm>
#include <vector>

#include "viewer/WorkerPool.h"

namespace viewer
{

HeightRangeResult HeightRangeJob(const PointRecord *points, int start, int end)
{
    HeightRangeResult result;
    double minimum = 10000.0, maximum = -10000.0;
    // A height that is not a number fails both comparisons below and so leaves the range alone.
    for (int i = start; i < end; i += 3) {
        const double y = points[i].y;
        if (y < minimum)
            minimum = y;
        if (y > maximum)
            maximum = y;
    }
    result.Minimum = minimum;
    result.Maximum = maximum;
    // An empty slice keeps 10000 and -10000, whose difference of -20000 marks it invalid; a slice
    // of equal heights is invalid too.
    result.Invalid = maximum - minimum <= 0.0 || minimum == 10000.0 || maximum == -10000.0;
    return result;
}

ColorRange CombineHeightRanges(const HeightRangeResult *results, int count)
{
    std::vector<double> values;
    values.reserve(2 * static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (!results[i].Invalid && results[i].Maximum > results[i].Minimum) {
            values.push_back(results[i].Maximum);
            values.push_back(results[i].Minimum);
        }
    }
    ColorRange range;
    if (values.empty()) {
        range.Invalid = true;
        return range;
    }
    std::sort(values.begin(), values.end());
    const double minimum = values.front(), maximum = values.back();
    range.Minimum = minimum;
    // Slices of 2..10 and 5..18 merge to 2..18, giving a scale of 4096 / 16 = 256 table entries
    // per unit of height.
    if (maximum > minimum)
        range.Scale = GradientSize / (maximum - minimum);
    else
        range.Invalid = true;
    return range;
}

ColorRange FixedColorRange(double heightRange)
{
    ColorRange range;
    // Minimum stays 0 here, so height 0 maps to entry 0. A heightRange of 8 gives scale 512, and
    // height 2 lands on entry 1024.
    range.Scale = heightRange > 0.0 ? GradientSize / heightRange : 1.0;
    return range;
}

PointColour ColorFromTable(const TProgramColors &table, double index)
{
    const int n = table.size();
    if (n == 0)
        return {255, 255, 255};
    // Clamp before converting: heights far out of range (or not a number) must not overflow the int.
    int k;
    // Written as a negated test so that NaN takes entry 0. The upper clamp is met in normal use:
    // with autoscaling, the highest point scales to 4096, one past the last entry of a 4096-entry
    // table.
    if (!(index > 0.0))
        k = 0;
    else if (index >= n)
        k = n - 1;
    else
        k = static_cast<int>(index);
    return {static_cast<std::uint8_t>(table.R[k]), static_cast<std::uint8_t>(table.G[k]),
            static_cast<std::uint8_t>(table.B[k])};
}

void ColorJob(const PointRecord *points, PointColour *colours, int start, int end, const ColorMode &mode,
              const ColorRange &range, const TProgramColors &full, const TProgramColors &user)
{
    if (mode.UseIntensityAsColor) {
        for (int i = start; i < end; ++i)
            colours[i] = {points[i].intensity, points[i].intensity, points[i].intensity};
    } else if (mode.AutoscaleColor) {
        if (range.Invalid) {
            for (int i = start; i < end; ++i)
                colours[i] = {255, 255, 255};
        } else {
            for (int i = start; i < end; ++i)
                colours[i] = ColorFromTable(full, (points[i].y - range.Minimum) * range.Scale);
        }
    } else {
        for (int i = start; i < end; ++i)
            colours[i] = ColorFromTable(user, points[i].y * range.Scale);
    }
}

ColorRange RecalculateColors(const PointRecord *points, PointColour *colours, int count, const ColorMode &mode,
                             double heightRange, const TProgramColors &full, const TProgramColors &user,
                             WorkerPool &pool)
{
    ColorRange range;
    if (!mode.UseIntensityAsColor && mode.AutoscaleColor) {
        // One slot per worker, so results need no lock. A slot left unfilled keeps its default
        // Invalid = true and is skipped when merging.
        std::vector<HeightRangeResult> results(pool.size());
        pool.RunSlices(count, [&](SliceRange s, int w) { results[w] = HeightRangeJob(points, s.Start, s.End); });
        range = CombineHeightRanges(results.data(), static_cast<int>(results.size()));
    } else if (!mode.UseIntensityAsColor) {
        range = FixedColorRange(heightRange);
    }
    // Starts only after the range is final, since each slice reads it by reference. When colouring
    // by intensity the range keeps its defaults and is not used.
    pool.RunSlices(count,
                   [&](SliceRange s, int) { ColorJob(points, colours, s.Start, s.End, mode, range, full, user); });
    return range;
}

} // namespace viewer

#pragma once
#include <optional>

#include "viewer/ColorJobs.h"
#include "viewer/Gradient.h"
#include "viewer/PointColours.h"
#include "viewer/ReferencePlane.h"

namespace viewer
{
class WorkerPool;
}

// The colours the renderer shows for the cloud's records, beside the store: by height (in the
// measuring range or autoscaled to the cloud), by intensity, or by deviation from a plane. It keeps the
// autoscaled range of the records coloured so far, so appended records are coloured alone unless
// their heights widen it. Render thread only.
class CloudColouring
{
public:
    explicit CloudColouring(int capacity) : colours(capacity) {}

    struct Scheme {
        viewer::ColorMode Mode;
        double HeightRange;
        const TProgramColors &FullGradient;
        const TProgramColors &User;
        // While set, replaces the modes for every record.
        const std::optional<viewer::DeviationColours> &Deviation;
    };
    // Colours records [first, end) of points (read under a ReadGuard); from the first record when new
    // heights widen the autoscaled range. Returns the first record it coloured.
    int Recolour(const PointRecord *points, int first, int end, const Scheme &scheme, viewer::WorkerPool &workers);
    // The records' colours are unknown (a new GL buffer): the next pass colours from the first record.
    void Forget() { autoscaleKnown = false; }

    const viewer::PointColour *Colours() const { return colours.Data(); }
    // Records it has colours for (0 when the memory could not be had).
    int Capacity() const { return colours.Capacity(); }

private:
    viewer::PointColours colours;
    viewer::ColorRange currentRange;
    bool autoscaleKnown = false;
    double autoscaleMin = 0, autoscaleMax = 0;
};

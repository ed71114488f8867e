#include "viewer/NearestPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "viewer/WorkerPool.h"

namespace viewer
{

namespace
{
inline float DistanceToLine(const CVector3 &start, const CVector3 &direction, float x, float y, float z)
{
    // |closest - P| with closest = start + direction * d, written as direction * d - (P - start).
    const float px = x - start.x, py = y - start.y, pz = z - start.z;
    const float d = px * direction.x + py * direction.y + pz * direction.z;
    const float ex = direction.x * d - px, ey = direction.y * d - py, ez = direction.z * d - pz;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}
} // namespace

void get_distance_from_point_till_mouse(CVector3 &start, CVector3 & /*end*/, CVector3 &direction, float &x, float &y,
                                        float &z, double &distance)
{
    distance = DistanceToLine(start, direction, x, y, z);
}

NearestPointResult NearestPointInRange(const PointRecord *points, int begin, int end, const CVector3 &rayStart,
                                       const CVector3 &direction)
{
    NearestPointResult result;
    if (begin >= end)
        return result;
    // Distances of a block first (a loop the compiler vectorises), then the scan for the smallest.
    constexpr int Block = 256;
    alignas(64) float xs[Block], ys[Block], zs[Block], distances[Block];
    float best = DistanceToLine(rayStart, direction, points[begin].x, points[begin].y, points[begin].z);
    int bestIndex = begin;
    const float sx = rayStart.x, sy = rayStart.y, sz = rayStart.z;
    const float dx = direction.x, dy = direction.y, dz = direction.z;
    for (int base = begin + 1; base < end; base += Block) {
        const int n = std::min(Block, end - base);
        // The records are packed: gather the coordinates into plain arrays the compiler can vectorise.
        for (int k = 0; k < n; ++k) {
            xs[k] = points[base + k].x;
            ys[k] = points[base + k].y;
            zs[k] = points[base + k].z;
        }
        for (int k = 0; k < n; ++k) {
            const float px = xs[k] - sx, py = ys[k] - sy, pz = zs[k] - sz;
            const float d = px * dx + py * dy + pz * dz;
            const float ex = dx * d - px, ey = dy * d - py, ez = dz * d - pz;
            distances[k] = std::sqrt(ex * ex + ey * ey + ez * ez);
        }
        float blockMinimum = std::numeric_limits<float>::infinity();
        for (int k = 0; k < n; ++k)
            blockMinimum = distances[k] < blockMinimum ? distances[k] : blockMinimum;
        // Most blocks hold nothing nearer than the best so far: skip their scan (NaN distances never
        // enter the minimum, and NaN records never win).
        if (!(blockMinimum < best) && best == best)
            continue;
        for (int k = 0; k < n; ++k) {
            const float d = distances[k];
            // Strictly smaller replaces (ties keep the lower index); a record without coordinates
            // (NaN) never keeps the pick.
            if (d < best || (best != best && d == d)) {
                best = d;
                bestIndex = base + k;
            }
        }
    }
    result.Found = true;
    result.Index = bestIndex;
    result.Distance = best;
    return result;
}

NearestPointResult FindNearestPoint(const PointRecord *points, int count, const CVector3 &rayStart,
                                    const CVector3 &direction, WorkerPool &pool)
{
    std::vector<NearestPointResult> slices(pool.size());
    pool.RunSlices(count, [&](SliceRange s, int w) {
        slices[w] = NearestPointInRange(points, s.Start, s.End, rayStart, direction);
    });
    NearestPointResult best;
    for (const auto &s : slices) {
        // Worker order, strictly smaller replaces: on a tie the lower slice keeps the pick.
        if (s.Found && (!best.Found || s.Distance < best.Distance))
            best = s;
    }
    return best;
}

} // namespace viewer

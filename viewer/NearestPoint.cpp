#include "viewer/NearestPoint.h"

#include <cmath>
#include <vector>

#include "viewer/WorkerPool.h"

namespace viewer {

namespace {
inline float DistanceToLine(const CVector3& start, const CVector3& direction, float x, float y, float z)
{
    const float px = x - start.x, py = y - start.y, pz = z - start.z;
    const float d = px * direction.x + py * direction.y + pz * direction.z;
    // closest - P, with closest = start + direction * d
    const float ex = start.x + direction.x * d - x;
    const float ey = start.y + direction.y * d - y;
    const float ez = start.z + direction.z * d - z;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}
}  // namespace

void get_distance_from_point_till_mouse(CVector3& start, CVector3& /*end*/, CVector3& direction, float& x, float& y,
                                        float& z, double& distance)
{
    distance = DistanceToLine(start, direction, x, y, z);
}

NearestPointResult NearestPointInRange(const PointRecord* points, int begin, int end, const CVector3& rayStart,
                                       const CVector3& direction)
{
    NearestPointResult result;
    if (begin >= end)
        return result;
    float best = DistanceToLine(rayStart, direction, points[begin].x, points[begin].y, points[begin].z);
    int bestIndex = begin;
    for (int i = begin + 1; i < end; ++i) {
        const float d = DistanceToLine(rayStart, direction, points[i].x, points[i].y, points[i].z);
        if (d < best || (best != best && d == d)) {  // a record without coordinates never keeps the pick
            best = d;
            bestIndex = i;
        }
    }
    result.Found = true;
    result.Index = bestIndex;
    result.Distance = best;
    return result;
}

NearestPointResult FindNearestPoint(const PointRecord* points, int count, const CVector3& rayStart,
                                    const CVector3& direction, WorkerPool& pool)
{
    std::vector<NearestPointResult> slices(pool.size());
    pool.RunSlices(count, [&](SliceRange s, int w) {
        slices[w] = NearestPointInRange(points, s.Start, s.End, rayStart, direction);
    });
    NearestPointResult best;
    for (const auto& s : slices) {
        // Worker order, strictly smaller replaces: on a tie the lower slice keeps the pick.
        if (s.Found && (!best.Found || s.Distance < best.Distance))
            best = s;
    }
    return best;
}

}  // namespace viewer

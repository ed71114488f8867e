#pragma once
#include "viewer/Data3D.h"
#include "viewer/VectorOperations.h"

namespace viewer
{

class WorkerPool;

// Distance of point (x, y, z) to the line through start with unit direction (single precision).
// `end` is not used; kept for the callers' signature.
void get_distance_from_point_till_mouse(CVector3 &start, CVector3 &end, CVector3 &direction, float &x, float &y,
                                        float &z, double &distance);

struct NearestPointResult {
    bool Found = false;
    int Index = -1;
    double Distance = 0.0;
};

// Nearest record of [begin, end) to the line; on equal distances the lower index wins.
NearestPointResult NearestPointInRange(const PointRecord *points, int begin, int end, const CVector3 &rayStart,
                                       const CVector3 &direction);

// Whole-store search over [0, count) split over the pool's workers; ties go to the lower slice.
// direction must be normalised (see CVector3::Normalized).
NearestPointResult FindNearestPoint(const PointRecord *points, int count, const CVector3 &rayStart,
                                    const CVector3 &direction, WorkerPool &pool);

} // namespace viewer

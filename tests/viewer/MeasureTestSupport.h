#pragma once
// What the measuring tests share: a worker pool and a little vector arithmetic.
#include <cmath>
#include <vector>

#include "viewer/ReferencePlane.h"
#include "viewer/WorkerPool.h"

namespace viewer_test
{

constexpr double Pi = 3.14159265358979323846;

inline viewer::WorkerPool &Pool()
{
    static viewer::WorkerPool pool(6);
    return pool;
}

inline int Count(const std::vector<PointRecord> &cloud)
{
    return static_cast<int>(cloud.size());
}

inline viewer::Vec3d Unit(const viewer::Vec3d &v)
{
    return v * (1 / v.Length());
}

inline double AngleDegrees(const viewer::Vec3d &a, const viewer::Vec3d &b)
{
    return std::atan2(a.Cross(b).Length(), a.Dot(b)) * 180 / Pi;
}

} // namespace viewer_test

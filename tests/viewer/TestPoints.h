#pragma once
#include <cstdint>
#include <vector>

#include "viewer/Data3D.h"
#include "viewer/PointPositions.h"

namespace viewer_test
{

// A store record with the given coordinates, intensity and normal.
inline PointRecord Record(float x, float y, float z, std::uint8_t intensity, float nx = 0, float ny = 0, float nz = 0)
{
    PointRecord r{};
    r.x = x;
    r.y = y;
    r.z = z;
    r.nx = nx;
    r.ny = ny;
    r.nz = nz;
    r.intensity = intensity;
    return r;
}

// A measured point at (x, y, z).
inline PointRecord At(double x, double y, double z)
{
    return Record(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 255);
}

// The positions of a test's cloud, as the measurements read them.
inline viewer::PointPositions Positions(const std::vector<PointRecord> &cloud)
{
    return viewer::PointPositions::OfRecords(cloud.data(), static_cast<int>(cloud.size()));
}

} // namespace viewer_test

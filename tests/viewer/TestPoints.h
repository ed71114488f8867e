#pragma once
#include <cstdint>

#include "viewer/Data3D.h"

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

} // namespace viewer_test

#pragma once
#include <cstddef>

#include "viewer/Data3D.h"

namespace viewer
{

// A point's position as a measurement reads it.
struct Position {
    float x, y, z;
};

// The positions a measurement reads: `Count` points, each three floats x, y, z, `Stride` floats apart.
// The store's records and a compact array of positions (a file measured without a store) read alike.
class PointPositions
{
public:
    PointPositions() = default;
    static PointPositions OfRecords(const PointRecord *records, int count)
    {
        static_assert(sizeof(PointRecord) % sizeof(float) == 0);
        return {records != nullptr ? &records->x : nullptr, static_cast<int>(sizeof(PointRecord) / sizeof(float)),
                records != nullptr ? count : 0};
    }
    static PointPositions OfXyz(const float *xyz, int count) { return {xyz, 3, xyz != nullptr ? count : 0}; }

    int Count() const { return count > 0 ? count : 0; }
    Position operator[](int i) const
    {
        const float *p = first + static_cast<std::ptrdiff_t>(i) * stride;
        return {p[0], p[1], p[2]};
    }

private:
    PointPositions(const float *first_, int stride_, int count_) : first(first_), stride(stride_), count(count_) {}

    const float *first = nullptr;
    int stride = 3;
    int count = 0;
};

} // namespace viewer

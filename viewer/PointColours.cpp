/*
 * Takes one block of large memory at construction, never resizes it, and gives it back at
 * destruction.
 */
#include "viewer/PointColours.h"

#include <cstddef>

#include "platform/LargeMemory.h"

namespace viewer
{

PointColours::PointColours(int records)
{
    if (records <= 0)
        return;
    colours =
        static_cast<PointColour *>(platform::AllocateLarge(static_cast<std::size_t>(records) * sizeof(PointColour)));
    capacity = colours != nullptr ? records : 0;
}

PointColours::~PointColours()
{
    // Capacity is unchanged since allocation, so 1000 records free the same 3000 bytes.
    platform::FreeLarge(colours, static_cast<std::size_t>(capacity) * sizeof(PointColour));
}

} // namespace viewer

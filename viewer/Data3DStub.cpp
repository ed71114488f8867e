/*
 * Backs the record store with one private anonymous mapping, which init replaces and clean_up
 * unmaps while zeroing counts and flags.
 */
#include "viewer/Data3D.h"

#include <sys/mman.h>

// Minimal store until the full one lands: anonymous mapping, zero where never written.
CData3D::CData3D(int capacity) { init(capacity); }
CData3D::~CData3D() { clean_up(); }

void CData3D::init(int n)
{
    clean_up();
    void* memory = mmap(nullptr, sizeof(PointRecord) * static_cast<size_t>(n), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Zero records end here too, as mmap refuses a zero length; points then stays null.
    if (memory == MAP_FAILED)
        return;
    points = static_cast<PointRecord*>(memory);
    capacityRecords = n;
}

void CData3D::clean_up()
{
    reset_array();
    if (points)
        munmap(points, sizeof(PointRecord) * static_cast<size_t>(capacityRecords));
    // Cleared only after munmap, which needs the old address and capacity.
    points = nullptr;
    capacityRecords = 0;
}

void CData3D::reset_array()
{
    surface_enabled = surface_generated = false;
    amount_of_points = amount_of_indexes = 0;
}

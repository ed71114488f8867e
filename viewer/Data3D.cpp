#include "viewer/Data3D.h"
#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace
{
constexpr std::size_t PageSize = 4096;
}

CData3D::CData3D(int capacity)
{
    reserve(capacity);
}

CData3D::~CData3D()
{
    release();
}

void CData3D::reserve(int n)
{
    capacityRecords = 0;
    mappedBytes = 0;
    points = nullptr;
    if (n <= 0)
        return;
    std::size_t bytes = static_cast<std::size_t>(n) * sizeof(PointRecord);
    // Address space only: no page is backed until written, so start-up stays cheap and the
    // resident size follows the cloud. Untouched pages read as zero.
    void *p = platform::AllocateLarge(bytes);
    if (p == nullptr)
        return;
    // Huge pages fault in about three times faster than 4 KiB pages, which the append rate needs.
    platform::AdviseLarge(p, bytes, MADV_HUGEPAGE);
    points = static_cast<PointRecord *>(p);
    capacityRecords = n;
    mappedBytes = bytes;
}

void CData3D::BeforeOverwrite(int firstRecord)
{
    // Acquire: a read that ended before this sees is over, its loads happen before these stores.
    if (firstRecord >= widestRead.load(std::memory_order_acquire))
        return;
    std::unique_lock guard(readersLock);
    readEnded.wait(guard, [&] { return widest() <= firstRecord; });
}

int CData3D::widest() const
{
    return *std::max_element(std::begin(readExtents), std::end(readExtents));
}

int CData3D::beginRead(int records)
{
    std::unique_lock guard(readersLock);
    // More reads than slots are not expected; one more waits for a slot (ending a read needs no Lock()).
    int *free = nullptr;
    readEnded.wait(guard, [&] {
        free = std::find(std::begin(readExtents), std::end(readExtents), 0);
        return free != std::end(readExtents);
    });
    *free = records;
    widestRead.store(widest(), std::memory_order_relaxed);
    return static_cast<int>(free - readExtents);
}

void CData3D::endRead(int slot)
{
    if (slot < 0)
        return;
    {
        std::lock_guard guard(readersLock);
        readExtents[slot] = 0;
        widestRead.store(widest(), std::memory_order_release);
    }
    readEnded.notify_all();
}

CData3D::ReadGuard::ReadGuard(CData3D &store_) : store(store_)
{
    std::lock_guard guard(store.Lock());
    begin();
}

CData3D::ReadGuard::ReadGuard(CData3D &store_, std::adopt_lock_t) : store(store_)
{
    begin();
}

void CData3D::ReadGuard::begin()
{
    points = store.points;
    count = points != nullptr ? std::clamp(store.amount_of_points, 0, store.capacityRecords) : 0;
    generation = store.contentGeneration;
    slot = count > 0 ? store.beginRead(count) : -1;
}

CData3D::ReadGuard::~ReadGuard()
{
    store.endRead(slot);
}

void CData3D::release()
{
    BeforeOverwrite(0);
    if (points)
        platform::FreeLarge(points, mappedBytes);
    points = nullptr;
    capacityRecords = 0;
    mappedBytes = 0;
}

void CData3D::init(int n)
{
    release();
    reserve(n);
    amount_of_points = 0;
    amount_of_indexes = 0;
    BeginNewContent();
}

void CData3D::clean_up()
{
    surface_enabled = false;
    surface_generated = false;
    release();
    amount_of_points = 0;
    amount_of_indexes = 0;
    BeginNewContent();
}

void CData3D::reset_array()
{
    surface_enabled = false;
    surface_generated = false;
    amount_of_points = 0;
    amount_of_indexes = 0;
    BeginNewContent();
}

void CData3D::PrepareForWrite(int first, int count)
{
    if (!points || count <= 0 || first >= capacityRecords)
        return;
    first = std::max(first, 0);
    count = std::min(count, capacityRecords - first);
    auto begin = reinterpret_cast<std::uintptr_t>(points + first) & ~(PageSize - 1);
    auto end = reinterpret_cast<std::uintptr_t>(points + first + count);
    // Populates the pages as if written, without changing a byte: safe beside readers and writers.
    platform::AdviseLarge(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

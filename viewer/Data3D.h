#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// One point of the cloud; also the layout of the GL vertex buffer (stride 28: position at 0,
// normal at 12). x runs along the profile, y is the height, z the travel. r, g, b keep the layout
// only: the renderer draws the colours it keeps itself (viewer::PointColours).
#pragma pack(push, 1)
struct PointRecord {
    float x, y, z;
    float nx, ny, nz;
    std::uint8_t r, g, b;
    std::uint8_t intensity; // 0 means no point for profile appends and files
};
#pragma pack(pop)
static_assert(sizeof(PointRecord) == 28);
static_assert(offsetof(PointRecord, x) == 0);
static_assert(offsetof(PointRecord, nx) == 12);
static_assert(offsetof(PointRecord, r) == 24);

constexpr int StoreCapacity = 72000000;

// Writes a point of a source that has no normals (text clouds, profiles). The normal is cleared, not
// left alone: the record may still hold the normal of an earlier surface, which an export would
// otherwise write as if it belonged to this point.
inline void SetPointWithoutNormal(PointRecord &r, float x, float y, float z, std::uint8_t intensity)
{
    r.x = x;
    r.y = y;
    r.z = z;
    r.nx = r.ny = r.nz = 0.0f;
    r.intensity = intensity;
}

// The point-cloud store (the program object's Data3D; the command-line tool has its own).
// Writers (acquisition, point stream, 3D scan, loaders) take Lock() around every change of records or
// counts. Readers either hold Lock() for a short look or open a ReadGuard for a pass: it holds Lock()
// only to take the count and to register the read of records [0, count). Appends past the count never
// wait for a reader; a writer that changes records below it calls BeforeOverwrite, which waits for the
// reads over them to end.
// The records are reserved address space (anonymous mapping): pages cost memory only once written,
// and memory never written reads as zero.
class CData3D
{
public:
    explicit CData3D(int capacity = StoreCapacity);
    ~CData3D();
    CData3D(const CData3D &) = delete;
    CData3D &operator=(const CData3D &) = delete;

    PointRecord *points = nullptr;
    int amount_of_points = 0;
    int amount_of_indexes = 0;
    bool surface_enabled = false;
    bool surface_generated = false;

    // Frees the records, then reserves n fresh (zero) records; n <= 0 leaves the store without records.
    void init(int n);
    // Flags false, records freed, count 0.
    void clean_up();
    bool must_be_inited() const { return points == nullptr; }
    // Both flags false, both counts 0; the records keep their bytes.
    void reset_array();
    void set_amount_of_points(int n) { amount_of_points = n; }
    int get_amount_of_points() const { return amount_of_points; }
    void set_amount_of_indexes(int n) { amount_of_indexes = n; }
    int get_amount_of_indexes() const { return amount_of_indexes; }
    int capacity() const { return capacityRecords; }
    // Counts the times the store began new content (init, clean_up, reset_array, BeginNewContent),
    // so a reader sees a replaced cloud even when its count did not change.
    unsigned ContentGeneration() const { return contentGeneration; }
    // For writers that overwrite the records in place with a new cloud (under Lock()).
    void BeginNewContent()
    {
        BeforeOverwrite(0);
        ++contentGeneration;
    }

    std::mutex &Lock() { return lock; }

    // Writers, under Lock(), before they change records from firstRecord on (appends past the count
    // need not call it): waits until no open read covers them.
    void BeforeOverwrite(int firstRecord);

    class ReadGuard;

    // Asks the kernel to back records [first, first + count) with writable pages now (without
    // changing their bytes), so appends into fresh memory do not stall on page faults.
    // Cheap when the pages are already there; safe to call while others read or write them.
    void PrepareForWrite(int first, int count);

private:
    void reserve(int n);
    void release();

    int capacityRecords = 0;
    unsigned contentGeneration = 0;
    std::size_t mappedBytes = 0;
    std::mutex lock;

    // The extents of the open reads (0: a free slot), guarded by readersLock; widestRead is their
    // largest, so a writer past every read passes without taking readersLock.
    static constexpr int MostReads = 8;
    int beginRead(int records); // under Lock(); returns the slot
    void endRead(int slot);
    int widest() const;
    std::mutex readersLock;
    std::condition_variable readEnded;
    int readExtents[MostReads] = {};
    std::atomic<int> widestRead{0};
};

// A read of the store's records [0, Count()) without Lock(): writers that would change them wait until
// the guard ends, appends past Count() do not. The holder must not take Lock() while the guard lives
// (a writer waiting for it holds Lock()). Owner: the thread that made it.
class CData3D::ReadGuard
{
public:
    // Takes Lock() for the start of the read.
    explicit ReadGuard(CData3D &store);
    // For a caller that holds Lock() already.
    ReadGuard(CData3D &store, std::adopt_lock_t);
    ~ReadGuard();
    ReadGuard(const ReadGuard &) = delete;
    ReadGuard &operator=(const ReadGuard &) = delete;

    const PointRecord *Points() const { return points; }
    // The count when the read began (0 without records); only records below it may be read.
    int Count() const { return count; }
    unsigned ContentGeneration() const { return generation; }

private:
    void begin();

    CData3D &store;
    const PointRecord *points = nullptr;
    int count = 0;
    unsigned generation = 0;
    int slot = -1;
};

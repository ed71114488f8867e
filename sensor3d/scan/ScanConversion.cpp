#include "sensor3d/scan/ScanConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/OwnThread.h"

namespace sensor3d::scan
{

void ScanGrid::fill_point(int x, int y, GridPoint &point, int &intensity) const
{
    for (int i = x + 1; i <= x + FillSearchSteps && i < width; ++i) {
        GridPoint right;
        int rightIntensity = 0;
        get_value_from_matrix(i, y, right, rightIntensity);
        if (!IsValid(right))
            continue;
        // Only the first valid point to the right is tried.
        for (int j = y + 1; j <= y + FillSearchSteps && j < height; ++j) {
            GridPoint below;
            int belowIntensity = 0;
            get_value_from_matrix(x, j, below, belowIntensity);
            if (!IsValid(below))
                continue;
            point = {below.x, right.y, (below.z + right.z) / 2.0f};
            intensity = (belowIntensity + rightIntensity) / 2;
            return;
        }
        return;
    }
}

namespace
{
// Mean of summed unit normals, scaled to unit length (zero when the sum is zero). Dividing by the
// count does not change the direction, so the sum is scaled directly: one division per cell.
inline GridPoint FinishNormal(const GridPoint &sum)
{
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    return {sum.x * scale, sum.y * scale, sum.z * scale};
}

inline void Add(GridPoint &sum, const GridPoint &n)
{
    sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
}
} // namespace

bool ScanGrid::get_normal_average_of_neighboars(int x, int y, int d, GridPoint &normal) const
{
    // Corner offsets of the eight triangles (A, B, C), in units of d.
    static constexpr int Triangles[8][3][2] = {
        {{-1, -1}, {0, -1}, {-1, 0}}, {{0, -1}, {0, 0}, {-1, 0}}, {{0, -1}, {1, -1}, {0, 0}}, {{1, -1}, {1, 0}, {0, 0}},
        {{-1, 0}, {0, 0}, {-1, 1}},   {{0, 0}, {0, 1}, {-1, 1}},  {{0, 0}, {1, 0}, {0, 1}},   {{1, 0}, {1, 1}, {0, 1}},
    };
    GridPoint sum;
    int count = 0;
    for (const auto &triangle : Triangles) {
        GridPoint corner[3];
        int unused = 0;
        bool valid = true;
        for (int k = 0; k < 3 && valid; ++k) {
            get_value_from_matrix(x + triangle[k][0] * d, y + triangle[k][1] * d, corner[k], unused);
            valid = IsValid(corner[k]);
        }
        if (!valid)
            continue;
        Add(sum, GetNormal(corner[0], corner[1], corner[2]));
        ++count;
    }
    if (count == 0)
        return false;
    normal = FinishNormal(sum);
    return true;
}

namespace
{

constexpr int MaxWorkers = 16;

int WorkerCount(int requested, long long work)
{
    int count = requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
    // Below this much work per thread, starting threads costs more than it saves.
    constexpr long long MinWorkPerThread = 16384;
    count = static_cast<int>(std::clamp<long long>(work / MinWorkPerThread, 1, std::max(count, 1)));
    return std::min(count, MaxWorkers);
}

// Runs job(0) .. job(count - 1), job(0) on the calling thread.
template <class Job> void RunParallel(int count, const Job &job)
{
    if (count <= 1) {
        job(0);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(count - 1);
    for (int t = 1; t < count; ++t)
        workers.emplace_back([&job, t] {
            const platform::OwnThread self("scan-convert");
            job(t);
        });
    job(0);
}

// Plain form: every valid point, in grid order. With several slices a counting pass gives each slice
// its first output record, so the slices convert in parallel and the result equals one pass.
// Returns the number of records the grid gives; only those below capacity are written.
long long ConvertPlain(const ScanGrid &grid, double workingRangeEnd, PointRecord *records, long long capacity,
                       int threads)
{
    const long long n = static_cast<long long>(grid.Width()) * grid.Height();
    const double(*points)[3] = grid.Points();
    const std::uint16_t *intensities = grid.Intensities();
    const int slices = WorkerCount(threads, n);
    auto sliceBegin = [&](int s) { return n * s / slices; };

    long long firstRecord[MaxWorkers + 1] = {};
    if (slices > 1) {
        long long counts[MaxWorkers] = {};
        RunParallel(slices, [&](int s) {
            long long valid = 0;
            for (long long i = sliceBegin(s), end = sliceBegin(s + 1); i < end; ++i)
                valid += points[i][2] != -1.0;
            counts[s] = valid;
        });
        for (int s = 0; s < slices; ++s)
            firstRecord[s + 1] = firstRecord[s] + counts[s];
    }

    long long lastSliceEnd = 0;
    RunParallel(slices, [&](int s) {
        long long k = firstRecord[s];
        for (long long i = sliceBegin(s), end = sliceBegin(s + 1); i < end; ++i) {
            const double *p = points[i];
            if (p[2] == -1.0)
                continue;
            if (k < capacity) {
                const GridPoint point{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
                FillRecordPosition(records[k], point, intensities[i], workingRangeEnd);
            }
            ++k;
        }
        if (s == slices - 1)
            lastSliceEnd = k;
    });
    return lastSliceEnd;
}

inline GridPoint ToGridPoint(const double *p)
{
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

// Fills the holes among a cell's corners A (x, y), B (x + 1, y), C (x + 1, y + 1), D (x, y + 1) in the
// order A, D, B, C while the corners before are valid. False when a corner stays a hole.
// Both run once per cell in the hot loop: always inlined.
[[gnu::always_inline]] inline bool FillCellCorners(const ScanGrid &grid, int x, int y, GridPoint (&corner)[4],
                                                   int (&intensity)[4])
{
    GridPoint &a = corner[0], &b = corner[1], &c = corner[2], &d = corner[3];
    if (!IsValid(a))
        grid.fill_point(x, y, a, intensity[0]);
    if (IsValid(a)) {
        if (!IsValid(d))
            grid.fill_point(x, y + 1, d, intensity[3]);
        if (IsValid(d)) {
            if (!IsValid(b))
                grid.fill_point(x + 1, y, b, intensity[1]);
            if (IsValid(b) && !IsValid(c))
                grid.fill_point(x + 1, y + 1, c, intensity[2]);
        }
    }
    return IsValid(a) && IsValid(b) && IsValid(c) && IsValid(d);
}

[[gnu::always_inline]] inline void WriteCell(PointRecord *records, const GridPoint *corner, const int *intensity,
                                             const GridPoint &normal, double workingRangeEnd)
{
    for (int i = 0; i < 4; ++i) {
        PointRecord &record = records[i];
        FillRecordPosition(record, corner[i], intensity[i], workingRangeEnd);
        // The store keeps the normal with its height axis second: n.x, n.z, n.y.
        record.nx = normal.x;
        record.ny = normal.z;
        record.nz = normal.y;
    }
}

} // namespace

// The eight triangles around a cell are, in their order, the two triangles
//   T1(p) = (p, p + (d, 0), p + (0, d)) and T2(p) = (p + (d, 0), p + (d, d), p + (0, d))
// of the four grid positions p = (x - d, y - d), (x, y - d), (x - d, y), (x, y). Each position's pair
// is computed once and kept for the d + 1 rows that use it, instead of eight triangles per cell;
// the sums run in the same order with the same arithmetic, so the normals are bit for bit those of
// get_normal_average_of_neighboars.
namespace
{

constexpr int RingRows = NormalDistance + 1;

} // namespace

void ScanConverter::ComputePositionRow(const ScanGrid &grid, int row, PositionNormals *out)
{
    constexpr int d = NormalDistance;
    const int width = grid.Width();
    if (row + d >= grid.Height()) {
        // Every triangle of this row reaches below the grid.
        for (int x = 0; x < width; ++x)
            out[x].valid1 = out[x].valid2 = false;
        return;
    }
    const double(*top)[3] = grid.Points() + static_cast<std::size_t>(row) * width;
    const double(*bottom)[3] = top + static_cast<std::size_t>(d) * width;
    for (int x = 0; x < width; ++x) {
        PositionNormals &n = out[x];
        if (x + d >= width) {
            n.valid1 = n.valid2 = false;
            continue;
        }
        const GridPoint p = ToGridPoint(top[x]), right = ToGridPoint(top[x + d]);
        const GridPoint down = ToGridPoint(bottom[x]), diagonal = ToGridPoint(bottom[x + d]);
        n.valid1 = IsValid(p) && IsValid(right) && IsValid(down);
        n.valid2 = IsValid(right) && IsValid(diagonal) && IsValid(down);
        if (n.valid1)
            n.t1 = GetNormal(p, right, down);
        if (n.valid2)
            n.t2 = GetNormal(right, diagonal, down);
    }
}

long long ScanConverter::ConvertSurfaceRows(const ScanGrid &grid, int firstRow, int endRow, double workingRangeEnd,
                                            PointRecord *records, long long k, long long capacity,
                                            WorkerScratch &scratch)
{
    std::vector<PositionNormals> &ring = scratch.ring;
    scratch.cells.resize(grid.Width());
    PendingCell *cells = scratch.cells.data();
    constexpr int d = NormalDistance;
    const int width = grid.Width();
    ring.resize(static_cast<std::size_t>(RingRows) * width);
    auto row = [&](int r) { return ring.data() + static_cast<std::size_t>(r % RingRows) * width; };
    for (int r = std::max(0, firstRow - d); r < firstRow; ++r)
        ComputePositionRow(grid, r, row(r));

    for (int y = firstRow; y < endRow; ++y) {
        ComputePositionRow(grid, y, row(y));
        const PositionNormals *above = y >= d ? row(y - d) : nullptr;
        const PositionNormals *here = row(y);
        const double(*top)[3] = grid.Points() + static_cast<std::size_t>(y) * width;
        const double(*bottom)[3] = top + width;
        const std::uint16_t *topIntensity = grid.Intensities() + static_cast<std::size_t>(y) * width;
        const std::uint16_t *bottomIntensity = topIntensity + width;
        // The right corners of one cell are the left corners of the next.
        GridPoint nextA = ToGridPoint(top[0]), nextD = ToGridPoint(bottom[0]);
        int pending = 0;
        for (int x = 0; x + 1 < width; ++x) {
            GridPoint corner[4] = {nextA, ToGridPoint(top[x + 1]), ToGridPoint(bottom[x + 1]), nextD};
            int intensity[4] = {topIntensity[x], topIntensity[x + 1], bottomIntensity[x + 1], bottomIntensity[x]};
            nextA = corner[1];
            nextD = corner[2];
            if (!FillCellCorners(grid, x, y, corner, intensity))
                continue;
            const PositionNormals *positions[4] = {above && x >= d ? above + x - d : nullptr,
                                                   above ? above + x : nullptr, x >= d ? here + x - d : nullptr,
                                                   here + x};
            GridPoint sum;
            int count = 0;
            for (const PositionNormals *p : positions) {
                if (!p)
                    continue;
                if (p->valid1) {
                    Add(sum, p->t1);
                    ++count;
                }
                if (p->valid2) {
                    Add(sum, p->t2);
                    ++count;
                }
            }
            if (count == 0)
                continue;
            PendingCell &cell = cells[pending++];
            std::copy(std::begin(corner), std::end(corner), cell.corner);
            std::copy(std::begin(intensity), std::end(intensity), cell.intensity);
            cell.normal = sum;
        }
        // The normals of a row in one tight loop: their square roots and divisions overlap.
        for (int i = 0; i < pending; ++i)
            cells[i].normal = FinishNormal(cells[i].normal);
        for (int i = 0; i < pending; ++i, k += 4)
            if (k + 4 <= capacity)
                WriteCell(records + k, cells[i].corner, cells[i].intensity, cells[i].normal, workingRangeEnd);
    }
    return k;
}

namespace
{

// The surface of a grid too wide for the row scratch, cell by cell through the grid functions.
long long ConvertSurfaceDirect(const ScanGrid &grid, double workingRangeEnd, PointRecord *records, long long capacity)
{
    long long k = 0;
    for (int y = 0; y + 1 < grid.Height(); ++y)
        for (int x = 0; x + 1 < grid.Width(); ++x) {
            GridPoint corner[4];
            int intensity[4] = {};
            grid.get_value_from_matrix(x, y, corner[0], intensity[0]);
            grid.get_value_from_matrix(x + 1, y, corner[1], intensity[1]);
            grid.get_value_from_matrix(x + 1, y + 1, corner[2], intensity[2]);
            grid.get_value_from_matrix(x, y + 1, corner[3], intensity[3]);
            GridPoint normal;
            if (!FillCellCorners(grid, x, y, corner, intensity) ||
                !grid.get_normal_average_of_neighboars(x, y, NormalDistance, normal))
                continue;
            if (k + 4 <= capacity)
                WriteCell(records + k, corner, intensity, normal, workingRangeEnd);
            k += 4;
        }
    return k;
}

} // namespace

long long ScanConverter::ConvertSurface(const ScanGrid &grid, double workingRangeEnd, PointRecord *records,
                                        long long capacity, int threads)
{
    const int cellRows = grid.Height() - 1;
    const long long cellsPerRow = grid.Width() - 1;
    if (cellRows <= 0 || cellsPerRow <= 0)
        return 0;
    // Row scratch costs about 250 bytes per column and worker; a grid of very long rows goes the slow way.
    constexpr int MaxScratchWidth = 65536;
    if (grid.Width() > MaxScratchWidth)
        return ConvertSurfaceDirect(grid, workingRangeEnd, records, capacity);
    // Each slice writes at the first record it could need, then the slices close up in order; that
    // needs room for every cell, else one pass writes up to the capacity.
    int slices = WorkerCount(threads, cellRows * cellsPerRow);
    if (4 * cellRows * cellsPerRow > capacity)
        slices = 1;
    slices = std::min(slices, cellRows);
    if (scratch.size() < static_cast<std::size_t>(slices))
        scratch.resize(slices);
    auto sliceBegin = [&](int s) { return static_cast<int>(static_cast<long long>(cellRows) * s / slices); };

    long long sliceEnd[MaxWorkers] = {};
    RunParallel(slices, [&](int s) {
        const long long start = 4 * cellsPerRow * sliceBegin(s);
        sliceEnd[s] = ConvertSurfaceRows(grid, sliceBegin(s), sliceBegin(s + 1), workingRangeEnd, records, start,
                                         capacity, scratch[s]);
    });
    long long k = sliceEnd[0];
    for (int s = 1; s < slices; ++s) {
        const long long start = 4 * cellsPerRow * sliceBegin(s);
        const long long count = sliceEnd[s] - start;
        if (start != k && count > 0)
            std::memmove(records + k, records + start, sizeof(PointRecord) * static_cast<std::size_t>(count));
        k += count;
    }
    return k;
}

ConversionResult ScanConverter::WriteScanIntoStore(const ScanGrid &grid, double workingRangeEnd, ConversionForm form,
                                                   CData3D &store, IScanViewTarget *view, int threads)
{
    ConversionResult result;
    if (!grid.HasData()) {
        result.error = "The point cloud is empty";
        return result;
    }
    const long long n = static_cast<long long>(grid.Width()) * grid.Height();
    if (n > MaxGridPoints) {
        result.error = "The point cloud is larger than the program can hold";
        return result;
    }
    if (view)
        view->SetHeightRange(workingRangeEnd);
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        if (store.must_be_inited()) {
            // Room for the form in use: a surface gives up to four records per cell.
            const long long cells = static_cast<long long>(grid.Width() - 1) * (grid.Height() - 1);
            const long long wanted = form == ConversionForm::Surface ? std::max(3 * n, 4 * cells) : 3 * n;
            store.init(static_cast<int>(std::min<long long>(wanted, StoreCapacity)));
        }
        store.surface_generated = false;
        store.BeginNewContent();
        const long long capacity = store.points ? std::min<long long>(store.capacity(), StoreCapacity) : 0;
        // Fresh pages of the store fault in slowly one by one; have them mapped in one go.
        const long long mostRecords =
            form == ConversionForm::Surface ? 4LL * (grid.Width() - 1) * (grid.Height() - 1) : n;
        store.PrepareForWrite(0, static_cast<int>(std::min(mostRecords, capacity)));
        result.converted = form == ConversionForm::Surface
                               ? ConvertSurface(grid, workingRangeEnd, store.points, capacity, threads)
                               : ConvertPlain(grid, workingRangeEnd, store.points, capacity, threads);
        // A surface keeps whole cells only.
        const long long usable = form == ConversionForm::Surface ? capacity - capacity % 4 : capacity;
        result.written = static_cast<int>(std::min(result.converted, usable));
        result.truncated = result.written < result.converted;
        store.set_amount_of_points(result.written);
        store.set_amount_of_indexes(0);
        if (form == ConversionForm::Surface)
            store.surface_generated = true;
    }
    if (view)
        view->SetDataChanged();
    result.ok = true;
    return result;
}

ConversionResult WriteScanIntoStore(const ScanGrid &grid, double workingRangeEnd, ConversionForm form, CData3D &store,
                                    IScanViewTarget *view, int threads)
{
    ScanConverter converter;
    return converter.WriteScanIntoStore(grid, workingRangeEnd, form, store, view, threads);
}

void MarkNonFinitePointsAsHoles(double (*points)[3], long long count)
{
    for (long long i = 0; i < count; ++i) {
        double *p = points[i];
        if (!std::isfinite(static_cast<float>(p[0])) || !std::isfinite(static_cast<float>(p[1])) ||
            !std::isfinite(static_cast<float>(p[2]))) {
            p[0] = p[1] = 0.0;
            p[2] = InvalidDistance;
        }
    }
}

} // namespace sensor3d::scan

#pragma once
#include "viewer/Data3D.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sensor3d::scan
{

// One grid point during conversion: x and y across the field of view, z the distance from the
// sensor, all in millimetres. A point the sensor could not measure has z == InvalidDistance.
struct GridPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline constexpr float InvalidDistance = -1.0f;
inline bool IsValid(const GridPoint &p)
{
    return p.z != InvalidDistance;
}

// Neighbourhood distance (grid steps) of the surface normals.
inline constexpr int NormalDistance = 5;
// How far fill_point looks to the right and downwards for a replacement.
inline constexpr int FillSearchSteps = 14;

// Normalised (a - b) x (a - c); the zero vector when the triangle is degenerate.
inline GridPoint GetNormal(const GridPoint &a, const GridPoint &b, const GridPoint &c)
{
    const GridPoint u{a.x - b.x, a.y - b.y, a.z - b.z};
    const GridPoint v{a.x - c.x, a.y - c.y, a.z - c.z};
    const GridPoint n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length == 0.0f)
        return {};
    const float scale = 1.0f / length;
    return {n.x * scale, n.y * scale, n.z * scale};
}

// Read-only view of a fetched point cloud: Width x Height entries stored row after row, each point
// three doubles (x, y, z) with its 16-bit intensity. Entry y * Width + x is column x of row y.
class ScanGrid
{
public:
    ScanGrid(const double (*gridPoints)[3], const std::uint16_t *gridIntensities, int gridWidth, int gridHeight)
        : points(gridPoints), intensities(gridIntensities), width(gridWidth), height(gridHeight)
    {
    }

    int Width() const { return width; }
    int Height() const { return height; }
    // Usable: both buffers present and a positive size.
    bool HasData() const { return points != nullptr && intensities != nullptr && width > 0 && height > 0; }

    // Inside the grid: point and intensity of (x, y). Outside: point = (0, 0, -1), intensity unchanged.
    void get_value_from_matrix(int x, int y, GridPoint &point, int &intensity) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            point = {0.0f, 0.0f, InvalidDistance};
            return;
        }
        const double *p = Point(x, y);
        point = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        intensity = Intensity(x, y);
    }
    // Replacement for the hole at (x, y) from the first valid point to the right (up to 14 columns)
    // and the first valid point below (up to 14 rows): x from below, y from the right, the mean
    // distance and the mean intensity. Without both, point and intensity stay unchanged.
    void fill_point(int x, int y, GridPoint &point, int &intensity) const;
    // Mean of the normals of the eight triangles around (x, y) with corners d steps apart whose
    // corners are all valid, scaled to unit length. False (normal unchanged) when none qualifies.
    bool get_normal_average_of_neighboars(int x, int y, int d, GridPoint &normal) const;

    const double (*Points() const)[3] { return points; }
    const std::uint16_t *Intensities() const { return intensities; }
    const double *Point(int x, int y) const { return points[static_cast<std::size_t>(y) * width + x]; }
    std::uint16_t Intensity(int x, int y) const { return intensities[static_cast<std::size_t>(y) * width + x]; }

private:
    const double (*points)[3];
    const std::uint16_t *intensities;
    int width;
    int height;
};

// Render-thread requests a scan makes; the acquisition side connects them to OpenGLThread when it exists.
class IScanViewTarget
{
public:
    virtual ~IScanViewTarget() = default;
    virtual void SetHeightRange(double range) = 0;
    virtual void SetDataChanged() = 0;
};

enum class ConversionForm { Plain, Surface };

struct ConversionResult {
    bool ok = false;
    const char *error = "";  // reason when !ok
    long long converted = 0; // records the grid produced
    int written = 0;         // records stored (converted, cut at the store's capacity)
    bool truncated = false;  // the store was full before the grid was converted completely
};

// Largest grid the device's buffers hold.
inline constexpr long long MaxGridPoints = 72000000;

// Turns every grid point that is not finite as a float (NaN, infinite, beyond the float range) into a
// hole (0, 0, InvalidDistance), so no such point reaches the store. Run on each grid the device gives.
void MarkNonFinitePointsAsHoles(double (*points)[3], long long count);

// Converts fetched grids into the store; keeps its scratch rows between scans, so a scan allocates
// nothing once the grid size is known. Used by one thread at a time (the scan thread).
class ScanConverter
{
public:
    // See WriteScanIntoStore below.
    ConversionResult WriteScanIntoStore(const ScanGrid &grid, double workingRangeEnd, ConversionForm form,
                                        CData3D &store, IScanViewTarget *view = nullptr, int threads = 0);

private:
    // The two triangle normals of one grid position (see ScanConversion.cpp).
    struct PositionNormals {
        GridPoint t1, t2;
        bool valid1, valid2;
    };
    static void ComputePositionRow(const ScanGrid &grid, int row, PositionNormals *out);
    // A cell of the current row waiting for its normal to be scaled.
    struct PendingCell {
        GridPoint corner[4];
        int intensity[4];
        GridPoint normal;
    };
    struct WorkerScratch {
        std::vector<PositionNormals> ring; // position rows y - d .. y
        std::vector<PendingCell> cells;    // one row of cells
    };
    static long long ConvertSurfaceRows(const ScanGrid &grid, int firstRow, int endRow, double workingRangeEnd,
                                        PointRecord *records, long long k, long long capacity, WorkerScratch &scratch);
    long long ConvertSurface(const ScanGrid &grid, double workingRangeEnd, PointRecord *records, long long capacity,
                             int threads);

    std::vector<WorkerScratch> scratch; // one per worker
};

// Writes one fetched grid into the store, under the store's lock: the plain form keeps every valid
// point, the surface form four records per cell with a shared normal (see ScanConversion.cpp).
// Sets amount_of_points, amount_of_indexes = 0 and surface_generated; tells view (when not null)
// the height range before and DataChanged after. Writing stops at the store's capacity.
// threads <= 0 picks the hardware's count. A grid without data, or larger than MaxGridPoints,
// is refused and leaves the store untouched. Convenience form of ScanConverter (scratch per call).
ConversionResult WriteScanIntoStore(const ScanGrid &grid, double workingRangeEnd, ConversionForm form, CData3D &store,
                                    IScanViewTarget *view = nullptr, int threads = 0);

// The record fields a grid point maps to (height = E - distance, travel = grid y, intensity / 257).
inline void FillRecordPosition(PointRecord &record, const GridPoint &p, int intensity, double workingRangeEnd)
{
    SetPointWithoutNormal(record, p.x, static_cast<float>(workingRangeEnd - p.z), p.y,
                          static_cast<std::uint8_t>(intensity / 257));
}

} // namespace sensor3d::scan

#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "viewer/Data3D.h"
#include "viewer/PointColours.h"
#include "viewer/PointPositions.h"
#include "viewer/VectorOperations.h"

namespace viewer
{

class WorkerPool;

struct Vec3d {
    double x = 0, y = 0, z = 0;

    Vec3d operator+(const Vec3d &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const Vec3d &o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3d Cross(const Vec3d &o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double Length() const { return std::sqrt(Dot(*this)); }
};

// The points a measurement looks at: those whose image under three rows of a projective map lands
// in the square |X| <= W, |Y| <= W with W > 0. A rectangle dragged on the view keeps the camera of
// the moment it was drawn, so it holds the same points (and new ones in the same place) after the
// view moves; a box on the floor is the same test seen from straight above.
struct Selection {
    // Rows giving X, Y and W of (x, y, z, 1).
    std::array<double, 12> Rows{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    bool Contains(float x, float y, float z) const
    {
        const double X = Rows[0] * x + Rows[1] * y + Rows[2] * z + Rows[3];
        const double Y = Rows[4] * x + Rows[5] * y + Rows[6] * z + Rows[7];
        const double W = Rows[8] * x + Rows[9] * y + Rows[10] * z + Rows[11];
        return W > 0 && std::fabs(X) <= W && std::fabs(Y) <= W;
    }

    // Every point of the cloud at any height with x0 <= x <= x1 and z0 <= z <= z1 (either order).
    static Selection FloorBox(double x0, double z0, double x1, double z1);
    // The points drawn inside a rectangle of the view (window pixels counted from the top-left
    // corner, any corner order) with the matrices of that frame; an empty rectangle holds nothing.
    static Selection ScreenRectangle(const ViewMatrices &view, double left, double top, double right, double bottom);
};

// A plane through Point with unit Normal pointing up (y >= 0, so "above" is positive).
struct Plane {
    Vec3d Point;
    Vec3d Normal{0, 1, 0};

    double SignedDistance(double x, double y, double z) const
    {
        return (x - Point.x) * Normal.x + (y - Point.y) * Normal.y + (z - Point.z) * Normal.z;
    }
    // Two unit vectors in the plane: U follows the x axis where it can, V = Normal x U.
    Vec3d U() const;
    Vec3d V() const { return Normal.Cross(U()); }
    // Angle between the normal and the height axis, in degrees (from its horizontal and vertical parts,
    // so a tilt of a millionth of a degree keeps its digits).
    double TiltDegrees() const;
};

// How a plane is fitted to the points of an area.
enum class PlaneFitRule {
    // Least squares, then again without the points too far from that plane (beyond a few robust standard
    // deviations of the distances), until the points kept settle: a speck or a spike moves nothing.
    LeaveOutOutliers,
    // Least squares over every point of the area.
    LeastSquares,
};

// The plane of a measurement, with how well the points it was fitted to lie in it.
struct PlaneFit {
    bool Valid = false;
    std::string Error;
    viewer::Plane Plane;
    long long Points = 0;                      // the points the plane was fitted to
    bool OutliersLeftOut = false;              // fitted by PlaneFitRule::LeaveOutOutliers
    long long Outliers = 0;                    // the points of the area that rule left out
    double Rms = 0;                            // of the signed distances of those points, mm
    double MinDeviation = 0, MaxDeviation = 0; // mm
    // Where those points spread in the plane's own U and V from its point (for drawing the plane as a
    // quad): the edges for an evenly filled rectangle, close to them for other shapes.
    double MinU = 0, MaxU = 0, MinV = 0, MaxV = 0;

    double Flatness() const { return MaxDeviation - MinDeviation; }
};

// The plane (smallest principal axis) of the selected points by `rule`. An area
// whose points cannot fix a plane gives an Error: fewer than MinimumPlanePoints, points on a line, or
// points so nearly on one that the tilt across it is not determined: across it, seen from above or in
// the plane, they spread less than three times their scatter off the plane (or the float rounding of
// their coordinates), as one scan line does, or two a hair apart.
PlaneFit FitPlane(const PointPositions &points, const Selection &selection, WorkerPool &pool,
                  PlaneFitRule rule = PlaneFitRule::LeaveOutOutliers);

// Fewest points a plane is fitted to: three fix one, but leave nothing to check it against.
constexpr long long MinimumPlanePoints = 10;

// The plane through three points (picked points); points on a line give an Error.
PlaneFit PlaneThroughPoints(const Vec3d &a, const Vec3d &b, const Vec3d &c);

// Colours by signed distance to a plane: green at 0 through yellow to red at +Range and through
// cyan to blue at -Range; beyond the range the end colours.
struct DeviationColours {
    viewer::Plane Plane;
    double Range = 1.0; // half-range, mm, > 0

    using Rgb = PointColour;
    static Rgb ColourOf(double deviation, double range);
};

// Colours records [start, end) by their deviation from the plane: colours[i] for record i.
void DeviationColourJob(const PointRecord *points, PointColour *colours, int start, int end,
                        const DeviationColours &deviation);

// The same over records [0, count) on the pool.
void RecolourByDeviation(const PointRecord *points, PointColour *colours, int count, const DeviationColours &deviation,
                         WorkerPool &pool);

// Half-range that shows a fit's points in colour: three times its RMS, at least 0.01 mm, rounded
// up to 1, 2 or 5 times a power of ten so the legend reads well.
double SuggestedDeviationRange(const PlaneFit &fit);

// Slices of a whole-cloud pass: as many as the machine has cores (at most the pool's size), so
// per-slice partial results stay few.
int PassSlices(const WorkerPool &pool);

} // namespace viewer

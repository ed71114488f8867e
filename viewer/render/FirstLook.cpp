/*
 * Decides frame by frame whether the camera should be set to show the whole cloud. Step starts
 * over for a new cloud, gives up once the pose differs from the framed one, widens a bounding box
 * by the newly arrived records and sets a target when a look is due. The caller then moves the
 * camera and reports the pose through Framed; until that report the first look stays due.
 */
#include "viewer/render/FirstLook.h"

#include "viewer/Data3D.h"

#include <algorithm>
#include <cmath>

namespace viewnav
{

namespace
{
constexpr double HalfFieldOfView = 22.5 * 3.14159265358979323846 / 180.0;
constexpr double FramingMargin = 1.05;

bool Frameable(const PointRecord &p)
{
    // A NaN taken as the first corner would stay in the box, as comparisons with it fail, and an
    // infinity would make the radius infinite.
    return CountsForCentre(p) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
} // namespace

bool FirstLook::Step(const PointRecord *points, int count, unsigned generation, const CameraPose &camera)
{
    if (generation != seenGeneration || count < seenCount || points == nullptr)
        BeginCloud(generation);
    seenCount = points == nullptr ? 0 : count;
    // The comparison is exact, so Framed must be given the very pose that later frames report.
    // Moves made while still waiting do not end the look.
    if (state == State::Framed && camera != framedPose)
        state = State::LeftToOperator;
    if (state == State::LeftToOperator)
        return false;
    ExtendBounds(points, seenCount);
    if (!anyPoint)
        return false;
    if (state == State::Framed && !Outgrown())
        return false;
    target = BoundingSphere();
    return true;
}

void FirstLook::Framed(const CameraPose &camera)
{
    framedPose = camera;
    state = State::Framed;
}

void FirstLook::BeginCloud(unsigned generation)
{
    state = State::Waiting;
    seenGeneration = generation;
    scannedUpTo = 0;
    anyPoint = false;
}

void FirstLook::ExtendBounds(const PointRecord *points, int count)
{
    if (count <= scannedUpTo)
        return;
    // Rounded up to keep within the sample limit: 3000000 new records give a stride of 3 and
    // 1000000 samples.
    const int stride = std::max(1, (count - scannedUpTo + MaxSamplesPerStep - 1) / MaxSamplesPerStep);
    for (int i = scannedUpTo; i < count; i += stride) {
        const PointRecord &p = points[i];
        if (!Frameable(p))
            continue;
        if (!anyPoint) {
            low = high = {p.x, p.y, p.z};
            anyPoint = true;
            continue;
        }
        low = {std::min<double>(low.x, p.x), std::min<double>(low.y, p.y), std::min<double>(low.z, p.z)};
        high = {std::max<double>(high.x, p.x), std::max<double>(high.y, p.y), std::max<double>(high.z, p.z)};
    }
    scannedUpTo = count;
}

// Growth to one side counts in full: a box from 0 to 20 along x alone has centre 10 and radius 10;
// grown to 30 it reaches 20 from that centre, beyond the limit of 15.
bool FirstLook::Outgrown() const
{
    // The box corner farthest from the framed centre.
    const Vec3d &c = target.Centre;
    const double dx = std::max(std::abs(low.x - c.x), std::abs(high.x - c.x));
    const double dy = std::max(std::abs(low.y - c.y), std::abs(high.y - c.y));
    const double dz = std::max(std::abs(low.z - c.z), std::abs(high.z - c.z));
    return std::sqrt(dx * dx + dy * dy + dz * dz) > OutgrowFactor * target.Radius;
}

CloudSphere FirstLook::BoundingSphere() const
{
    const Vec3d centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    const double dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
    return {centre, std::max(std::sqrt(dx * dx + dy * dy + dz * dz) / 2, MinimumRadius)};
}

double FramingDistance(double radius, double aspect)
{
    const double horizontal = std::atan(std::max(aspect, 0.01) * std::tan(HalfFieldOfView));
    // The sine, not the tangent, because the edge of the view touches the ball's flank. Radius 10
    // at aspect 1 gives about 27.4. The floor on the aspect keeps the divisor above zero.
    return FramingMargin * radius / std::sin(std::min(HalfFieldOfView, horizontal));
}

} // namespace viewnav

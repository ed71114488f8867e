/*
 * Computes zoom steps, pan scale, the automatic swing and the camera offsets for the 3D view from
 * plain numbers and a settings object. The offsets go into two sets of fields, Additional for the
 * pivot and Translate for the user's movement. The wheel step alone keeps state between calls; the
 * swing's angle and direction and the pivot belong to the caller and are changed in place.
 */
#include "viewer/render/NavigationMath.h"

#include "viewer/Data3D.h"
#include "viewer/ViewSettings.h"

#include <algorithm>

namespace viewnav
{

double WheelZoomSteps::Next(long long nowMs, double viewDistance)
{
    // At a distance of 2000 the plain step is 100; from 20000 on it stays at 1000.
    const double plain = ShareOfDistance * std::clamp(viewDistance, NearestDistance, MaxViewDistance);
    double acceleration = 1.0;
    if (anyBefore) {
        const double dt = static_cast<double>(std::max<long long>(nowMs - lastMs, 1));
        // A gap of 20 ms doubles the step and 4 ms or less gives the full tenfold; 100 ms would
        // give 0.4, which the lower bound lifts to 1.
        acceleration = std::clamp(static_cast<double>(FastNotchMs) / dt, 1.0, MaxAcceleration);
    }
    anyBefore = true;
    lastMs = nowMs;
    return plain * acceleration;
}

bool WheelAllowed(int delta, double viewDistance, double viewFacing)
{
    if (viewDistance < MaxViewDistance)
        return true;
    return delta > 0 ? viewFacing > 0 : viewFacing <= 0;
}

double PanUnitsPerPixel(double viewDistance)
{
    const double d = std::clamp(viewDistance, 100.0, MaxViewDistance);
    return d / 1600.0;
}

void AutoRotationStep(double &angle, bool &backwards, double speed)
{
    // A speed of 500 turns 0.05 degrees a call, so 0 to 45 takes about 900 calls.
    angle += backwards ? -speed / 10000.0 : speed / 10000.0;
    if (angle >= 45.0) {
        angle = 45.0;
        backwards = true;
    } else if (angle <= -45.0) {
        angle = -45.0;
        backwards = false;
    }
}

Vec3d CloudCentre(const PointRecord *points, int count, int drawingStep)
{
    Vec3d sum;
    if (points == nullptr || count <= 0)
        return sum;
    const int step = std::max(drawingStep, 1);
    long long used = 0;
    for (int i = 0; i < count; i += step) {
        const PointRecord &p = points[i];
        if (!CountsForCentre(p))
            continue;
        sum.x += p.x;
        sum.y += p.y;
        sum.z += p.z;
        ++used;
    }
    if (used != 0) {
        sum.x /= static_cast<double>(used);
        sum.y /= static_cast<double>(used);
        sum.z /= static_cast<double>(used);
    }
    return sum;
}

void ApplyPivotToCentre(viewer::ViewSettings &settings, const Vec3d &centre, Vec3d &pivot, double distance)
{
    pivot = centre;
    settings.AdditionalX = -centre.x;
    settings.AdditionalY = -centre.y;
    settings.AdditionalZ = -centre.z - distance;
    settings.TranslateX = 0;
    settings.TranslateY = 0;
    settings.TranslateZ = 0;
}

bool ApplyResetPivot(viewer::ViewSettings &settings, Vec3d &pivot)
{
    if (pivot.x == 0 && pivot.y == 0 && pivot.z == 0)
        return false;
    settings.AdditionalX += pivot.x;
    settings.AdditionalY += pivot.y;
    settings.AdditionalZ += pivot.z - PivotDistance;
    // Cleared last, because the sums above still read it.
    pivot = Vec3d{};
    return true;
}

void ApplyResetView(viewer::ViewSettings &settings, bool sensorConnected, double hz, double wx)
{
    if (sensorConnected && hz > 1 && wx > 1) {
        settings.TranslateX = 0;
        settings.TranslateY = -hz / 2;
        settings.TranslateZ = 3 * hz;
        settings.RotateX = 0;
        settings.RotateY = 0;
    } else {
        settings.TranslateX = 0;
        settings.TranslateY = 0;
        settings.TranslateZ = 300;
        settings.RotateX = 0;
        settings.RotateY = -4;
    }
}

} // namespace viewnav

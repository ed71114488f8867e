#pragma once
#include <cstddef>

#include "viewer/Data3D.h"

namespace viewer
{
struct ViewSettings;
}

// Arithmetic of the 3D view navigation, free of windows and GL so tests drive it directly.
namespace viewnav
{

constexpr double MaxViewDistance = 20000.0;
constexpr double PivotDistance = 500.0;

// The zoom step of each wheel notch, in scene units along the ray under the cursor. A notch moves the
// view by a share of its distance to the scene, so a single notch is always visible, near or far;
// notches that follow each other quickly multiply it, so a fast spin travels far. The first notch, and
// one after a pause, take the plain step.
class WheelZoomSteps
{
public:
    static constexpr double ShareOfDistance = 0.05;
    static constexpr double NearestDistance = 100.0; // below it the step stays 5
    static constexpr long long FastNotchMs = 40;     // closer notches accelerate: 40 / dt
    static constexpr double MaxAcceleration = 10.0;

    // The step of a notch at tick nowMs, with the view viewDistance away from the scene.
    double Next(long long nowMs, double viewDistance);

private:
    bool anyBefore = false;
    long long lastMs = 0;
};

// Whether a wheel notch may change the zoom counter: far away from the scene only the direction
// that brings the view back toward the origin is applied.
bool WheelAllowed(int delta, double viewDistance, double viewFacing);

// Scene units moved per pixel of mouse motion: the view distance limited to 100..20000, / 1600.
double PanUnitsPerPixel(double viewDistance);

// One frame of the automatic swing between -45 and +45 degrees.
void AutoRotationStep(double &angle, bool &backwards, double speed);

struct Vec3d {
    double x = 0, y = 0, z = 0;
};

// Whether a record takes part in the cloud's centre: its z is neither -1 nor 0.
inline bool CountsForCentre(const PointRecord &p)
{
    return p.z != -1.0f && p.z != 0.0f;
}

// Mean position of every DrawingStep-th record that counts for the centre; (0, 0, 0) when none.
Vec3d CloudCentre(const PointRecord *points, int count, int drawingStep);

// "Pivot to center of 3D object": the centre becomes the pivot and lies `distance` in front of the
// camera; the translation is cleared.
void ApplyPivotToCentre(viewer::ViewSettings &settings, const Vec3d &centre, Vec3d &pivot,
                        double distance = PivotDistance);

// "Reset pivot": returns the offset of the pivot to the extra translation and clears the pivot.
// Returns false (nothing changed) when the pivot is already (0, 0, 0).
bool ApplyResetPivot(viewer::ViewSettings &settings, Vec3d &pivot);

// "Reset 3D-viewport": the view for the sensor's trapezoid (height hz, width wx) when a sensor is
// connected and both are above 1 mm, else the default view.
void ApplyResetView(viewer::ViewSettings &settings, bool sensorConnected, double hz, double wx);

} // namespace viewnav

#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "viewer/VectorOperations.h"
#include "viewer/render/FirstLook.h"
#include "viewer/render/NavigationMath.h"

namespace viewer
{
struct ViewSettings;
}

struct TRotationPair {
    double x = 0, y = 0;
};
struct TScaleTriple {
    double x = 0, y = 0, z = 0;
};
// A position in the 3D panel, in window coordinates from its top-left corner.
struct ViewPixel {
    int x = 0, y = 0;
    bool operator==(const ViewPixel &) const = default;
};

// The camera and navigation of the 3D view, apart from drawing: the forms and the navigator set it,
// the render loop reads it once per frame and reports back what a frame found (the view's distance and
// facing, the matrices). Every change moves Revision and calls the wake hook (the render loop's), so a
// still view sleeps until the next change. The picture's settings (point size, colours, grid, tools)
// are the program's view settings; whoever changes them calls SettingsChanged.
// Any thread; the hook runs on the caller's thread.
class ViewState
{
public:
    ViewState(viewer::ViewSettings &settings, std::function<void()> wake);

    void SetRotation(double x, double y);
    TRotationPair Rotation() const;
    void SetTranslation(double x, double y, double z);
    viewnav::Vec3d Translation() const;
    void SetScale(double x, double y, double z);
    TScaleTriple Scale() const;
    void SetMouse(ViewPixel at);
    ViewPixel Mouse() const;
    void SetMouseDown(ViewPixel at);
    ViewPixel MouseDown() const;
    viewnav::Vec3d Pivot() const;
    // The distance a wheel notch moves the view along the ray under the cursor.
    void SetZoomStep(double step);
    double ZoomStep() const { return zoomStep.load(); }

    // "Reset pivot": returns the pivot's offset to the extra translation; false when there was none.
    bool ResetPivot();
    // Puts centre at distance in front of the camera as the pivot (translation cleared) and returns the
    // new pose. With unlessMovedFrom, only when the pose is still that one (an operator's move since
    // wins): nothing then.
    std::optional<viewnav::CameraPose> PivotTo(const viewnav::Vec3d &centre, double distance,
                                               const viewnav::CameraPose *unlessMovedFrom = nullptr);
    // Adds a move along the ray under the cursor to the extra translation (the wheel zoom).
    void AddToExtraTranslation(double x, double y, double z);

    // The operator's part of the camera, for telling whether it moved.
    viewnav::CameraPose Pose() const;

    // The picture's settings changed: the next frame reads them again.
    void SettingsChanged();
    // Counts every change above; a frame that drew revision R is current while Revision() == R.
    unsigned long long Revision() const { return revision.load(); }

    // The automatic swing (degrees), advanced by the render loop each frame while it runs.
    double AutoRotationAngle() const { return autoRotationAngle.load(); }
    void AdvanceAutoRotation(double speed);
    void SetAutoRotationAngle(double angle);

    // Written by the render loop after each frame; read by the navigator and the measuring tools.
    void Publish(const ViewMatrices &matrices, double viewDistance, double viewFacing);
    ViewMatrices LastMatrices() const;
    double ViewDistance() const { return viewDistance.load(); }
    double ViewFacing() const { return viewFacing.load(); }

private:
    viewnav::CameraPose PoseLocked() const;
    // Call after a change, outside the lock.
    void Changed();

    viewer::ViewSettings &settings;
    std::function<void()> wake;
    mutable std::mutex lock;
    TRotationPair rotation;
    TScaleTriple scale;
    viewnav::Vec3d translation;
    viewnav::Vec3d pivot;
    ViewPixel mouse, mouseDown;
    ViewMatrices matrices;
    std::atomic<double> zoomStep{0.0};
    std::atomic<double> viewDistance{0.0};
    std::atomic<double> viewFacing{0.0};
    std::atomic<double> autoRotationAngle{0.0};
    bool autoRotationBackwards = false;
    std::atomic<unsigned long long> revision{0};
};

#pragma once
#include "viewer/VectorOperations.h"
#include "viewer/render/ViewState.h"

class OutlineFont;
namespace viewer
{
struct ViewSettings;
}

// GL's current modelview, projection and viewport.
ViewMatrices CurrentGlMatrices();

// Turns the view about its vertical axis (the operator's yaw and the automatic swing) around the
// axis the settings name: y, or z when the sensor looks along it. GL's current matrix.
void ApplyYaw(int autoRotationAxis, double rotationX, double autoAngle);

// What the 3D view draws around the cloud: the axis triad in the panel's corner (lit, with its
// letters), the grid and the background gradient far behind the panel's corners.
// Render thread only, with the GL context current.
class SceneDecorations
{
public:
    explicit SceneDecorations(const viewer::ViewSettings &viewSettings) : settings(viewSettings) {}
    void SetFont(const OutlineFont *letters) { font = letters; }

    // Before the camera transform, over the current (zoom) matrices: the triad turned as the camera.
    void DrawAxisTriad(const TRotationPair &rotation, double autoAngle, int panelHeight);
    // In the camera's space.
    void DrawGrid();
    // With the frame's matrices: the gradient at the far distance.
    void DrawBackground(const ViewMatrices &matrices, int panelWidth, int panelHeight);

private:
    void DrawAxes(double size, const TRotationPair &rotation, double autoAngle);
    // An arrow from (x0, y0, z0) to (x1, y1, z1) with its letter at the head, facing the camera.
    void Arrow(const viewnav::Vec3d &from, const viewnav::Vec3d &to, double radius, const char *label,
               const TRotationPair &rotation, double autoAngle);

    const viewer::ViewSettings &settings;
    const OutlineFont *font = nullptr;
    TVectorOperations vectors;
};

/*
 * Holds the camera state shared between the threads that steer the view and the render loop that
 * draws it. One mutex guards the grouped values, while single numbers such as the zoom step are
 * atomics. Setters that affect the picture write under the lock, release it and then call Changed,
 * which moves the revision and wakes the loop. Publish carries results the other way, from a
 * finished frame to the readers.
 */
#include "viewer/render/ViewState.h"

#include "viewer/ViewSettings.h"

ViewState::ViewState(viewer::ViewSettings &settings_, std::function<void()> wake_)
    : settings(settings_), wake(std::move(wake_))
{
}

// Must run without the lock held: the hook is foreign code on the same thread, and if it read this
// object it would block on a mutex that is not recursive.
void ViewState::Changed()
{
    // Counted before the wake, so the woken loop sees a revision different from the one it drew.
    ++revision;
    if (wake)
        wake();
}

void ViewState::SetRotation(double x, double y)
{
    {
        std::lock_guard guard(lock);
        rotation = {x, y};
    }
    Changed();
}

TRotationPair ViewState::Rotation() const
{
    std::lock_guard guard(lock);
    return rotation;
}

void ViewState::SetTranslation(double x, double y, double z)
{
    {
        std::lock_guard guard(lock);
        translation = {x, y, z};
    }
    Changed();
}

viewnav::Vec3d ViewState::Translation() const
{
    std::lock_guard guard(lock);
    return translation;
}

void ViewState::SetScale(double x, double y, double z)
{
    {
        std::lock_guard guard(lock);
        scale = {x, y, z};
    }
    Changed();
}

TScaleTriple ViewState::Scale() const
{
    std::lock_guard guard(lock);
    return scale;
}

void ViewState::SetMouse(ViewPixel at)
{
    {
        std::lock_guard guard(lock);
        mouse = at;
    }
    Changed();
}

ViewPixel ViewState::Mouse() const
{
    std::lock_guard guard(lock);
    return mouse;
}

// Does not call Changed, so a press alone does not cause a new frame.
void ViewState::SetMouseDown(ViewPixel at)
{
    std::lock_guard guard(lock);
    mouseDown = at;
}

ViewPixel ViewState::MouseDown() const
{
    std::lock_guard guard(lock);
    return mouseDown;
}

viewnav::Vec3d ViewState::Pivot() const
{
    std::lock_guard guard(lock);
    return pivot;
}

void ViewState::SetZoomStep(double step)
{
    zoomStep = step;
}

bool ViewState::ResetPivot()
{
    {
        std::lock_guard guard(lock);
        if (!viewnav::ApplyResetPivot(settings, pivot))
            return false;
        // ApplyResetPivot works on the settings, so the translation is derived from them again,
        // with the signs that ViewNavigator uses.
        translation = {-settings.TranslateX, settings.TranslateY, -settings.TranslateZ};
    }
    Changed();
    return true;
}

std::optional<viewnav::CameraPose> ViewState::PivotTo(const viewnav::Vec3d &centre, double distance,
                                                      const viewnav::CameraPose *unlessMovedFrom)
{
    viewnav::CameraPose pose;
    {
        std::lock_guard guard(lock);
        // The comparison and the change share one lock, so no other setter can move the camera in
        // between.
        if (unlessMovedFrom != nullptr && PoseLocked() != *unlessMovedFrom)
            return std::nullopt;
        viewnav::ApplyPivotToCentre(settings, centre, pivot, distance);
        translation = {};
        // Taken under the same lock, so the caller gets exactly the pose made here and can pass it
        // back later as unlessMovedFrom.
        pose = PoseLocked();
    }
    Changed();
    return pose;
}

void ViewState::AddToExtraTranslation(double x, double y, double z)
{
    {
        std::lock_guard guard(lock);
        settings.AdditionalX += x;
        settings.AdditionalY += y;
        settings.AdditionalZ += z;
    }
    Changed();
}

viewnav::CameraPose ViewState::Pose() const
{
    std::lock_guard guard(lock);
    return PoseLocked();
}

// The caller must hold the lock. Mouse position and automatic swing are left out, so neither
// counts as a camera move; of the scale only x is compared.
viewnav::CameraPose ViewState::PoseLocked() const
{
    return {translation.x,        translation.y,        translation.z,        rotation.x, rotation.y, scale.x,
            settings.AdditionalX, settings.AdditionalY, settings.AdditionalZ, pivot.x,    pivot.y,    pivot.z};
}

void ViewState::SettingsChanged()
{
    Changed();
}

void ViewState::AdvanceAutoRotation(double speed)
{
    double angle = autoRotationAngle;
    viewnav::AutoRotationStep(angle, autoRotationBackwards, speed);
    autoRotationAngle = angle;
    // Moves the revision without the wake hook, as the render loop itself makes this call. The
    // direction flag is a plain bool, so only one thread may call it.
    ++revision;
}

void ViewState::SetAutoRotationAngle(double angle)
{
    autoRotationAngle = angle;
    Changed();
}

// Leaves the revision alone: if reporting a frame counted as a change, each frame would demand
// another and a still view would never sleep.
void ViewState::Publish(const ViewMatrices &shown, double distance, double facing)
{
    {
        std::lock_guard guard(lock);
        matrices = shown;
    }
    viewDistance = distance;
    viewFacing = facing;
}

ViewMatrices ViewState::LastMatrices() const
{
    std::lock_guard guard(lock);
    return matrices;
}

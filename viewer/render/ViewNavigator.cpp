/*
 * Turns mouse and wheel input into camera changes. MouseDown chooses an action and records the
 * start position, MouseMove applies the difference since the previous event, and MouseUp ends the
 * drag and decides on the popup. Rotation and translation are kept in the shared settings and
 * pushed to the render thread's ViewState, so they can be sent again by ApplyPersistedView. The
 * thread is looked up anew on each use because it may be null.
 */
#include "viewer/render/ViewNavigator.h"

#include "viewer/ViewSettings.h"
#include "viewer/render/NavigationMath.h"
#include "viewer/render/OpenGLThread.h"

ViewNavigator::ViewNavigator(viewer::ViewSettings &settings_, std::function<TOpenGLThread *()> renderThread_)
    : settings(settings_), renderThread(std::move(renderThread_))
{
}

void ViewNavigator::MouseDown(Button button, bool ctrl, int x, int y, int navigateMode)
{
    popupAllowed = true;
    if (CameraPictureOpen)
        return;
    // Both flags are cleared first, so a pan changes just the one vertical axis chosen below.
    moveVerticalTranslateY = false;
    moveVerticalTranslateZ = false;
    switch (navigateMode) {
    case MouseButtons:
        // Ctrl matters only with the left button: ctrl and left rotate like the middle button,
        // while left alone pans in X and Z.
        if (button == Button::Middle || (button == Button::Left && ctrl)) {
            action = Action::Rotate;
        } else if (button == Button::Right) {
            action = Action::Move;
            moveVerticalTranslateY = true;
        } else {
            action = Action::Move;
            moveVerticalTranslateZ = true;
        }
        break;
    case RotateOnly:
        action = Action::Rotate;
        break;
    case MoveXY:
        action = Action::Move;
        moveVerticalTranslateZ = true;
        break;
    case MoveXZ:
        action = Action::Move;
        moveVerticalTranslateY = true;
        break;
    default:
        action = Action::None;
        break;
    }
    // Starting from the press position makes the first move count only the distance travelled
    // since the press.
    settings.MouseOldXCoordRotation = x;
    settings.MouseOldYCoordRotation = y;
    settings.MouseOldXCoordMovement = x;
    settings.MouseOldYCoordMovement = y;
    settings.MouseOldZCoordMovement = y;
    if (TOpenGLThread *thread = renderThread())
        thread->View().SetMouseDown({x, y});
    buttonHeld = true;
}

void ViewNavigator::MouseMove(int x, int y)
{
    if (TOpenGLThread *thread = renderThread())
        thread->View().SetMouse({x, y});
    MoveIn3DEvent(x, y);
    // The first move ever has no predecessor, so it is compared with itself and counts as no
    // motion.
    if (!lastMoveKnown) {
        lastMoveKnown = true;
        lastMoveX = x;
        lastMoveY = y;
    }
    if (buttonHeld && x != lastMoveX && y != lastMoveY)
        popupAllowed = false;
    lastMoveX = x;
    lastMoveY = y;
}

void ViewNavigator::MoveIn3DEvent(int x, int y)
{
    if (CameraPictureOpen)
        return;
    TOpenGLThread *thread = renderThread();
    if (buttonHeld && thread != nullptr && action == Action::Rotate) {
        // Dragging from x 100 to 110 lowers RotateX by 10, one unit per pixel.
        settings.RotateX -= x - settings.MouseOldXCoordRotation;
        settings.RotateY -= y - settings.MouseOldYCoordRotation;
        thread->View().SetRotation(settings.RotateX, settings.RotateY);
    }
    if (buttonHeld && thread != nullptr && action == Action::Move) {
        // The pan step follows the view distance that the render loop last published.
        const double unitsPerPixel = viewnav::PanUnitsPerPixel(thread->View().ViewDistance());
        settings.TranslateX -= (x - settings.MouseOldXCoordMovement) * unitsPerPixel;
        if (moveVerticalTranslateY)
            settings.TranslateY -= (y - settings.MouseOldYCoordMovement) * unitsPerPixel;
        if (moveVerticalTranslateZ)
            settings.TranslateZ -= (y - settings.MouseOldZCoordMovement) * unitsPerPixel;
        // X and Z change sign on the way to the view and Y does not. ApplyPersistedView and
        // ViewState::ResetPivot use the same signs, so a change here must be made there too. With
        // 0.5 units per pixel, a move of 10 pixels right lowers TranslateX by 5 and raises the
        // view's x by 5.
        thread->View().SetTranslation(-settings.TranslateX, settings.TranslateY, -settings.TranslateZ);
    }
    // Updated on moves without a button as well, so the next difference covers one event only.
    settings.MouseOldXCoordRotation = x;
    settings.MouseOldYCoordRotation = y;
    settings.MouseOldXCoordMovement = x;
    settings.MouseOldYCoordMovement = y;
    settings.MouseOldZCoordMovement = y;
}

bool ViewNavigator::MouseUp(Button button)
{
    buttonHeld = false;
    TOpenGLThread *thread = renderThread();
    // In the MouseButtons mode a right press also begins a pan, so the popup further needs
    // popupAllowed still set and at least one picked label.
    const bool openPopup =
        button == Button::Right && popupAllowed && thread != nullptr && thread->PickedLabelCount() > 0;
    popupAllowed = true;
    return openPopup;
}

bool ViewNavigator::Wheel(int delta, long long nowMs)
{
    TOpenGLThread *thread = renderThread();
    if (thread == nullptr || CameraPictureOpen || delta == 0)
        return false;
    const TScaleTriple scale = thread->View().Scale();
    increment = zoomSteps.Next(nowMs, thread->View().ViewDistance());
    // Set before the scale, because SetZoomStep wakes nobody while SetScale does, and the woken
    // frame should find the new step.
    thread->View().SetZoomStep(increment);
    // A refused zoom leaves the scale as it was, yet the wheel event still counts as handled.
    if (viewnav::WheelAllowed(delta, thread->View().ViewDistance(), thread->View().ViewFacing())) {
        if (delta > 0) {
            thread->View().SetScale(scale.x + increment, scale.y + increment, scale.z + increment);
        } else {
            // Zooming out rounds through float: a scale of 1 less a step of 0.1 becomes the float
            // nearest to 0.9, not the double.
            auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
            thread->View().SetScale(single(scale.x - increment), single(scale.y - increment),
                                    single(scale.z - increment));
        }
    }
    return true;
}

void ViewNavigator::ResetView(bool sensorConnected, double hz, double wx)
{
    // The settings are reset even without a render thread, so a later ApplyPersistedView sends the
    // reset view.
    viewnav::ApplyResetView(settings, sensorConnected, hz, wx);
    if (renderThread() != nullptr) {
        // Cleared before the view is sent, since the setters called there wake the render loop.
        settings.AdditionalX = 0;
        settings.AdditionalY = 0;
        settings.AdditionalZ = 0;
        ApplyPersistedView();
    }
}

void ViewNavigator::ApplyPersistedView()
{
    if (TOpenGLThread *thread = renderThread()) {
        thread->View().SetTranslation(-settings.TranslateX, settings.TranslateY, -settings.TranslateZ);
        thread->View().SetRotation(settings.RotateX, settings.RotateY);
    }
}

void ViewNavigator::PivotToCentre()
{
    if (TOpenGLThread *thread = renderThread())
        thread->PivotToCentre();
}

void ViewNavigator::ResetPivot()
{
    if (TOpenGLThread *thread = renderThread())
        thread->View().ResetPivot();
}

#pragma once
#include <functional>

#include "viewer/render/NavigationMath.h"

class TOpenGLThread;
namespace viewer
{
struct ViewSettings;
}

// The acquisition window's side of 3D navigation: mouse buttons, motion, wheel and the view
// buttons of the 3D page turned into settings and render-thread values. The window owns it and
// calls it from its panel handlers and its wheel hook.
// Owner: the UI thread only.
class ViewNavigator
{
public:
    enum class Button { Left, Right, Middle };
    enum class Action { None = 0, Move = 1, Rotate = 2 };
    // Items of RadioGroupNavigate3D.
    enum NavigateMode { MouseButtons = 0, RotateOnly = 1, MoveXY = 2, MoveXZ = 3 };

    // renderThread returns the current render thread (OpenGLThread), null while none exists.
    ViewNavigator(viewer::ViewSettings &settings, std::function<TOpenGLThread *()> renderThread);

    // Set while the 3D-sensor camera window is showing: navigation is ignored then.
    bool CameraPictureOpen = false;

    void MouseDown(Button button, bool ctrl, int x, int y, int navigateMode);
    void MouseMove(int x, int y);
    // Returns true when the picking popup ("Delete picked point") should open at the cursor.
    bool MouseUp(Button button);
    // Vertical wheel delta over the 3D view at tick nowMs. Returns true when it was handled (a render
    // thread exists, the camera window is not showing and the delta is not 0: a sideways scroll is no
    // zoom).
    bool Wheel(int delta, long long nowMs);
    // "Reset 3D-viewport": sensor trapezoid height hz and width wx when a profile sensor is connected.
    void ResetView(bool sensorConnected, double hz, double wx);
    // Sends the persisted view to the render thread (window show).
    void ApplyPersistedView();
    void PivotToCentre();
    void ResetPivot();

    Action CurrentAction() const { return action; }
    bool ButtonHeld() const { return buttonHeld; }
    bool PopupAllowed() const { return popupAllowed; }
    double LastIncrement() const { return increment; }

private:
    void MoveIn3DEvent(int x, int y);

    viewer::ViewSettings &settings;
    std::function<TOpenGLThread *()> renderThread;
    Action action = Action::None;
    bool moveVerticalTranslateY = false;
    bool moveVerticalTranslateZ = false;
    bool buttonHeld = false;
    bool popupAllowed = true;
    bool lastMoveKnown = false;
    int lastMoveX = 0, lastMoveY = 0;
    double increment = 0;
    viewnav::WheelZoomSteps zoomSteps;
};

/*
 * Fills the window's mouse hooks with lambdas that offer press, move and release to the measuring
 * session first, and to the navigator only when the session returns false. They keep references or
 * pointers to thread, navigator and session, which must outlive the hooks; the two callbacks are
 * copied in.
 */
#include "viewer/render/RenderWindowWiring.h"

#include <QMouseEvent>

#include "viewer/render/MeasuringSession.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"
#include "viewer/render/ViewNavigator.h"

namespace
{
ViewNavigator::Button ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return ViewNavigator::Button::Right;
    case Qt::MiddleButton:
        return ViewNavigator::Button::Middle;
    // Side buttons also count as left.
    default:
        return ViewNavigator::Button::Left;
    }
}
} // namespace

void WireRenderWindow(TOpenGLThread &thread, ViewNavigator &navigator, std::function<int()> navigateMode,
                      std::function<void(QPoint globalPosition)> openPickingPopup, MeasuringSession *measuring)
{
    RenderWindow *window = thread.Window();
    window->OnMouseDown = [&navigator, navigateMode, measuring](QMouseEvent *event) {
        if (measuring != nullptr && measuring->MousePress(event->position(), event->button()))
            return;
        const QPoint p = event->position().toPoint();
        // The mode is read at the press only; without a callback it is 0.
        navigator.MouseDown(ButtonOf(event->button()), event->modifiers().testFlag(Qt::ControlModifier), p.x(), p.y(),
                            navigateMode ? navigateMode() : 0);
    };
    window->OnMouseMove = [&navigator, measuring](QMouseEvent *event) {
        if (measuring != nullptr && measuring->MouseMove(event->position()))
            return;
        const QPoint p = event->position().toPoint();
        navigator.MouseMove(p.x(), p.y());
    };
    window->OnMouseUp = [&navigator, openPickingPopup, measuring](QMouseEvent *event) {
        if (measuring != nullptr && measuring->MouseRelease(event->position()))
            return;
        // MouseUp is tested first, so the navigator sees the release even when no popup callback
        // is set.
        if (navigator.MouseUp(ButtonOf(event->button())) && openPickingPopup)
            openPickingPopup(event->globalPosition().toPoint());
    };
    window->OnDoubleClick = [&thread](QMouseEvent *) { thread.PickAtMouse(); };
}

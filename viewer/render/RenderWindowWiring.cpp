#include "viewer/render/RenderWindowWiring.h"

#include <QMouseEvent>

#include "viewer/render/InspectionSession.h"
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
    default:
        return ViewNavigator::Button::Left;
    }
}
} // namespace

void WireRenderWindow(TOpenGLThread &thread, ViewNavigator &navigator, std::function<int()> navigateMode,
                      std::function<void(QPoint globalPosition)> openPickingPopup, InspectionSession *inspection)
{
    RenderWindow *window = thread.Window();
    window->OnMouseDown = [&navigator, navigateMode, inspection](QMouseEvent *event) {
        if (inspection != nullptr && inspection->MousePress(event->position(), event->button()))
            return;
        const QPoint p = event->position().toPoint();
        navigator.MouseDown(ButtonOf(event->button()), event->modifiers().testFlag(Qt::ControlModifier), p.x(), p.y(),
                            navigateMode ? navigateMode() : 0);
    };
    window->OnMouseMove = [&navigator, inspection](QMouseEvent *event) {
        if (inspection != nullptr && inspection->MouseMove(event->position()))
            return;
        const QPoint p = event->position().toPoint();
        navigator.MouseMove(p.x(), p.y());
    };
    window->OnMouseUp = [&navigator, openPickingPopup, inspection](QMouseEvent *event) {
        if (inspection != nullptr && inspection->MouseRelease(event->position()))
            return;
        if (navigator.MouseUp(ButtonOf(event->button())) && openPickingPopup)
            openPickingPopup(event->globalPosition().toPoint());
    };
    window->OnDoubleClick = [&thread](QMouseEvent *) { thread.PickRequested = true; };
}

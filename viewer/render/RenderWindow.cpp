/*
 * Sets up an OpenGL window and turns its Qt events into atomics and hook calls. Expose and resize
 * events store the new state before calling their hook, so a thread woken by the hook finds
 * current values. Mouse and wheel events go straight to their hooks, and an unset hook is skipped.
 */
#include "viewer/render/RenderWindow.h"

#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

RenderWindow::RenderWindow()
{
    setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The drawing code uses glBegin, the matrix stack and client arrays, which a core profile
    // lacks.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // The render loop paces itself; a blocking swap would only delay requests.
    format.setSwapInterval(0);
    setFormat(format);
}

void RenderWindow::exposeEvent(QExposeEvent *)
{
    Exposed = isExposed();
    PixelRatio = devicePixelRatio();
    NeedsRedraw = true;
    if (OnExposed)
        OnExposed();
}

void RenderWindow::resizeEvent(QResizeEvent *)
{
    const qreal ratio = devicePixelRatio();
    PixelRatio = ratio;
    // Truncates, so 801 at ratio 1.5 gives 1201; at least 1 avoids a zero-sized picture.
    PixelWidth = std::max(1, static_cast<int>(width() * ratio));
    PixelHeight = std::max(1, static_cast<int>(height() * ratio));
    NeedsRedraw = true;
    if (OnResized)
        OnResized();
}

void RenderWindow::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event);
}

void RenderWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(event);
}

void RenderWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(event);
}

void RenderWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDoubleClick)
        OnDoubleClick(event);
}

void RenderWindow::wheelEvent(QWheelEvent *event)
{
    if (OnWheel)
        OnWheel(event);
}

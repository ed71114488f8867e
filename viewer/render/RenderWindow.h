#pragma once
#include <QWindow>
#include <atomic>
#include <functional>

// The native window that carries the render thread's GL context, placed into the 3D panel with
// QWidget::createWindowContainer. Mouse and wheel events arrive here and are forwarded to the
// hooks, which the acquisition window sets to its panel handlers.
// Owner: the UI thread; the render thread reads only the size and exposure atomics.
class RenderWindow : public QWindow
{
    Q_OBJECT
public:
    RenderWindow();

    std::atomic<int> PixelWidth{1};
    std::atomic<int> PixelHeight{1};
    // Device pixels per window coordinate: mouse positions arrive in window coordinates, GL works in
    // device pixels (they differ on a scaled display).
    std::atomic<double> PixelRatio{1.0};
    std::atomic<bool> Exposed{false};
    // The picture on screen was lost or resized: the render thread draws it again even if nothing changed.
    std::atomic<bool> NeedsRedraw{true};

    std::function<void(QMouseEvent *)> OnMouseDown;
    std::function<void(QMouseEvent *)> OnMouseMove;
    std::function<void(QMouseEvent *)> OnMouseUp;
    std::function<void(QMouseEvent *)> OnDoubleClick;
    std::function<void(QWheelEvent *)> OnWheel;
    // Called after a size change (the window then asks the render thread to resize) and after an
    // exposure change (the render thread wakes to draw or to stop drawing).
    std::function<void()> OnResized;
    std::function<void()> OnExposed;

protected:
    void exposeEvent(QExposeEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/render/OpenGLThread.h"

// A 3D panel with its render thread, a small store and settings, for GL tests and the demo.
struct RenderTestScene {
    QWidget host;
    TProgramSettings settings;
    CData3D store;
    viewer::CloudSession cloud{store, settings};
    std::unique_ptr<TOpenGLThread> thread;

    explicit RenderTestScene(int capacity = 200000, int width = 400, int height = 300) : store(capacity)
    {
        settings.GridRotation = false;
        host.resize(width, height);
        host.show();
        thread = std::make_unique<TOpenGLThread>(&host, settings, cloud);
        // Camera 300 units in front of the origin, looking along -z; the tests place points for it.
        thread->FrameNewClouds = false;
        thread->View().SetTranslation(0, 0, -300);
        thread->View().SetRotation(0, 0);
        Pump(50);
    }

    static void Pump(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Waits end as soon as their condition holds; the limits are wide so that a loaded machine (a whole
    // test run beside sanitizer builds) slows a test down without failing it.
    static bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Starts the thread unpaused and waits for its first frames.
    bool StartRendering()
    {
        thread->Start();
        thread->SetPaused(false);
        // A still picture, or a view that keeps moving (automatic rotation).
        return WaitUntil([this] {
                   return (thread->FramesDrawn > 0 && thread->StillChecks > 0) || thread->FramesDrawn > 2 ||
                          thread->InitFailed;
               }) &&
               !thread->InitFailed;
    }

    // Waits until every change made before the call is drawn in full.
    bool WaitForStillPicture(int timeoutMs = 60000)
    {
        // Woken at each look, as the forms wake it after writing the settings directly.
        const long long checks = thread->StillChecks;
        return WaitUntil(
            [&] {
                thread->Wake();
                return thread->StillChecks >= checks + 2;
            },
            timeoutMs);
    }

    // The next complete frame after every pending change was drawn.
    QImage Frame()
    {
        if (!WaitForStillPicture())
            ADD_FAILURE() << "the render thread drew no still picture within a minute";
        return thread->GrabFrame(60000);
    }

    // A flat blob of n x n points around (x, y, z), spread in x and z (depth), so every point of
    // it has the same height and colour; it shows as a short horizontal bar.
    void AddBlob(float x, float y, float z, int n, float spacing, unsigned char intensity)
    {
        std::lock_guard guard(store.Lock());
        int count = store.get_amount_of_points();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                PointRecord &r = store.points[count++];
                r = PointRecord{};
                r.x = x + (i - n / 2) * spacing;
                r.y = y;
                r.z = z + (j - n / 2) * spacing;
                r.intensity = intensity;
            }
        store.set_amount_of_points(count);
        thread->RedoColours();
    }
};

inline ViewPixel ToViewPixel(QPoint p)
{
    return {p.x(), p.y()};
}

// A pixel's colour, for checks of what the view drew.
struct Rgb {
    int r, g, b;
};

inline Rgb PixelAt(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}

// Lifecycle, context and frame loop of the render thread; the drawing itself is in
// OpenGLThreadFrame.cpp (GL headers and Qt's GL headers do not mix in one file).
#include "viewer/render/OpenGLThread.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "platform/DebugOutput.h"
#include "platform/Tick.h"
#include "platform/ui/UserDialogs.h"
#include "viewer/Data3D.h"
#include "viewer/ViewSettings.h"
#include "viewer/WorkerPool.h"
#include "viewer/render/FrameRate.h"
#include "viewer/render/OutlineFont.h"
#include "viewer/render/PointBuffer.h"
#include "viewer/render/RenderWindow.h"

#include <chrono>

using platform::SleepMs;

namespace
{
// How often a still view looks for a change: short enough that a mouse move answers at once.
constexpr int IdlePollMs = 10;
// At most about 100 frames per second.
constexpr double MinimumFrameMs = 10.0;
} // namespace

TOpenGLThread::TOpenGLThread(QWidget *host, viewer::ViewSettings &settings_, viewer::CloudSession &cloud)
    : CThread("render"), settings(settings_), store(cloud.Store), appender(cloud.Appender),
      glyphs(BuildGlyphOutlines(LabelFont())), colours(std::max(cloud.Store.capacity(), StoreCapacity)),
      fullGradient(TGradientSpace::CreateGradient())
{
    appender.OnStopGetting = [this] {
        if (OnStopGetting)
            OnStopGetting();
    };
    window = new RenderWindow;
    window->OnResized = [this] { MakeResize(); };
    container = QWidget::createWindowContainer(window, host);
    container->setMinimumSize(1, 1);
    if (host != nullptr) {
        if (host->layout() == nullptr) {
            auto *layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(container);
    }
    window->create();
}

TOpenGLThread::~TOpenGLThread()
{
    Stop();
    // The cloud outlives this thread; its appender must not call back into it.
    appender.OnStopGetting = nullptr;
    delete container; // deletes the window with it
}

void TOpenGLThread::Stop()
{
    StopRequested = true;
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
}

void TOpenGLThread::Delete3DObject()
{
    appender.Delete3DObject();
    DataChanged = true;
}

void TOpenGLThread::SetBeginSave(const std::string &fileName)
{
    {
        std::lock_guard guard(viewLock);
        saveFileName = fileName;
    }
    SaveRequested = true;
}

void TOpenGLThread::SetBeginLoad(const std::string &fileName)
{
    {
        std::lock_guard guard(viewLock);
        loadFileName = fileName;
    }
    LoadRequested = true;
}

std::string TOpenGLThread::SaveFileName() const
{
    std::lock_guard guard(viewLock);
    return saveFileName;
}

std::string TOpenGLThread::LoadFileName() const
{
    std::lock_guard guard(viewLock);
    return loadFileName;
}

void TOpenGLThread::SetRotation(double x, double y)
{
    std::lock_guard guard(viewLock);
    rotation = {x, y};
}

TRotationPair TOpenGLThread::GetCurrentRotation() const
{
    std::lock_guard guard(viewLock);
    return rotation;
}

void TOpenGLThread::SetTranslation(double x, double y, double z)
{
    std::lock_guard guard(viewLock);
    translation = {x, y, z};
}

void TOpenGLThread::SetScale(double x, double y, double z)
{
    std::lock_guard guard(viewLock);
    scale = {x, y, z};
}

TScaleTriple TOpenGLThread::GetCurrentScale() const
{
    std::lock_guard guard(viewLock);
    return scale;
}

void TOpenGLThread::SetMouseCoordinates(QPoint p)
{
    std::lock_guard guard(viewLock);
    mouseXY = p;
}

QPoint TOpenGLThread::MouseCoordinates() const
{
    std::lock_guard guard(viewLock);
    return mouseXY;
}

void TOpenGLThread::SetMouseDownCoordinates(QPoint p)
{
    std::lock_guard guard(viewLock);
    mouseDownXY = p;
}

viewnav::Vec3d TOpenGLThread::GetPivot() const
{
    std::lock_guard guard(viewLock);
    return pivot;
}

bool TOpenGLThread::ResetPivot()
{
    std::lock_guard guard(viewLock);
    if (!viewnav::ApplyResetPivot(settings, pivot))
        return false;
    translation = {-settings.TranslateX, settings.TranslateY, -settings.TranslateZ};
    return true;
}

void TOpenGLThread::SetGradient(const TProgramColors &colors)
{
    std::lock_guard guard(viewLock);
    userGradient = colors;
}

void TOpenGLThread::SetDeviationColours(const std::optional<viewer::DeviationColours> &colours)
{
    {
        std::lock_guard guard(viewLock);
        deviationColours = colours;
    }
    DataChanged = true;
}

void TOpenGLThread::SetMeasuringOverlay(const MeasuringOverlay &shown)
{
    {
        std::lock_guard guard(viewLock);
        overlay = shown;
    }
    overlayChanged = true;
}

ViewMatrices TOpenGLThread::LastViewMatrices() const
{
    std::lock_guard guard(viewLock);
    return publishedMatrices;
}

std::vector<PickedPoint> TOpenGLThread::RecentPicks() const
{
    std::lock_guard guard(viewLock);
    return recentPicks;
}

PickedPoint TOpenGLThread::LastPick() const
{
    std::lock_guard guard(viewLock);
    return lastPick;
}

int TOpenGLThread::PanelWidth() const
{
    return window->PixelWidth.load();
}

int TOpenGLThread::PanelHeight() const
{
    return window->PixelHeight.load();
}

double TOpenGLThread::DevicePixelRatio() const
{
    return window->PixelRatio.load();
}

QPoint TOpenGLThread::DevicePixels(QPoint windowPosition) const
{
    const double ratio = DevicePixelRatio();
    return {static_cast<int>(std::lround(windowPosition.x() * ratio)),
            static_cast<int>(std::lround(windowPosition.y() * ratio))};
}

QImage TOpenGLThread::GrabFrame(int timeoutMs)
{
    if (!Started() || Finished())
        return {};
    captureDone.Reset();
    captureRequested = true;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        // Keep serving the render thread's hand-overs and window exposure, never user input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (captureDone.WaitFor(5)) {
            std::lock_guard guard(viewLock);
            return capturedFrame;
        }
        if (Finished())
            break;
    }
    captureRequested = false;
    return {};
}

bool TOpenGLThread::InitOpenGL()
{
    if (context != nullptr)
        return false;
    auto *created = new QOpenGLContext;
    created->setFormat(window->requestedFormat());
    if (!created->create() || !created->makeCurrent(window)) {
        delete created;
        return false;
    }
    context = created;
    return InitGlState();
}

void TOpenGLThread::DeleteOpenGL()
{
    if (context == nullptr)
        return;
    context->makeCurrent(window);
    ReleaseGlObjects();
    context->doneCurrent();
    delete context;
    context = nullptr;
}

void TOpenGLThread::Execute()
{
    // The cloud's write position is not touched here: a source may already be appending (the window
    // restarts the mapping before this thread starts).
    workers = std::make_unique<viewer::WorkerPool>(viewer::DefaultWorkerCount);
    // The context is created only once the 3D page is first shown.
    while (Paused && !Terminated() && !StopRequested)
        SleepMs(20);
    if (Terminated() || StopRequested) {
        workers.reset();
        return;
    }
    {
        std::lock_guard guard(viewLock);
        mouseXY = QPoint(0, 0);
    }
    DeleteOpenGL();
    if (!InitOpenGL()) {
        DeleteOpenGL();
        InitFailed = true;
        platform::DebugTrace("OPENGL INIT FAILED");
        platform::MessageBoxFromAnyThread("Error, OpenGL could not initialize", "Error", platform::MsgIcon::Warning,
                                          platform::ButtonOk);
        workers.reset();
        return;
    }
    DoResize(PanelWidth(), PanelHeight());

    FrameRate rate;
    bool waiting = false;
    const auto threadStart = std::chrono::steady_clock::now();
    while (!Terminated()) {
        if (StopRequested)
            break;
        if (Paused) {
            // 500 ms in short steps, so a stop request is seen at once.
            for (int i = 0; i < 25 && Paused && !StopRequested && !Terminated(); ++i)
                SleepMs(20);
            continue;
        }
        if (context == nullptr || !window->Exposed) {
            SleepMs(20);
            continue;
        }
        if (ResizeRequested.exchange(false))
            DoResize(PanelWidth(), PanelHeight());
        const auto frameStart = std::chrono::steady_clock::now();
        const double nowMs = std::chrono::duration<double, std::milli>(frameStart - threadStart).count();
        if (!RenderFrame(nowMs)) {
            // Nothing changed: the picture on screen stands, and the thread waits for the next change.
            if (!waiting) {
                if (const double fps = rate.Pause(); fps > 0)
                    Fps = fps;
            }
            waiting = true;
            ++StillChecks;
            SleepMs(IdlePollMs);
            continue;
        }
        waiting = false;
        CaptureFrameIfRequested();
        context->swapBuffers(window);
        const double spentMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
        budget.EndFrame(spentMs);
        if (StlRequested.exchange(false))
            DataChanged = true;
        ++FramesDrawn;
        // Frames of an empty or small view would otherwise follow each other as fast as the CPU goes.
        const int restMs = spentMs < MinimumFrameMs ? static_cast<int>(MinimumFrameMs - spentMs) + 1 : 1;
        if (const double fps = rate.FrameDrawn(spentMs + restMs); fps > 0)
            Fps = fps;
        SleepMs(restMs);
    }
    {
        std::lock_guard guard(viewLock);
        userGradient.clear();
    }
    DeleteOpenGL();
    workers.reset();
}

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
// A still view sleeps until woken; the time-out only bounds a wait nobody ends.
constexpr std::chrono::milliseconds IdleWait{1000};
// At most about 100 frames per second.
constexpr double MinimumFrameMs = 10.0;
} // namespace

// Runs on the UI thread and only prepares: the loop begins when the thread is started. Changes of
// the camera, the cloud and the window's exposure all wake the same queue, so a sleeping loop
// notices each of them without polling.
TOpenGLThread::TOpenGLThread(QWidget *host, viewer::ViewSettings &settings_, viewer::CloudSession &cloud)
    : CThread("render"), settings(settings_), store(cloud.Store), appender(cloud.Appender),
      view(settings_, [this] { queue.Wake(); }), glyphs(BuildGlyphOutlines(LabelFont())), decorations(settings_),
      colouring(std::max(cloud.Store.capacity(), StoreCapacity)), fullGradient(TGradientSpace::CreateGradient())
{
    // The handler is looked up at each call, so the window may set OnStopGetting after
    // construction.
    appender.OnStopGetting = [this] {
        if (OnStopGetting)
            OnStopGetting();
    };
    appender.SetChangeListener([this] { queue.Wake(); });
    window = new RenderWindow;
    window->OnResized = [this] { MakeResize(); };
    window->OnExposed = [this] { queue.Wake(); };
    container = QWidget::createWindowContainer(window, host);
    container->setMinimumSize(1, 1);
    if (host != nullptr) {
        if (host->layout() == nullptr) {
            auto *layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(container);
    }
    // Creates the native window here, since Qt wants windows made on the GUI thread; the render
    // thread later makes its context current on it.
    window->create();
}

TOpenGLThread::~TOpenGLThread()
{
    // The loop uses the window, the queue and the settings, so it has to end before anything below
    // is taken apart.
    Stop();
    // The cloud outlives this thread; its appender must not call back into it.
    appender.SetChangeListener(nullptr);
    appender.OnStopGetting = nullptr;
    delete container; // deletes the window with it
}

void TOpenGLThread::Stop()
{
    Terminate();
    // Wakes a loop that sleeps in the queue, which would otherwise notice the request only after
    // its wait of up to a second.
    queue.Wake();
    if (Started() && !Finished())
        WaitFor();
}

void TOpenGLThread::SetPaused(bool pause)
{
    paused = pause;
    queue.Wake();
}

void TOpenGLThread::RedoColours()
{
    // The flag is set by the render thread itself when it runs the queue, so it needs no lock.
    // Several requests before one frame merge into a single colour pass.
    queue.Post([this] { recolourWanted = true; });
}

void TOpenGLThread::ForgetPicks()
{
    queue.Post([this] { picking.Clear(); });
}

void TOpenGLThread::PickAtMouse()
{
    queue.Post([this] { pickWanted = true; });
}

void TOpenGLThread::DeleteLabelAtMouseDown()
{
    queue.Post([this] { labelDeletionWanted = true; });
}

void TOpenGLThread::MakeResize()
{
    queue.Post([this] { resizeWanted = true; });
}

void TOpenGLThread::PivotToCentre()
{
    queue.Post([this] { pivotWanted = true; });
}

void TOpenGLThread::SetGradient(const TProgramColors &colors)
{
    {
        std::lock_guard guard(sharedLock);
        userGradient = colors;
    }
    // Woken after the lock is released, so the render thread does not run straight into a held
    // mutex.
    queue.Wake();
}

void TOpenGLThread::SetDeviationColours(const std::optional<viewer::DeviationColours> &deviation)
{
    {
        std::lock_guard guard(sharedLock);
        deviationColours = deviation;
    }
    // Posted after the new colours are stored, so the pass it starts finds them and not the
    // previous ones.
    RedoColours();
}

void TOpenGLThread::SetMeasuringOverlay(const MeasuringOverlay &shown)
{
    {
        std::lock_guard guard(sharedLock);
        overlay = shown;
    }
    queue.Post([this] { overlayChanged = true; });
}

void TOpenGLThread::DrawMeasuringOverlay()
{
    MeasuringOverlay shown;
    {
        // Copies under the lock and draws from the copy, so a thread setting new tools does not
        // wait for the drawing.
        std::lock_guard guard(sharedLock);
        shown = overlay;
    }
    ::DrawMeasuringOverlay(shown, matrices, PanelWidth(), PanelHeight());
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

ViewPixel TOpenGLThread::DevicePixels(ViewPixel windowPosition) const
{
    // With a ratio of 1.5, window x 101 becomes 151.5 and rounds to 152.
    const double ratio = DevicePixelRatio();
    return {static_cast<int>(std::lround(windowPosition.x * ratio)),
            static_cast<int>(std::lround(windowPosition.y * ratio))};
}

QImage TOpenGLThread::GrabFrame(int timeoutMs)
{
    if (!Started() || Finished())
        return {};
    // An earlier grab may have timed out just before its frame was captured; its leftover signal
    // would otherwise pass an old picture off as the new one.
    captureDone.Reset();
    queue.Post([this] { captureWanted = true; });
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        // Keep serving window exposure and posted events, never user input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (captureDone.WaitFor(5)) {
            std::lock_guard guard(sharedLock);
            return capturedFrame;
        }
        if (Finished())
            break;
    }
    // Withdraws the request nobody waits for any more.
    queue.Post([this] { captureWanted = false; });
    return {};
}

bool TOpenGLThread::InitOpenGL()
{
    if (context != nullptr)
        return false;
    auto *created = new QOpenGLContext;
    created->setFormat(window->requestedFormat());
    // A context that cannot be created or made current is deleted here and never reaches the
    // member, so a null context keeps meaning that there is no GL.
    if (!created->create() || !created->makeCurrent(window)) {
        delete created;
        return false;
    }
    context = created;
    // When this fails the context stays set; Execute then calls DeleteOpenGL to release it.
    return InitGlState();
}

void TOpenGLThread::DeleteOpenGL()
{
    if (context == nullptr)
        return;
    // GL objects can only be deleted while their context is current, so this comes before the
    // release, and the context itself goes last.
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
    WaitForFirstRun();
    // Stopped before the view was ever shown: no context exists yet, so only the workers have to
    // go.
    if (Terminated()) {
        workers.reset();
        return;
    }
    view.SetMouse({0, 0});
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
    RunFrames();
    // Commands still queued are dropped, as no frame will follow to serve them.
    queue.Clear();
    {
        std::lock_guard guard(sharedLock);
        userGradient.clear();
    }
    // Done on this thread because the context was made current here.
    DeleteOpenGL();
    workers.reset();
}

void TOpenGLThread::WaitForFirstRun()
{
    // The context is created only once the 3D page is first shown.
    while (paused && !Terminated())
        queue.WaitFor(IdleWait);
}

void TOpenGLThread::RunFrames()
{
    FrameRate rate;
    bool waiting = false;
    const auto threadStart = std::chrono::steady_clock::now();
    while (!Terminated()) {
        // Commands run even while paused or hidden; the flags they set wait for the first frame
        // that is drawn again.
        queue.RunPosted();
        if (paused || context == nullptr || !window->Exposed) {
            queue.WaitFor(IdleWait);
            continue;
        }
        // Taken and cleared in one step, and served before the frame so that it is drawn at the
        // new size.
        if (std::exchange(resizeWanted, false))
            DoResize(PanelWidth(), PanelHeight());
        const auto frameStart = std::chrono::steady_clock::now();
        const double nowMs = std::chrono::duration<double, std::milli>(frameStart - threadStart).count();
        if (!RenderFrame(nowMs)) {
            // Nothing changed: the picture on screen stands, and the thread sleeps until the next change.
            if (!waiting) {
                // Closes the frame rate's measurement once, on the first idle pass; later passes
                // skip it until a frame is drawn.
                if (const double fps = rate.Pause(); fps > 0)
                    Fps = fps;
            }
            waiting = true;
            ++StillChecks;
            queue.WaitFor(IdleWait);
            continue;
        }
        waiting = false;
        // Comes before the swap, after which the content of the back buffer is undefined.
        CaptureFrameIfWanted();
        context->swapBuffers(window);
        // Includes the buffer swap, so the budget is told the cost of the whole frame and not of
        // the drawing alone.
        const double spentMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
        budget.EndFrame(spentMs);
        ++FramesDrawn;
        // Frames of an empty or small view would otherwise follow each other as fast as the CPU goes.
        const int restMs = spentMs < MinimumFrameMs ? static_cast<int>(MinimumFrameMs - spentMs) + 1 : 1;
        // The rest counts as part of the frame, so the rate shown is the real pace and not what
        // the drawing alone could reach.
        if (const double fps = rate.FrameDrawn(spentMs + restMs); fps > 0)
            Fps = fps;
        SleepMs(restMs);
    }
}

#pragma once
#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"
#include "viewer/CloudSession.h"
#include "viewer/ColorJobs.h"
#include "viewer/Gradient.h"
#include "viewer/ProfileAppender.h"
#include "viewer/ReferencePlane.h"
#include "viewer/VectorOperations.h"
#include "viewer/render/CloudColouring.h"
#include "viewer/render/FirstLook.h"
#include "viewer/render/GlyphOutlines.h"
#include "viewer/render/MeasuringOverlay.h"
#include "viewer/render/PickingOverlay.h"
#include "viewer/render/PointBudget.h"
#include "viewer/render/RenderQueue.h"
#include "viewer/render/SceneDecorations.h"
#include "viewer/render/ScenePicture.h"
#include "viewer/render/ViewState.h"

class CData3D;
class QOpenGLContext;
class RenderWindow;
class OutlineFont;
class PointBuffer;
namespace viewer
{
struct ViewSettings;
class WorkerPool;
} // namespace viewer

// The render thread of the 3D view: owns the GL context on the 3D panel and draws. It sleeps until
// something changes (the view, the cloud, a posted command), takes its work from one queue and draws
// a frame; whole-cloud colour passes run on its workers. While the picture changes a frame draws at
// most the point budget, spread over the whole cloud; once still, frames add the rest until the whole
// cloud shows. The tools and labels are overlays it draws over the picture.
// Owner: the UI thread creates, starts, pauses and deletes it. Any thread may post commands and set
// the view, the colours and the tools; the GL objects, matrices and labels are the render thread's.
class TOpenGLThread : public platform::CThread
{
public:
    // host: the 3D panel (PnlOpenGLTime); the GL window is placed into it filling it. cloud: the cloud
    // the sources build; the thread draws its store and takes its appender's changes.
    TOpenGLThread(QWidget *host, viewer::ViewSettings &settings, viewer::CloudSession &cloud);
    ~TOpenGLThread() override;

    // Asks the thread to stop and waits for it (also while paused); safe to call twice.
    void Stop();
    // A paused thread draws nothing; the GL context is made when it first runs.
    void SetPaused(bool paused);
    bool Paused() const { return paused.load(); }

    // The camera and navigation; any thread.
    ViewState &View() { return view; }

    // Commands, run on the render thread before its next frame (any thread).
    // Colours and buffer are made anew from the store (new colour settings, a scan or file replaced it).
    void RedoColours();
    // The labels point at records of the old content: they go (a file replaced the store).
    void ForgetPicks();
    // Picks the record under the mouse position (a double-click).
    void PickAtMouse();
    // "Delete picked point" for the label under the last mouse-down position.
    void DeleteLabelAtMouseDown();
    // "Pivot to center of 3D object".
    void PivotToCentre();
    // The panel's size changed (the window also asks by itself on a resize event).
    void MakeResize();
    // Looks for a change now (whoever changed what the loop reads itself); a still view counts a
    // StillCheck for it.
    void Wake() { queue.Wake(); }

    void SetGradient(const TProgramColors &colors);
    // Measuring tools (any thread). While deviation colours are set they replace the colour modes
    // for every point, old and new.
    void SetDeviationColours(const std::optional<viewer::DeviationColours> &deviation);
    void SetMeasuringOverlay(const MeasuringOverlay &overlay);

    // The window of the GL context (inside the host panel); mouse and wheel events arrive there.
    RenderWindow *Window() const { return window; }
    QWidget *Container() const { return container; }
    // Copies the next drawn frame (UI thread); an empty image when no frame comes within timeoutMs.
    QImage GrabFrame(int timeoutMs = 5000);

    // The picks (any thread): the last three picked points, oldest first; the last; the labels shown.
    std::vector<PickedPoint> RecentPicks() const { return picking.RecentPicks(); }
    PickedPoint LastPick() const { return picking.LastPick(); }
    int PickedLabelCount() const { return picking.LabelCount(); }

    // Set before Start: frame each new cloud when its first data arrives (see FirstLook), off for a
    // fixed camera; draw from the store's memory where the renderer reads ordinary memory.
    std::atomic<bool> FrameNewClouds{true};
    std::atomic<bool> DrawInPlace{true};
    // What the loop reports. DrawingInPlace: the last upload left the buffer in the store's memory.
    std::atomic<bool> DrawingInPlace{false};
    // GL could not start; the thread has ended without rendering.
    std::atomic<bool> InitFailed{false};
    std::atomic<double> Fps{0.0};
    std::atomic<long long> FramesDrawn{0};
    // Times the loop woke and found its picture complete and current. Two more than before a change
    // (with Wake in between): the change is on screen.
    std::atomic<long long> StillChecks{0};
    // Point budget state of the last frame: the whole cloud is on screen, and the points it drew.
    std::atomic<bool> FullDetailDrawn{false};
    std::atomic<long long> PointsInLastFrame{0};

    // The window's stop button when the cloud is full (run on the UI thread, not waited for), and the
    // window's answer to a loaded file (the file requests call it on the UI thread).
    std::function<void()> OnStopGetting;
    std::function<void()> OnAfterLoad;

protected:
    void Execute() override;

private:
    bool InitOpenGL();
    bool InitGlState();
    void ReleaseGlObjects();
    void DeleteOpenGL();
    void WaitForFirstRun();
    void RunFrames();
    // Draws a frame when anything changed since the last one (or the picture is still refining);
    // false when nothing needed drawing.
    bool RenderFrame(double nowMs);
    // Whether anything that changes the picture (view, panel, labels, surface) changed since the
    // last frame.
    bool SceneChanged(bool surface);
    void DoResize(int width, int height);
    void DrawObjects();
    void Draw3DPointCloudUsingVertexArrays(int count);
    // Returns whether records or colours changed.
    bool UploadChanges();
    // Colours records [first, end) of points (read under a ReadGuard) into the colour array; returns
    // the first record it coloured.
    int RecolourRange(const PointRecord *points, int first, int end);
    void ZoomTowardMouse();
    void ApplyCameraTransform();
    void PublishView();
    void CentrePivotOnCloud();
    void FrameNewCloud();
    void CaptureFrameIfWanted();
    void DrawMeasuringOverlay();
    int PanelWidth() const;
    int PanelHeight() const;
    // A mouse position (window coordinates) in the panel's device pixels.
    ViewPixel DevicePixels(ViewPixel windowPosition) const;
    double DevicePixelRatio() const;

    viewer::ViewSettings &settings;
    CData3D &store;
    viewer::ProfileAppender &appender;
    RenderQueue queue;
    ViewState view;
    RenderWindow *window = nullptr;
    QWidget *container = nullptr;
    GlyphOutlines glyphs;
    std::atomic<bool> paused{true};

    // Render-thread state.
    QOpenGLContext *context = nullptr;
    std::unique_ptr<OutlineFont> font;
    std::unique_ptr<PointBuffer> buffer;
    std::unique_ptr<viewer::WorkerPool> workers;
    ViewMatrices matrices;
    TVectorOperations vectors;
    SceneDecorations decorations;
    PickingOverlay picking;
    int uploadedCount = 0;
    // The content generation of the store the upload took (an in-place draw of other content waits).
    unsigned uploadedGeneration = 0;
    // The colour of every record; only the render thread's colour pass writes it.
    CloudColouring colouring;
    double lastScaleX = 0;
    bool lastScaleKnown = false;
    // Which points of the cloud each frame draws (PointBudget setting, refinement once still).
    PointBudget budget;
    // This frame draws into the kept picture of the previous frames (only the new chunks).
    bool drawOnTopOfLastFrame = false;
    ScenePicture scenePicture;
    // What the last frame showed: the view's revision, the panel, labels, surface and picture settings.
    unsigned long long drawnRevision = ~0ull;
    std::array<double, 16> drawnScene{};
    viewnav::FirstLook firstLook;
    // Set by the commands, taken by the next frame.
    bool recolourWanted = false;
    bool resizeWanted = false;
    bool pivotWanted = false;
    bool captureWanted = false;
    bool pickWanted = false;
    bool labelDeletionWanted = false;
    bool overlayChanged = false;

    // Set by other threads.
    mutable std::mutex sharedLock;
    TProgramColors userGradient;
    TProgramColors fullGradient;
    std::optional<viewer::DeviationColours> deviationColours;
    MeasuringOverlay overlay;

    // Frame capture hand-over.
    QImage capturedFrame;
    platform::AutoResetEvent captureDone;
};

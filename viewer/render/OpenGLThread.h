#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"
#include "viewer/CloudSession.h"
#include "viewer/ColorJobs.h"
#include "viewer/Gradient.h"
#include "viewer/PointColours.h"
#include "viewer/ProfileAppender.h"
#include "viewer/ReferencePlane.h"
#include "viewer/VectorOperations.h"
#include "viewer/render/FirstLook.h"
#include "viewer/render/GlyphOutlines.h"
#include "viewer/render/MeasuringOverlay.h"
#include "viewer/render/NavigationMath.h"
#include "viewer/render/PickingLabels.h"
#include "viewer/render/PointBudget.h"

class CData3D;
class QOpenGLContext;
class RenderWindow;
namespace viewer
{
struct ViewSettings;
}
class OutlineFont;
class PointBuffer;
namespace viewer
{
class WorkerPool;
}

struct TRotationPair {
    double x = 0, y = 0;
};
struct TScaleTriple {
    double x = 0, y = 0, z = 0;
};

// The render thread of the 3D view: owns the GL context on the 3D panel, draws the frames and runs
// whole-cloud passes on its 30 workers. While the picture changes a frame draws at most the point
// budget, spread over the whole cloud; once still, frames add the rest until the whole cloud shows.
// Owner: the UI thread creates, starts, pauses and deletes it. Any thread may call the Set*
// operations and Delete3DObject, and set the request flags; everything else
// (GL objects, matrices, picking labels) belongs to the render thread.
class TOpenGLThread : public platform::CThread
{
public:
    // host: the 3D panel (PnlOpenGLTime); the GL window is placed into it filling it. cloud: the cloud
    // the sources build; the thread draws its store and takes its appender's changes.
    TOpenGLThread(QWidget *host, viewer::ViewSettings &settings, viewer::CloudSession &cloud);
    ~TOpenGLThread() override;

    // Asks the thread to stop and waits for it (also while paused); safe to call twice.
    void Stop();

    void Delete3DObject();
    void SetbTYPE_OF_DRAWING(int type) { appender.SetTypeOfDrawing(type); }
    viewer::ProfileAppender &Appender() { return appender; }

    void MakeResize() { ResizeRequested = true; }
    void SetBeginSave(const std::string &fileName);
    void SetBeginLoad(const std::string &fileName);
    std::string SaveFileName() const;
    std::string LoadFileName() const;

    // View values (Part of the navigation); any thread.
    void SetRotation(double x, double y);
    TRotationPair GetCurrentRotation() const;
    void SetTranslation(double x, double y, double z);
    void SetScale(double x, double y, double z);
    TScaleTriple GetCurrentScale() const;
    void SetMouseCoordinates(QPoint p);
    QPoint MouseCoordinates() const;
    void SetMouseDownCoordinates(QPoint p);
    viewnav::Vec3d GetPivot() const;
    // "Reset pivot" (UI thread): returns the pivot offset to the extra translation.
    bool ResetPivot();

    void SetGradient(const TProgramColors &colors);
    double GetHeightRange() const { return appender.HeightRange.load(); }
    void SetHeightRange(double range) { appender.SetHeightRange(range); }

    // The window of the GL context (inside the host panel); mouse and wheel events arrive there.
    RenderWindow *Window() const { return window; }
    QWidget *Container() const { return container; }

    // Copies the next drawn frame (UI thread); an empty image when no frame comes within timeoutMs.
    QImage GrabFrame(int timeoutMs = 5000);

    // Requests and flags, read by the render thread at its next frame.
    std::atomic<bool> Paused{true};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> DataChanged{false};
    std::atomic<bool> ResizeRequested{false};
    std::atomic<bool> PivotToCentreRequested{false};
    // Frame each new cloud when its first data arrives (see FirstLook); off for a fixed camera.
    std::atomic<bool> FrameNewClouds{true};
    // Draw from the store's memory where the renderer reads ordinary memory (set before Start);
    // DrawingInPlace tells whether the last upload left the buffer in the store's memory.
    std::atomic<bool> DrawInPlace{true};
    std::atomic<bool> DrawingInPlace{false};
    std::atomic<bool> SaveRequested{false};
    std::atomic<bool> LoadRequested{false};
    std::atomic<bool> SaveInScannerCoordinates{false};
    std::atomic<bool> SaveSurfaceRequested{false};
    std::atomic<bool> LoadSurfaceRequested{false};
    std::atomic<bool> StlRequested{false};
    std::atomic<bool> ExportRequested{false};
    std::atomic<bool> ImportRequested{false};
    std::atomic<bool> PickRequested{false};
    std::atomic<bool> DeletePickRequested{false};
    // Set by the file hand-over when a loaded file replaced the store; the picking labels then go.
    std::atomic<bool> StoreReplaced{false};
    std::atomic<double> Fps{0.0};
    std::atomic<double> ZoomStep{0.0};
    std::atomic<double> ViewDistance{0.0};
    std::atomic<double> ViewFacing{0.0};
    std::atomic<double> AutoRotationAngle{0.0};
    std::atomic<bool> AutoRotationBackwards{false};
    // Set when GL could not start; the thread has ended without rendering.
    std::atomic<bool> InitFailed{false};
    std::atomic<long long> FramesDrawn{0};
    // Times the thread looked for a change and found its picture complete and current (a still view
    // draws no frames). Two more than before a change: the change is on screen.
    std::atomic<long long> StillChecks{0};
    // Point budget state of the last frame: the whole cloud is on screen, and the points it drew.
    std::atomic<bool> FullDetailDrawn{false};
    std::atomic<long long> PointsInLastFrame{0};

    // Run on the UI thread (the render thread waits): the window's stop button, and the file
    // hand-overs of the frame's first step (point cloud, surface, STL).
    std::function<void()> OnStopGetting;
    std::function<void()> OnAfterLoad;
    std::function<void(TOpenGLThread &)> OnFileRequests;

    // Measuring tools (any thread). While deviation colours are set they replace the colour modes
    // for every point, old and new.
    void SetDeviationColours(const std::optional<viewer::DeviationColours> &colours);
    void SetMeasuringOverlay(const MeasuringOverlay &overlay);
    // The matrices of the last frame drawn (for turning window positions into the store's space).
    ViewMatrices LastViewMatrices() const;
    // The last three picked points, oldest first (fewer before three picks).
    std::vector<PickedPoint> RecentPicks() const;

    // Number of picking labels shown (any thread).
    int PickedLabelCount() const { return pickedLabelCount.load(); }
    PickedPoint LastPick() const;

protected:
    void Execute() override;

private:
    bool InitOpenGL();
    bool InitGlState();
    void ReleaseGlObjects();
    void DeleteOpenGL();
    // Draws a frame when anything changed since the last one (or the picture is still refining);
    // false when nothing needed drawing.
    bool RenderFrame(double nowMs);
    // Whether anything that changes the picture (camera, panel, point size, labels...) changed
    // since the last frame.
    bool SceneChanged(bool surface);
    // Binds the off-screen picture that keeps the points of earlier frames while the cloud is
    // refined; false when it cannot be made (then every frame is drawn whole).
    bool BindScenePicture();
    void ShowScenePicture();
    void ReleaseScenePicture();
    void DoResize(int width, int height);
    void DrawObjects();
    void Draw3DPointCloudUsingVertexArrays(int count);
    // Returns whether records or colours changed.
    bool UploadChanges();
    // Colours records [first, end) of points (read under a ReadGuard) into the colour array.
    void RecolourRange(const PointRecord *points, int first, int end);
    void ZoomTowardMouse();
    void DrawAxisTriad();
    void drawAxes(double size);
    void ArrowZylinder(double x0, double y0, double z0, double x1, double y1, double z1, double radius,
                       const char *label);
    void glPrint(const char *format, ...);
    void DrawCube(double a, double b, double c, const float colour[3]);
    void ApplyCameraTransform();
    void ApplyYaw(double rotationX, double autoAngle);
    void SaveMatrices();
    void UpdateViewDistanceAndFacing();
    void PivotToCentre();
    void FrameNewCloud();
    // The operator's part of the camera; call with viewLock held.
    viewnav::CameraPose PoseLocked() const;
    void DrawBackground();
    void point_picking(int count);
    void DrawPickingLabels();
    void AddPointPickingWindow();
    void DeleteAllPointPickingWindows();
    void CaptureFrameIfRequested();
    void HandleFileRequests();
    void DrawMeasuringOverlay();
    int PanelWidth() const;
    int PanelHeight() const;
    // A mouse position (window coordinates) in the panel's device pixels.
    QPoint DevicePixels(QPoint windowPosition) const;
    double DevicePixelRatio() const;

    viewer::ViewSettings &settings;
    CData3D &store;
    viewer::ProfileAppender &appender;
    RenderWindow *window = nullptr;
    QWidget *container = nullptr;
    GlyphOutlines glyphs;

    // Render-thread state.
    QOpenGLContext *context = nullptr;
    std::unique_ptr<OutlineFont> font;
    std::unique_ptr<PointBuffer> buffer;
    std::unique_ptr<viewer::WorkerPool> workers;
    ViewMatrices matrices;
    TVectorOperations vectors;
    int uploadedCount = 0;
    // The content generation of the store the upload took (an in-place draw of other content waits).
    unsigned uploadedGeneration = 0;
    // The colour of every record; only the render thread's colour pass writes it.
    viewer::PointColours colours;
    viewer::ColorRange currentRange;
    bool autoscaleKnown = false;
    double autoscaleMin = 0, autoscaleMax = 0;
    double lastScaleX = 0;
    bool lastScaleKnown = false;
    std::vector<PickingLabel> labels;
    // Which points of the cloud each frame draws (PointBudget setting, refinement once still).
    PointBudget budget;
    // This frame draws into the kept picture of the previous frames (only the new chunks).
    bool drawOnTopOfLastFrame = false;
    // The off-screen picture (colour and depth) the frames draw into; shown by a blit.
    unsigned sceneFramebuffer = 0, sceneColour = 0, sceneDepth = 0;
    int sceneWidth = 0, sceneHeight = 0;
    bool scenePictureFailed = false;
    std::array<double, 25> lastSceneState{};
    viewnav::FirstLook firstLook;
    std::atomic<int> pickedLabelCount{0};

    // View values set by other threads.
    mutable std::mutex viewLock;
    TRotationPair rotation;
    TScaleTriple scale;
    viewnav::Vec3d translation;
    viewnav::Vec3d pivot;
    QPoint mouseXY, mouseDownXY;
    TProgramColors userGradient;
    TProgramColors fullGradient;
    bool gradientChanged = false;
    std::string saveFileName, loadFileName;
    PickedPoint lastPick;
    std::vector<PickedPoint> recentPicks;
    std::optional<viewer::DeviationColours> deviationColours;
    MeasuringOverlay overlay;
    std::atomic<bool> overlayChanged{false};
    // The matrices of the last frame, for other threads.
    ViewMatrices publishedMatrices;

    // Frame capture hand-over.
    std::atomic<bool> captureRequested{false};
    QImage capturedFrame;
    platform::AutoResetEvent captureDone;
};

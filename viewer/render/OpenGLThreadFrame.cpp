// One frame of the render thread: scene, cloud upload and colours, decorations, overlays.
#include <GL/glew.h>
#include <GL/glu.h>

#include "viewer/render/OpenGLThread.h"

#include "platform/Tick.h"
#include "viewer/ColorJobs.h"
#include "viewer/Data3D.h"
#include "viewer/ViewSettings.h"
#include "viewer/WorkerPool.h"
#include "viewer/render/OutlineFont.h"
#include "viewer/render/PointBuffer.h"
#include "viewer/render/RenderWindow.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr double FarPlane = 30000.0;

CVector3 Normalised(const CVector3 &v)
{
    return v.Normalized();
}
} // namespace

bool TOpenGLThread::InitGlState()
{
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK || glGenBuffers == nullptr)
        return false;
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    font = std::make_unique<OutlineFont>();
    if (!font->Build(glyphs))
        return false;
    decorations.SetFont(font.get());
    buffer = std::make_unique<PointBuffer>();
    buffer->SetInPlace(DrawInPlace && PointBuffer::RendererDrawsInPlace());
    uploadedCount = 0;
    colouring.Forget();
    // A new buffer: everything must be coloured and uploaded.
    recolourWanted = true;
    return true;
}

void TOpenGLThread::ReleaseGlObjects()
{
    decorations.SetFont(nullptr);
    scenePicture.Release();
    buffer.reset();
    font.reset();
}

void TOpenGLThread::DoResize(int width, int height)
{
    if (height == 0)
        height = 1;
    if (width == 0)
        width = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<float>(width) / static_cast<float>(height), 1.0, FarPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

bool TOpenGLThread::RenderFrame(double nowMs)
{
    const bool uploaded = UploadChanges();
    int count;
    bool surface;
    {
        std::lock_guard guard(store.Lock());
        count = std::min(store.get_amount_of_points(), uploadedCount);
        surface = store.surface_enabled && store.surface_generated;
    }
    const bool pictureChanged = SceneChanged(surface) || uploaded;
    // The tools are drawn over the finished picture: they need a frame, not a new picture.
    const bool toolsMoved = std::exchange(overlayChanged, false);
    const bool redraw = window->NeedsRedraw.exchange(false);
    const bool wanted = pickWanted || labelDeletionWanted || pivotWanted || captureWanted || settings.AutoRotation;
    if (!pictureChanged && !redraw && !wanted && !toolsMoved && !budget.Refining())
        return false;
    // A surface is drawn whole in every frame it needs; only point clouds are budgeted.
    budget.BeginFrame(surface ? 0 : count, settings.DrawingStep, pictureChanged, nowMs, settings.PointBudget);
    drawOnTopOfLastFrame = scenePicture.Bind(PanelWidth(), PanelHeight()) && !budget.Restart() && !surface;
    if (!drawOnTopOfLastFrame)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawObjects();
    scenePicture.Show();
    DrawMeasuringOverlay();
    glFlush();
    FullDetailDrawn = budget.FullDetail();
    return true;
}

bool TOpenGLThread::SceneChanged(bool surface)
{
    // The view's revision counts every change of the camera; the settings are read whole, since the
    // forms write them directly (and wake the loop).
    const unsigned long long revision = view.Revision();
    const std::array<double, 16> scene = {static_cast<double>(PanelWidth()),
                                          static_cast<double>(PanelHeight()),
                                          static_cast<double>(picking.LabelCount()),
                                          static_cast<double>(surface),
                                          settings.AdditionalX,
                                          settings.AdditionalY,
                                          settings.AdditionalZ,
                                          static_cast<double>(settings.PointSize),
                                          static_cast<double>(settings.GridRotation) + 2.0 * settings.AutoRotAxis,
                                          static_cast<double>(settings.UseIntensityAsColor),
                                          static_cast<double>(settings.AutoscaleColor),
                                          static_cast<double>(settings.PointPicking),
                                          static_cast<double>(settings.DrawAxisInOpenGL),
                                          static_cast<double>(settings.ScrollBoxStartGradient3D),
                                          static_cast<double>(settings.ScrollBoxEndGradient3D),
                                          static_cast<double>(settings.DrawingStep)};
    const bool differs = revision != drawnRevision || scene != drawnScene;
    drawnRevision = revision;
    drawnScene = scene;
    return differs;
}

void TOpenGLThread::CaptureFrameIfWanted()
{
    if (!std::exchange(captureWanted, false))
        return;
    const int w = PanelWidth(), h = PanelHeight();
    QImage image(w, h, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    {
        std::lock_guard guard(sharedLock);
        capturedFrame = image.mirrored(false, true);
    }
    captureDone.Set();
}

void TOpenGLThread::DrawObjects()
{
    int count;
    {
        std::lock_guard guard(store.Lock());
        count = store.get_amount_of_points();
    }
    if (count == 0 && !picking.Empty())
        picking.Clear();

    // A frame drawn over the kept picture adds points only: the triad, grid and background are
    // in the picture (colour and depth) already.
    const bool wholePicture = !drawOnTopOfLastFrame;
    glPushMatrix();
    ZoomTowardMouse();
    if (wholePicture)
        decorations.DrawAxisTriad(view.Rotation(), view.AutoRotationAngle(), PanelHeight());
    ApplyCameraTransform();

    glEnable(GL_DEPTH_TEST);
    const GLfloat specular[] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    const GLfloat lightPosition[] = {0, 1000, 0, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    // The cloud, grid and background show their own colours; only the axis triad is lit.
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (settings.GridRotation && wholePicture)
        decorations.DrawGrid();
    PublishView();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    if (std::exchange(pivotWanted, false))
        CentrePivotOnCloud();
    FrameNewCloud();

    {
        std::lock_guard guard(store.Lock());
        count = buffer->Holds(store.points) ? std::min(store.get_amount_of_points(), uploadedCount) : 0;
    }
    if (!settings.PointPicking && !picking.Empty())
        picking.Clear();
    const bool pick = std::exchange(pickWanted, false) && settings.PointPicking;
    const bool deleteLabel = std::exchange(labelDeletionWanted, false);
    if (count > 0) {
        glPointSize(static_cast<float>(std::max(settings.PointSize, 1)));
        Draw3DPointCloudUsingVertexArrays(count);
        if (pick)
            picking.Pick(store, count, DevicePixels(view.Mouse()), matrices, PanelHeight(), DevicePixelRatio(),
                         *workers);
        const ViewPixel deleteAt = DevicePixels(view.MouseDown());
        picking.Draw(matrices, PanelHeight(), deleteLabel ? &deleteAt : nullptr);
    }

    if (wholePicture)
        decorations.DrawBackground(matrices, PanelWidth(), PanelHeight());
    if (!picking.Empty())
        picking.RemoveDeleted();
    if (settings.AutoRotation)
        view.AdvanceAutoRotation(settings.AutoRotationSpeed);
    glPopMatrix();
    glPopMatrix();
}

void TOpenGLThread::Draw3DPointCloudUsingVertexArrays(int count)
{
    if (!buffer || !buffer->Created())
        return;
    bool surface;
    // The driver reads the store's memory during an in-place draw: writers of those records wait for it.
    std::optional<CData3D::ReadGuard> read;
    {
        std::lock_guard guard(store.Lock());
        surface = store.surface_enabled && store.surface_generated;
        if (buffer->InPlace())
            read.emplace(store, std::adopt_lock);
    }
    // Records changed since the upload (new content, a restart) are drawn once coloured and uploaded.
    if (read && (!buffer->Holds(read->Points()) || read->Count() < uploadedCount ||
                 read->ContentGeneration() != uploadedGeneration))
        return;
    if (surface) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        buffer->DrawQuads(static_cast<size_t>(count));
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        return;
    }
    // The frame draws what the budget chose: only the new parts over the kept picture of the
    // earlier frames, or everything drawn since the last change when the picture starts empty.
    const PointBudget::DrawList &list = drawOnTopOfLastFrame ? budget.NewParts() : budget.DrawnParts();
    const auto step = static_cast<size_t>(std::max(settings.DrawingStep, 1));
    buffer->DrawSample(list.SampleStride, list.SamplePoints, step);
    buffer->DrawRanges(list.First.data(), list.Count.data(), list.First.size(), step);
    PointsInLastFrame = list.Points;
}

bool TOpenGLThread::UploadChanges()
{
    // Another height range (a new measuring range) changes the fixed colours of every point, not only new ones.
    const bool mappingChanged = appender.HeightRangeChanged.exchange(false) | std::exchange(recolourWanted, false);
    const bool appended = appender.DataChanged.exchange(false);
    // Only a buffer in the store's memory can outlive the records it shows.
    if (!mappingChanged && !appended && !buffer->InPlace())
        return false;
    std::unique_lock guard(store.Lock());
    // A buffer that is the memory of records the store has given up must not be drawn again.
    const bool replaced = !buffer->Holds(store.points);
    if (!mappingChanged && !appended && !replaced)
        return false;
    const viewer::ProfileAppender::Changes changes = appender.TakeChanges();
    const int count = std::min(store.get_amount_of_points(), colouring.Capacity());
    if (store.points == nullptr || count <= 0) {
        if (replaced)
            buffer->Release();
        uploadedCount = 0;
        return true;
    }
    const bool whole = mappingChanged || replaced || changes.Reset || count < uploadedCount || !buffer->Created();
    int first = whole ? 0 : std::min(changes.Any ? changes.First : uploadedCount, uploadedCount);
    if (!whole && !changes.Any && count == uploadedCount)
        return false;
    first = std::clamp(first, 0, count);
    const auto limit = static_cast<size_t>(std::min(std::max(store.capacity(), count), colouring.Capacity()));
    // The colour pass and the copy read the records without the lock: appends go on meanwhile.
    const CData3D::ReadGuard read(store, std::adopt_lock);
    guard.unlock();
    // A pass that had to colour from the first record uploads from there too (a copy in GL memory).
    first = RecolourRange(read.Points(), first, count);
    buffer->Upload(read.Points(), colouring.Colours(), static_cast<size_t>(first), static_cast<size_t>(count), limit);
    DrawingInPlace = buffer->InPlace();
    uploadedCount = count;
    uploadedGeneration = read.ContentGeneration();
    return true;
}

int TOpenGLThread::RecolourRange(const PointRecord *points, int first, int end)
{
    std::optional<viewer::DeviationColours> deviation;
    TProgramColors user;
    {
        std::lock_guard guard(sharedLock);
        deviation = deviationColours;
        user = userGradient;
    }
    const CloudColouring::Scheme scheme{{settings.UseIntensityAsColor, settings.AutoscaleColor},
                                        appender.HeightRange.load(),
                                        fullGradient,
                                        user,
                                        deviation};
    return colouring.Recolour(points, first, end, scheme, *workers);
}

void TOpenGLThread::ZoomTowardMouse()
{
    const ViewPixel mouse = DevicePixels(view.Mouse());
    const double scaleX = view.Scale().x;
    if (mouse.x == 0 && mouse.y == 0)
        return;
    if (!lastScaleKnown) {
        lastScaleKnown = true;
        lastScaleX = scaleX;
    }
    if (scaleX == lastScaleX)
        return;
    const double step = std::max(view.ZoomStep(), 0.01);
    const double s = lastScaleX > scaleX ? step : -step;
    lastScaleX = scaleX;
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(mouse.x, mouse.y, nearPoint, farPoint, PanelHeight(), CurrentGlMatrices());
    const CVector3 dir = Normalised(farPoint - nearPoint);
    view.AddToExtraTranslation(dir.x * s, dir.y * s, dir.z * s);
}

void TOpenGLThread::ApplyCameraTransform()
{
    const viewnav::Vec3d t = view.Translation(), p = view.Pivot();
    const TRotationPair rot = view.Rotation();
    glTranslated(t.x + settings.AdditionalX, t.y + settings.AdditionalY, t.z + settings.AdditionalZ);
    glPushMatrix();
    glTranslatef(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    glRotated(-rot.y, 1, 0, 0);
    ApplyYaw(settings.AutoRotAxis, rot.x, view.AutoRotationAngle());
    glTranslatef(static_cast<float>(-p.x), static_cast<float>(-p.y), static_cast<float>(-p.z));
}

void TOpenGLThread::PublishView()
{
    matrices = CurrentGlMatrices();
    // How far the scene's point at the panel's centre lies, and how squarely the view faces it:
    // the wheel zoom and the pan speed follow them.
    const int w = PanelWidth(), h = PanelHeight();
    double cx = 0, cy = 0, cz = 0;
    TVectorOperations::UnProject(w / 2, h / 2, 0, matrices, cx, cy, cz);
    const CVector3 centre(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz));
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(w / 2, h / 2, nearPoint, farPoint, h, matrices);
    const CVector3 v = Normalised(farPoint - nearPoint);
    const CVector3 u = Normalised(centre * -1.0f);
    view.Publish(matrices, centre.Length(), v.Dot(u));
}

void TOpenGLThread::CentrePivotOnCloud()
{
    viewnav::Vec3d centre;
    {
        const CData3D::ReadGuard read(store);
        if (read.Points() == nullptr)
            return;
        centre = viewnav::CloudCentre(read.Points(), read.Count(), settings.DrawingStep);
    }
    view.PivotTo(centre, viewnav::PivotDistance);
}

void TOpenGLThread::FrameNewCloud()
{
    if (!FrameNewClouds)
        return;
    const viewnav::CameraPose pose = view.Pose();
    {
        const CData3D::ReadGuard read(store);
        if (!firstLook.Step(read.Points(), read.Count(), read.ContentGeneration(), pose))
            return;
    }
    const viewnav::CloudSphere &target = firstLook.Target();
    const double aspect = static_cast<double>(std::max(PanelWidth(), 1)) / std::max(PanelHeight(), 1);
    // A cloud longer than the view's depth range is framed from where its far end stays in view.
    const double distance =
        std::min(viewnav::FramingDistance(target.Radius, aspect), std::max(FarPlane * 0.9 - target.Radius, 1000.0));
    // An operator's move since the pose was read wins; the next step sees it.
    if (const std::optional<viewnav::CameraPose> framed = view.PivotTo(target.Centre, distance, &pose))
        firstLook.Framed(*framed);
}

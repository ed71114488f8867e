// One frame of the render thread: scene, cloud upload and colours, axes, text, background, picking.
#include <GL/glew.h>
#include <GL/glu.h>

#include "viewer/render/OpenGLThread.h"

#include "platform/Tick.h"
#include "viewer/ColorJobs.h"
#include "viewer/Data3D.h"
#include "viewer/NearestPoint.h"
#include "viewer/ViewSettings.h"
#include "viewer/WorkerPool.h"
#include "viewer/render/OutlineFont.h"
#include "viewer/render/PointBuffer.h"
#include "viewer/render/RenderWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{
constexpr double FarPlane = 30000.0;
constexpr double BackgroundDistance = 20000.0 / 0.70710678118654752; // 20000 / cos 45 degrees
constexpr int TriadPixel = 120;
// Below this many new records the colours are computed on the render thread itself.
constexpr int ParallelColourThreshold = 200000;

ViewMatrices CurrentMatrices()
{
    ViewMatrices m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.Modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, m.Projection);
    glGetIntegerv(GL_VIEWPORT, m.Viewport);
    return m;
}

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
    buffer = std::make_unique<PointBuffer>();
    buffer->SetInPlace(DrawInPlace && PointBuffer::RendererDrawsInPlace());
    uploadedCount = 0;
    autoscaleKnown = false;
    // A new buffer: everything must be coloured and uploaded.
    DataChanged = true;
    return true;
}

void TOpenGLThread::ReleaseGlObjects()
{
    ReleaseScenePicture();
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
    HandleFileRequests();
    const bool uploaded = UploadChanges();
    int count;
    bool surface;
    {
        std::lock_guard guard(store.Lock());
        count = std::min(store.get_amount_of_points(), uploadedCount);
        surface = store.surface_enabled && store.surface_generated;
    }
    const bool changed = SceneChanged(surface) || uploaded;
    // The tools are drawn over the finished picture: they need a frame, not a new picture.
    const bool toolsMoved = overlayChanged.exchange(false);
    const bool redraw = window->NeedsRedraw.exchange(false);
    const bool requested =
        PickRequested || DeletePickRequested || PivotToCentreRequested || captureRequested || settings.AutoRotation;
    if (!changed && !redraw && !requested && !toolsMoved && !budget.Refining())
        return false;
    // A surface is drawn whole in every frame it needs; only point clouds are budgeted.
    budget.BeginFrame(surface ? 0 : count, settings.DrawingStep, changed, nowMs, settings.PointBudget);
    drawOnTopOfLastFrame = BindScenePicture() && !budget.Restart() && !surface;
    if (!drawOnTopOfLastFrame)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawObjects();
    ShowScenePicture();
    DrawMeasuringOverlay();
    glFlush();
    FullDetailDrawn = budget.FullDetail();
    return true;
}

bool TOpenGLThread::SceneChanged(bool surface)
{
    std::array<double, 25> state;
    {
        std::lock_guard guard(viewLock);
        state = {translation.x,
                 translation.y,
                 translation.z,
                 rotation.x,
                 rotation.y,
                 scale.x,
                 settings.AdditionalX,
                 settings.AdditionalY,
                 settings.AdditionalZ,
                 AutoRotationAngle.load(),
                 pivot.x,
                 pivot.z,
                 static_cast<double>(PanelWidth()),
                 static_cast<double>(PanelHeight()),
                 static_cast<double>(settings.PointSize),
                 static_cast<double>(settings.GridRotation) + 2.0 * settings.AutoRotAxis,
                 static_cast<double>(labels.size()),
                 static_cast<double>(surface),
                 pivot.y,
                 static_cast<double>(settings.UseIntensityAsColor),
                 static_cast<double>(settings.AutoscaleColor),
                 static_cast<double>(settings.PointPicking),
                 static_cast<double>(settings.DrawAxisInOpenGL),
                 static_cast<double>(settings.ScrollBoxStartGradient3D),
                 static_cast<double>(settings.ScrollBoxEndGradient3D)};
    }
    const bool changed = state != lastSceneState;
    lastSceneState = state;
    return changed;
}

bool TOpenGLThread::BindScenePicture()
{
    const int w = std::max(PanelWidth(), 1), h = std::max(PanelHeight(), 1);
    if (scenePictureFailed || glGenFramebuffers == nullptr || glBlitFramebuffer == nullptr)
        return false;
    if (sceneFramebuffer == 0 || w != sceneWidth || h != sceneHeight) {
        ReleaseScenePicture();
        glGenFramebuffers(1, &sceneFramebuffer);
        glGenRenderbuffers(1, &sceneColour);
        glGenRenderbuffers(1, &sceneDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            ReleaseScenePicture();
            scenePictureFailed = true;
            return false;
        }
        sceneWidth = w;
        sceneHeight = h;
        // A new picture holds nothing yet: this frame draws it whole.
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFramebuffer);
    return true;
}

void TOpenGLThread::ShowScenePicture()
{
    if (sceneFramebuffer == 0)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, sceneWidth, sceneHeight, 0, 0, sceneWidth, sceneHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void TOpenGLThread::ReleaseScenePicture()
{
    if (sceneFramebuffer != 0)
        glDeleteFramebuffers(1, &sceneFramebuffer);
    if (sceneColour != 0)
        glDeleteRenderbuffers(1, &sceneColour);
    if (sceneDepth != 0)
        glDeleteRenderbuffers(1, &sceneDepth);
    sceneFramebuffer = sceneColour = sceneDepth = 0;
    sceneWidth = sceneHeight = 0;
}

void TOpenGLThread::CaptureFrameIfRequested()
{
    if (!captureRequested.exchange(false))
        return;
    const int w = PanelWidth(), h = PanelHeight();
    QImage image(w, h, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    {
        std::lock_guard guard(viewLock);
        capturedFrame = image.mirrored(false, true);
    }
    captureDone.Set();
}

void TOpenGLThread::HandleFileRequests()
{
    const bool any = SaveRequested || LoadRequested || SaveSurfaceRequested || LoadSurfaceRequested || StlRequested ||
                     ExportRequested || ImportRequested;
    if (!any)
        return;
    if (OnFileRequests)
        Synchronize([this] { OnFileRequests(*this); });
    else
        SaveRequested = LoadRequested = SaveSurfaceRequested = LoadSurfaceRequested = StlRequested = ExportRequested =
            ImportRequested = false;
    // Labels point at records of the old content; a cancelled or rejected file keeps them.
    if (StoreReplaced.exchange(false))
        DeleteAllPointPickingWindows();
}

void TOpenGLThread::DrawObjects()
{
    int count;
    {
        std::lock_guard guard(store.Lock());
        count = store.get_amount_of_points();
    }
    if (count == 0 && !labels.empty())
        DeleteAllPointPickingWindows();

    // A frame drawn over the kept picture adds points only: the triad, grid and background are
    // in the picture (colour and depth) already.
    const bool wholePicture = !drawOnTopOfLastFrame;
    glPushMatrix();
    ZoomTowardMouse();
    if (wholePicture)
        DrawAxisTriad();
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

    if (settings.GridRotation && wholePicture) {
        const float gridColour[3] = {0.047f, 0.478f, 0.8f};
        for (int s = 10; s < 1000; s += 100)
            DrawCube(s, 0, s, gridColour);
    }

    SaveMatrices();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    if (PivotToCentreRequested.exchange(false))
        PivotToCentre();
    FrameNewCloud();
    UpdateViewDistanceAndFacing();

    {
        std::lock_guard guard(store.Lock());
        count = buffer->Holds(store.points) ? std::min(store.get_amount_of_points(), uploadedCount) : 0;
    }
    if (count > 0) {
        glPointSize(static_cast<float>(std::max(settings.PointSize, 1)));
        Draw3DPointCloudUsingVertexArrays(count);
        point_picking(count);
        DrawPickingLabels();
    } else {
        // Nothing to pick from: a double-click on an empty view is done with.
        PickRequested = false;
        DeletePickRequested = false;
    }

    if (wholePicture)
        DrawBackground();
    if (!labels.empty()) {
        RemoveInvisibleLabels(labels);
        pickedLabelCount = static_cast<int>(labels.size());
    }
    if (settings.AutoRotation) {
        double angle = AutoRotationAngle;
        bool backwards = AutoRotationBackwards;
        viewnav::AutoRotationStep(angle, backwards, settings.AutoRotationSpeed);
        AutoRotationAngle = angle;
        AutoRotationBackwards = backwards;
    }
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
    const bool mappingChanged = appender.HeightRangeChanged.exchange(false) | DataChanged.exchange(false);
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
    const int count = std::min(store.get_amount_of_points(), colours.Capacity());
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
    const auto limit = static_cast<size_t>(std::min(std::max(store.capacity(), count), colours.Capacity()));
    // The colour pass and the copy read the records without the lock: appends go on meanwhile.
    const CData3D::ReadGuard read(store, std::adopt_lock);
    guard.unlock();
    RecolourRange(read.Points(), first, count);
    buffer->Upload(read.Points(), colours.Data(), static_cast<size_t>(first), static_cast<size_t>(count), limit);
    DrawingInPlace = buffer->InPlace();
    uploadedCount = count;
    uploadedGeneration = read.ContentGeneration();
    return true;
}

void TOpenGLThread::RecolourRange(const PointRecord *points, int first, int end)
{
    viewer::PointColour *into = colours.Data();
    std::optional<viewer::DeviationColours> deviation;
    {
        std::lock_guard guard(viewLock);
        deviation = deviationColours;
    }
    if (deviation) {
        // Deviation colours depend on each point alone: new points are coloured, old ones keep theirs.
        if (end - first < ParallelColourThreshold)
            viewer::DeviationColourJob(points, into, first, end, *deviation);
        else
            viewer::RecolourByDeviation(points + first, into + first, end - first, *deviation, *workers);
        autoscaleKnown = false;
        return;
    }
    const viewer::ColorMode mode{settings.UseIntensityAsColor, settings.AutoscaleColor};
    const double heightRange = appender.HeightRange.load();
    TProgramColors user;
    {
        std::lock_guard guard(viewLock);
        user = userGradient;
    }
    const bool byAutoscale = !mode.UseIntensityAsColor && mode.AutoscaleColor;
    if (first > 0 && byAutoscale && autoscaleKnown) {
        // New heights outside the current range change every colour.
        const viewer::HeightRangeResult added = viewer::HeightRangeJob(points, first, end);
        if (!added.Invalid && (added.Minimum < autoscaleMin || added.Maximum > autoscaleMax))
            first = 0;
    }
    if (first == 0) {
        currentRange = viewer::RecalculateColors(points, into, end, mode, heightRange, fullGradient, user, *workers);
        autoscaleKnown = byAutoscale && !currentRange.Invalid;
        if (autoscaleKnown) {
            autoscaleMin = currentRange.Minimum;
            autoscaleMax = currentRange.Minimum + GradientSize / currentRange.Scale;
        }
        return;
    }
    if (!byAutoscale)
        currentRange = viewer::FixedColorRange(heightRange);
    const int n = end - first;
    if (n < ParallelColourThreshold) {
        viewer::ColorJob(points, into, first, end, mode, currentRange, fullGradient, user);
        return;
    }
    workers->RunSlices(n, [&](viewer::SliceRange slice, int) {
        viewer::ColorJob(points, into, first + slice.Start, first + slice.End, mode, currentRange, fullGradient, user);
    });
}

void TOpenGLThread::ZoomTowardMouse()
{
    QPoint mouse;
    double scaleX;
    {
        std::lock_guard guard(viewLock);
        mouse = mouseXY;
        scaleX = scale.x;
    }
    if (mouse.x() == 0 && mouse.y() == 0)
        return;
    mouse = DevicePixels(mouse);
    if (!lastScaleKnown) {
        lastScaleKnown = true;
        lastScaleX = scaleX;
    }
    if (scaleX == lastScaleX)
        return;
    const double step = std::max(ZoomStep.load(), 0.01);
    const double s = lastScaleX > scaleX ? step : -step;
    lastScaleX = scaleX;
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(mouse.x(), mouse.y(), nearPoint, farPoint, PanelHeight(), CurrentMatrices());
    const CVector3 dir = Normalised(farPoint - nearPoint);
    settings.AdditionalX += dir.x * s;
    settings.AdditionalY += dir.y * s;
    settings.AdditionalZ += dir.z * s;
}

void TOpenGLThread::ApplyYaw(double rotationX, double autoAngle)
{
    if (settings.AutoRotAxis == 0) {
        glRotated(-rotationX, 0, 1, 0);
        glRotated(autoAngle, 0, 1, 0);
    } else if (settings.AutoRotAxis == 1) {
        glRotated(rotationX, 0, 0, 1);
        glRotated(autoAngle, 0, 0, 1);
    }
}

void TOpenGLThread::DrawAxisTriad()
{
    TRotationPair rot = GetCurrentRotation();
    const ViewMatrices m = CurrentMatrices();
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(TriadPixel, TriadPixel, nearPoint, farPoint, PanelHeight(), m);
    CVector3 a(0, 0, -50), b(1, 0, -50), c(0, 1, -50), at;
    if (!vectors.intersect_triangle_line_infinity(a, b, c, nearPoint, farPoint, at))
        return;
    glPushMatrix();
    glTranslatef(at.x, at.y, at.z);
    glRotated(-rot.y, 1, 0, 0);
    ApplyYaw(rot.x, AutoRotationAngle);
    const GLfloat light[] = {nearPoint.x, nearPoint.y, nearPoint.z, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    drawAxes(3.0);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glPopMatrix();
}

void TOpenGLThread::drawAxes(double size)
{
    glPushMatrix();
    glColor3ub(255, 0, 0);
    ArrowZylinder(0, 0, 0, size, 0, 0, 0.05, "X");
    glPopMatrix();
    glPushMatrix();
    glColor3ub(0, 0, 255);
    ArrowZylinder(0, 0, 0, 0, -size, 0, 0.05, "Z");
    glPopMatrix();
    glPushMatrix();
    glColor3ub(0, 255, 0);
    ArrowZylinder(0, 0, 0, 0, 0, size, 0.05, "Y");
    glPopMatrix();
}

void TOpenGLThread::ArrowZylinder(double x0, double y0, double z0, double x1, double y1, double z1, double radius,
                                  const char *label)
{
    const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const TRotationPair rot = GetCurrentRotation();
    const double autoAngle = AutoRotationAngle;

    glPushMatrix();
    glTranslated(x1, y1, z1);
    if (dy != 0)
        glTranslated(0, -0.5, 0);
    else if (dx != 0)
        glTranslated(0.5, 0, 0);
    else
        glTranslated(0, 0, 0.5);
    if (settings.AutoRotAxis == 1) {
        glRotated(-rot.x, 0, 0, 1);
        glRotated(-autoAngle, 0, 0, 1);
    } else if (settings.AutoRotAxis == 0) {
        glRotated(rot.x, 0, 1, 0);
        glRotated(-autoAngle, 0, 1, 0);
    }
    glRotated(rot.y, 1, 0, 0);
    glPrint("%s", label);
    glPopMatrix();

    constexpr double RadToDeg = 180.0 / 3.14159265358979323846;
    glPushMatrix();
    glTranslated(x0, y0, z0);
    glRotated(std::atan2(dy, dx) * RadToDeg, 0, 0, 1);
    glRotated(std::atan2(std::sqrt(dx * dx + dy * dy), dz) * RadToDeg, 0, 1, 0);
    const double head = 4 * radius;
    GLUquadric *quadric = gluNewQuadric();
    gluQuadricNormals(quadric, GLU_SMOOTH);
    glTranslated(0, 0, length - head);
    gluCylinder(quadric, 3 * radius, 0, 5 * radius, 8, 1);
    glTranslated(0, 0, -(length - head));
    gluCylinder(quadric, radius, radius, length - head, 8, 1);
    gluDeleteQuadric(quadric);
    glPopMatrix();
}

void TOpenGLThread::glPrint(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (font)
        font->Print(text);
}

void TOpenGLThread::DrawCube(double a, double, double c, const float colour[3])
{
    glColor3fv(colour);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3d(-a, 0, c);
    glVertex3d(a, 0, c);
    glVertex3d(a, 0, -c);
    glVertex3d(-a, 0, -c);
    glEnd();
}

void TOpenGLThread::ApplyCameraTransform()
{
    viewnav::Vec3d t, p;
    TRotationPair rot;
    {
        std::lock_guard guard(viewLock);
        t = translation;
        p = pivot;
        rot = rotation;
    }
    glTranslated(t.x + settings.AdditionalX, t.y + settings.AdditionalY, t.z + settings.AdditionalZ);
    glPushMatrix();
    glTranslatef(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    glRotated(-rot.y, 1, 0, 0);
    ApplyYaw(rot.x, AutoRotationAngle);
    glTranslatef(static_cast<float>(-p.x), static_cast<float>(-p.y), static_cast<float>(-p.z));
}

void TOpenGLThread::SaveMatrices()
{
    matrices = CurrentMatrices();
    std::lock_guard guard(viewLock);
    publishedMatrices = matrices;
}

void TOpenGLThread::UpdateViewDistanceAndFacing()
{
    const int w = PanelWidth(), h = PanelHeight();
    double cx = 0, cy = 0, cz = 0;
    TVectorOperations::UnProject(w / 2, h / 2, 0, matrices, cx, cy, cz);
    const CVector3 centre(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz));
    ViewDistance = centre.Length();
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(w / 2, h / 2, nearPoint, farPoint, h, matrices);
    const CVector3 v = Normalised(farPoint - nearPoint);
    const CVector3 u = Normalised(centre * -1.0f);
    ViewFacing = v.Dot(u);
}

void TOpenGLThread::PivotToCentre()
{
    viewnav::Vec3d centre;
    {
        const CData3D::ReadGuard read(store);
        if (read.Points() == nullptr)
            return;
        centre = viewnav::CloudCentre(read.Points(), read.Count(), settings.DrawingStep);
    }
    std::lock_guard guard(viewLock);
    viewnav::ApplyPivotToCentre(settings, centre, pivot);
    translation = {};
}

void TOpenGLThread::FrameNewCloud()
{
    if (!FrameNewClouds)
        return;
    viewnav::CameraPose pose;
    {
        std::lock_guard guard(viewLock);
        pose = PoseLocked();
    }
    {
        const CData3D::ReadGuard read(store);
        if (!firstLook.Step(read.Points(), read.Count(), read.ContentGeneration(), pose))
            return;
    }
    const viewnav::CloudSphere &target = firstLook.Target();
    const double aspect = static_cast<double>(std::max(PanelWidth(), 1)) / std::max(PanelHeight(), 1);
    std::lock_guard guard(viewLock);
    // An operator's move since the pose was read wins; the next step sees it.
    if (PoseLocked() != pose)
        return;
    // A cloud longer than the view's depth range is framed from where its far end stays in view.
    const double distance =
        std::min(viewnav::FramingDistance(target.Radius, aspect), std::max(FarPlane * 0.9 - target.Radius, 1000.0));
    viewnav::ApplyPivotToCentre(settings, target.Centre, pivot, distance);
    translation = {};
    firstLook.Framed(PoseLocked());
}

viewnav::CameraPose TOpenGLThread::PoseLocked() const
{
    return {translation.x,        translation.y,        translation.z,        rotation.x, rotation.y, scale.x,
            settings.AdditionalX, settings.AdditionalY, settings.AdditionalZ, pivot.x,    pivot.y,    pivot.z};
}

void TOpenGLThread::DrawBackground()
{
    const int w = PanelWidth(), h = PanelHeight();
    const int corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const GLubyte colours[4][3] = {{10, 101, 150}, {10, 101, 150}, {0, 0, 0}, {0, 0, 0}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        CVector3 nearPoint, farPoint;
        vectors.calc_select_line(corners[i][0], corners[i][1], nearPoint, farPoint, h, matrices);
        const CVector3 point = nearPoint + Normalised(farPoint - nearPoint) * static_cast<float>(BackgroundDistance);
        glColor3ubv(colours[i]);
        glVertex3f(point.x, point.y, point.z);
    }
    glEnd();
}

void TOpenGLThread::point_picking(int count)
{
    if (!settings.PointPicking) {
        PickRequested = false;
        if (!labels.empty())
            DeleteAllPointPickingWindows();
        return;
    }
    if (!PickRequested)
        return;
    const QPoint mouse = DevicePixels(MouseCoordinates());
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(mouse.x(), mouse.y(), nearPoint, farPoint, PanelHeight(), matrices);
    const CVector3 direction = Normalised(farPoint - nearPoint);
    viewer::NearestPointResult found;
    PickedPoint pick;
    {
        const CData3D::ReadGuard read(store);
        count = std::min(count, read.Count());
        found = viewer::FindNearestPoint(read.Points(), count, nearPoint, direction, *workers);
        if (found.Found) {
            const PointRecord &record = read.Points()[found.Index];
            pick = {record.x, record.y, record.z, record.intensity};
        }
    }
    if (found.Found) {
        {
            std::lock_guard guard(viewLock);
            lastPick = pick;
            recentPicks.push_back(pick);
            if (recentPicks.size() > 3)
                recentPicks.erase(recentPicks.begin());
        }
        Synchronize([this] { AddPointPickingWindow(); });
        pickedLabelCount = static_cast<int>(labels.size());
    }
    PickRequested = false;
}

void TOpenGLThread::AddPointPickingWindow()
{
    AddPickToLabels(labels, LastPick(), DevicePixelRatio());
}

void TOpenGLThread::DeleteAllPointPickingWindows()
{
    labels.clear();
    pickedLabelCount = 0;
}

void TOpenGLThread::DrawPickingLabels()
{
    if (labels.empty()) {
        DeletePickRequested = false;
        return;
    }
    const int height = PanelHeight();
    std::vector<CVector3> pointerAnchors;
    std::vector<LabelRect> rects;
    for (const PickingLabel &label : labels) {
        double wx, wy, wz;
        if (!TVectorOperations::Project(label.x, label.y, label.z, matrices, wx, wy, wz)) {
            rects.push_back({});
            continue;
        }
        const double W = label.image.width(), H = label.image.height();
        const double windowPoints[7][2] = {{wx, wy},
                                           {wx + 23, wy - 15},
                                           {wx + 15, wy - 23},
                                           {wx + 15, wy - 15},
                                           {wx + 15 + W, wy - 15},
                                           {wx + 15 + W, wy - 15 - H},
                                           {wx + 15, wy - 15 - H}};
        CVector3 v[7];
        for (int i = 0; i < 7; ++i) {
            double ox = 0, oy = 0, oz = 0;
            TVectorOperations::UnProject(windowPoints[i][0], windowPoints[i][1], 0, matrices, ox, oy, oz);
            v[i] = CVector3(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
        }
        const CVector3 anchor(static_cast<float>(label.x), static_cast<float>(label.y), static_cast<float>(label.z));
        const CVector3 u = Normalised(anchor - v[3]);
        for (int i = 3; i < 7; ++i)
            v[i] = v[i] + u / 1000.0f;
        v[0] = v[0] + u / 200.0f;
        v[1] = v[1] + u / 500.0f;
        v[2] = v[2] + u / 500.0f;
        pointerAnchors.push_back(v[0]);
        rects.push_back({wx + 15, height - (wy - 15), wx + 15 + W, height - (wy - 15 - H)});

        // The label's table as a texture on a quad just beyond the near plane.
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, label.image.width(), label.image.height(), 0, GL_RGB, GL_UNSIGNED_BYTE,
                     label.image.constBits());
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(v[3].x, v[3].y, v[3].z);
        glTexCoord2f(1, 0);
        glVertex3f(v[4].x, v[4].y, v[4].z);
        glTexCoord2f(1, 1);
        glVertex3f(v[5].x, v[5].y, v[5].z);
        glTexCoord2f(0, 1);
        glVertex3f(v[6].x, v[6].y, v[6].z);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDeleteTextures(1, &texture);

        glColor3f(1, 0, 0);
        glPushMatrix();
        glTranslatef(v[0].x, v[0].y, v[0].z);
        GLUquadric *sphere = gluNewQuadric();
        gluSphere(sphere, 0.004, 10, 10);
        gluDeleteQuadric(sphere);
        glPopMatrix();
        glBegin(GL_TRIANGLES);
        glVertex3f(v[0].x, v[0].y, v[0].z);
        glVertex3f(v[1].x, v[1].y, v[1].z);
        glVertex3f(v[2].x, v[2].y, v[2].z);
        glEnd();
    }
    if (pointerAnchors.size() == 3) {
        glColor3f(1, 0, 0);
        glLineWidth(2);
        glBegin(GL_LINES);
        glVertex3f(pointerAnchors[0].x, pointerAnchors[0].y, pointerAnchors[0].z);
        glVertex3f(pointerAnchors[1].x, pointerAnchors[1].y, pointerAnchors[1].z);
        glEnd();
        glLineWidth(1);
    }
    if (DeletePickRequested.exchange(false)) {
        QPoint click;
        {
            std::lock_guard guard(viewLock);
            click = mouseDownXY;
        }
        click = DevicePixels(click);
        MarkLabelsForDeletion(labels, rects, click.x(), click.y());
    }
}

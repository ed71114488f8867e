/*
 * Turns drags, picks and settings into a reference plane, a volume and a cross-section of the
 * cloud, and shows them in the 3D view. The setters store an input and call Measure, which copies
 * the inputs into a Request and runs it through the cloud session; the Outcome is posted back to
 * the UI thread, where Take stores it and ApplyToView sends colours and overlay to the view. One
 * measurement runs at a time, and a change made meanwhile is remembered for a further run. A timer
 * repeats the measurement when the number of points has changed. The members belong to the UI
 * thread; the work on the cloud touches only its Request and Outcome.
 */
#include "viewer/render/MeasuringSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "platform/ReplacingFile.h"
#include "platform/Thread.h"
#include "viewer/ColorJobs.h"
#include "viewer/NearestPoint.h"
#include "viewer/render/MeasuringOverlay.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"

namespace
{
// Most empty cells the view marks (a fine grid over a sparse area would hide the cloud).
constexpr std::size_t MostMarkedCells = 20000;
// The interval for looking at the point count while measurements are cheap, and the lower limit
// when Take adapts it.
constexpr int GrowthCheckMs = 1000;
// A growing cloud is measured again at most this share of the time, so the view keeps its frame rate.
constexpr double MostMeasuringShare = 0.05;
// Upper limit of the adapted interval, so that even a slow measurement follows the growing cloud.
constexpr int LongestGrowthCheckMs = 10000;

// Converts plane coordinates to a place in space: u and v run along the plane's two axes, starting
// from its Point.
viewer::Vec3d OnPlane(const viewer::Plane &plane, double u, double v)
{
    return plane.Point + plane.U() * u + plane.V() * v;
}

// Where the line of sight through a window pixel (y from the top) meets a plane; false when it
// runs along it.
bool SightOnPlane(const ViewMatrices &camera, QPointF pixel, const viewer::Plane &plane, viewer::Vec3d &hit)
{
    // Window y counts from the top and the projection's y from the bottom: in a viewport 800 high,
    // pixel row 100 becomes 700.
    const double winY = camera.Viewport[3] - pixel.y();
    viewer::Vec3d nearPoint, farPoint;
    // Depths 0 and 1 give the points on the near and far clipping planes, and the line of sight
    // runs through both.
    if (!TVectorOperations::UnProject(pixel.x(), winY, 0.0, camera, nearPoint.x, nearPoint.y, nearPoint.z) ||
        !TVectorOperations::UnProject(pixel.x(), winY, 1.0, camera, farPoint.x, farPoint.y, farPoint.z))
        return false;
    const viewer::Vec3d direction = farPoint - nearPoint;
    // How far the sight line moves along the normal between the two points. Close to 0 it runs
    // along the plane, and the division below would blow up.
    const double along = direction.Dot(plane.Normal);
    if (std::fabs(along) < 1e-12)
        return false;
    // The fraction of the way from the near to the far point. With the near point 10 above the
    // plane and the far point 30 below it, this is -10 / -40 = 0.25.
    const double t = (plane.Point - nearPoint).Dot(plane.Normal) / along;
    hit = nearPoint + direction * t;
    // A section line takes only x and z from the hit, and these are the two checked.
    return std::isfinite(hit.x) && std::isfinite(hit.z);
}
// Where a line drawn on the view starts or ends: on the cloud's surface under the pixel when a point
// shows there, else where the line of sight meets the floor plane.
bool PlaceOnView(const ViewMatrices &camera, QPointF pixel, const PointRecord *points, int count,
                 viewer::WorkerPool &workers, const viewer::Plane &floor, viewer::Vec3d &place)
{
    const double winY = camera.Viewport[3] - pixel.y();
    double nx = 0, ny = 0, nz = 0, fx = 0, fy = 0, fz = 0;
    // An empty cloud, or a camera that can't be inverted, skips the search for a point and leaves
    // the decision to SightOnPlane at the end.
    if (count > 0 && TVectorOperations::UnProject(pixel.x(), winY, 0.0, camera, nx, ny, nz) &&
        TVectorOperations::UnProject(pixel.x(), winY, 1.0, camera, fx, fy, fz)) {
        const CVector3 start(static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz));
        const CVector3 direction =
            CVector3(static_cast<float>(fx - nx), static_cast<float>(fy - ny), static_cast<float>(fz - nz))
                .Normalized();
        const viewer::NearestPointResult nearest = viewer::FindNearestPoint(points, count, start, direction, workers);
        if (nearest.Found) {
            // The nearest point may still be far from the pixel, so it is projected back and
            // accepted only within SnapPixels. An offset of 3 and 4 pixels is a distance of 5 and
            // snaps; 5 and 5 is about 7.1 and falls through to the floor.
            const PointRecord &p = points[nearest.Index];
            double sx = 0, sy = 0, sz = 0;
            constexpr double SnapPixels = 6;
            if (TVectorOperations::Project(p.x, p.y, p.z, camera, sx, sy, sz) &&
                std::hypot(sx - pixel.x(), sy - winY) <= SnapPixels) {
                place = {p.x, p.y, p.z};
                return true;
            }
        }
    }
    return SightOnPlane(camera, pixel, floor, place);
}
} // namespace

// What one measurement on the cloud session's thread needs, copied so the UI may change meanwhile.
struct MeasuringSession::Request {
    // A missing area means that this part was not asked for; a plane area takes precedence over
    // fixedPlane.
    std::optional<viewer::Selection> planeArea, volumeArea;
    viewer::PlaneFit fixedPlane; // picks
    bool planeFromPicks = false;
    viewer::PlaneFitRule planeRule = viewer::PlaneFitRule::LeaveOutOutliers;
    double cellSize = 1;
    std::optional<std::pair<QPointF, QPointF>> sectionDrawn;
    // The camera as it was when the line was drawn, so turning the view before the measurement
    // runs does not shift the line.
    ViewMatrices sectionCamera;
    // True when the start and end below already hold the line on the floor; sectionDrawn is then
    // not placed again.
    bool sectionPlaced = false;
    double startX = 0, startZ = 0, endX = 0, endZ = 0;
    double band = 1;
    // Travels to the Outcome unchanged and lets Take recognise a result for a line that has since
    // been replaced.
    int sectionLine = 0;
    // The run is skipped when the cloud has exactly this many points. No count equals -2, so that
    // value forces a measurement.
    long long onlyIfCountIsNot = -2;
};

// What a run hands back to Take. When skipped is set, only spentMs and points carry information,
// and the earlier results stay in force.
struct MeasuringSession::Outcome {
    bool skipped = false;
    double spentMs = 0;
    long long points = 0;
    viewer::PlaneFit plane;
    viewer::VolumeResult volume;
    bool sectionPlaced = false;
    double startX = 0, startZ = 0, endX = 0, endZ = 0;
    int sectionLine = 0;
    viewer::Section section;
    QString error;
};

// The view is passed as a function and asked for at each use, because it can be replaced or
// absent; callers here check it for null. The timer is only prepared: Measure starts it once there
// is something to measure.
MeasuringSession::MeasuringSession(viewer::CloudSession &measured, std::function<TOpenGLThread *()> view,
                                   QObject *parent)
    : QObject(parent), cloud(measured), renderThread(std::move(view))
{
    growthTimer.setInterval(GrowthCheckMs);
    connect(&growthTimer, &QTimer::timeout, this, [this] { Measure(true); });
}

void MeasuringSession::Arm(Tool tool)
{
    armed = tool;
    // Choosing a tool drops a drag in progress, so its release no longer measures anything.
    dragging = false;
    if (Changed)
        Changed();
}

// Mouse positions come in logical pixels, but the drag is kept in device pixels to match the
// camera's viewport: at a ratio of 1.5, (200, 100) becomes (300, 150). Without a window the ratio
// is 1.
QPointF MeasuringSession::DevicePixels(QPointF windowPosition) const
{
    TOpenGLThread *thread = renderThread();
    const double ratio = thread != nullptr && thread->Window() != nullptr ? thread->Window()->PixelRatio.load() : 1.0;
    return windowPosition * ratio;
}

// Returns true only if the session took the press, which needs an armed tool and the left button.
// The move and release handlers then respond only while that drag lasts.
bool MeasuringSession::MousePress(QPointF position, Qt::MouseButton button)
{
    if (armed == Tool::None || button != Qt::LeftButton)
        return false;
    dragging = true;
    // Both ends start at the press, so the overlay does not draw from the end of an earlier drag.
    dragStart = dragEnd = DevicePixels(position);
    UpdateOverlay();
    return true;
}

bool MeasuringSession::MouseMove(QPointF position)
{
    if (!dragging)
        return false;
    dragEnd = DevicePixels(position);
    UpdateOverlay();
    return true;
}

bool MeasuringSession::MouseRelease(QPointF position)
{
    if (!dragging)
        return false;
    dragging = false;
    dragEnd = DevicePixels(position);
    // The tool is saved before it is disarmed, as one drag uses it up. Both flags change before
    // the overlay and Changed, so the drag shape disappears and the button comes up.
    const Tool tool = armed;
    armed = Tool::None;
    // Sorts the corners for a drag in any direction: from (300, 200) to (100, 50) gives left 100,
    // top 50, right 300, bottom 200. The section line uses the raw ends instead, because its
    // direction counts.
    const QRectF rectangle = QRectF(dragStart, dragEnd).normalized();
    switch (tool) {
    case Tool::PlaneRectangle:
        PlaneFromRectangle(rectangle);
        break;
    case Tool::VolumeRectangle:
        VolumeFromRectangle(rectangle);
        break;
    case Tool::SectionLine:
        SectionFromLine(dragStart, dragEnd);
        break;
    case Tool::None:
        break;
    }
    UpdateOverlay();
    if (Changed)
        Changed();
    return true;
}

// Ties the rectangle to the view's matrices at this moment, so the selection keeps its meaning
// when the camera moves later. Without a view there is no area, and the callers then leave
// everything as it was.
std::optional<viewer::Selection> MeasuringSession::AreaOnView(const QRectF &rectangle) const
{
    TOpenGLThread *thread = renderThread();
    if (thread == nullptr)
        return std::nullopt;
    return viewer::Selection::ScreenRectangle(thread->View().LastMatrices(), rectangle.left(), rectangle.top(),
                                              rectangle.right(), rectangle.bottom());
}

void MeasuringSession::PlaneFromRectangle(const QRectF &rectangle)
{
    if (const auto area = AreaOnView(rectangle))
        PlaneFromArea(*area);
}

// A plane comes either from an area or from picks, so setting one source switches the other off.
// The former plane stays on show until Take brings the new fit.
void MeasuringSession::PlaneFromArea(const viewer::Selection &area)
{
    planeArea = area;
    planeFromPicks = false;
    Measure(false);
}

bool MeasuringSession::PlaneFromPicks()
{
    TOpenGLThread *thread = renderThread();
    const std::vector<PickedPoint> picks = thread != nullptr ? thread->RecentPicks() : std::vector<PickedPoint>{};
    // Both failures in this method return before any input is changed, so an existing plane
    // survives. ApplyToView is called for its Changed, which lets the error appear.
    if (picks.size() < 3) {
        lastError = "Pick three points first (point picking on, double-click each point)";
        ApplyToView();
        return false;
    }
    const auto at = [&](std::size_t i) { return viewer::Vec3d{picks[i].x, picks[i].y, picks[i].z}; };
    viewer::PlaneFit fit = viewer::PlaneThroughPoints(at(0), at(1), at(2));
    if (!fit.Valid) {
        lastError = QString::fromStdString(fit.Error);
        ApplyToView();
        return false;
    }
    planeArea.reset();
    planeFromPicks = true;
    // Stored before Measure, which copies plane into the request as fixedPlane. The run is still
    // needed, because the volume and the section depend on the plane.
    plane = fit;
    Measure(false);
    return true;
}

void MeasuringSession::ClearPlane()
{
    planeArea.reset();
    planeFromPicks = false;
    plane = {};
    // The volume goes with the plane, since it is measured against it. Its area is forgotten too,
    // or the next run would report a missing reference plane.
    volume = {};
    volumeArea.reset();
    deviationShown = false;
    if (TOpenGLThread *thread = renderThread())
        thread->SetDeviationColours(std::nullopt);
    ApplyToView();
    // The section was measured against the plane: it is cut again with raw heights.
    if (sectionDrawn)
        Measure(false);
}

void MeasuringSession::SetLeaveOutOutliers(bool leaveOut)
{
    leaveOutOutliers = leaveOut;
    // The rule matters only for a fit to an area; a plane from three picks has no outliers to
    // leave out.
    if (planeArea)
        Measure(false);
}

void MeasuringSession::SetDeviationShown(bool shown)
{
    deviationShown = shown;
    ApplyToView();
}

void MeasuringSession::SetDeviationRange(double mm)
{
    // 0 stands for automatic, and negative, infinite or NaN input is turned into it.
    deviationRange = mm > 0 && std::isfinite(mm) ? mm : 0;
    ApplyToView();
}

double MeasuringSession::DeviationRange() const
{
    // A range that was set wins; otherwise it is suggested from the current plane and so can
    // change with each new fit.
    return deviationRange > 0 ? deviationRange : viewer::SuggestedDeviationRange(plane);
}

void MeasuringSession::VolumeFromRectangle(const QRectF &rectangle)
{
    if (const auto area = AreaOnView(rectangle))
        VolumeFromArea(*area);
}

void MeasuringSession::VolumeFromArea(const viewer::Selection &area)
{
    // Kept even without a reference plane: that run reports the missing plane, and a plane given
    // later gets its volume without drawing the rectangle again.
    volumeArea = area;
    Measure(false);
}

void MeasuringSession::SetCellSize(double mm)
{
    cellSize = mm;
    if (volumeArea)
        Measure(false);
}

void MeasuringSession::SectionFromLine(QPointF start, QPointF end)
{
    TOpenGLThread *thread = renderThread();
    if (thread == nullptr)
        return;
    // Only the pixels and the camera are stored here, because finding the ends on the cloud needs
    // its points. With sectionPlaced false, the next run does that.
    sectionDrawn = std::make_pair(start, end);
    // The new number makes Take ignore the section of a run still under way for the previous line.
    ++sectionLine;
    sectionCamera = thread->View().LastMatrices();
    sectionPlaced = false;
    cursorsSet = false;
    Measure(false);
}

void MeasuringSession::SectionAlongFloorLine(double startX, double startZ, double endX, double endZ)
{
    // The ends are already floor coordinates, so no drawn line or camera is involved and the run
    // goes straight to the cut.
    sectionDrawn.reset();
    ++sectionLine;
    sectionPlaced = true;
    sectionStartX = startX, sectionStartZ = startZ;
    sectionEndX = endX, sectionEndZ = endZ;
    cursorsSet = false;
    Measure(false);
}

void MeasuringSession::SetBand(double mm)
{
    band = mm;
    if (sectionPlaced)
        Measure(false);
}

void MeasuringSession::SetCircleLimit(double mm)
{
    circleLimit = mm;
    // The limit only decides what Rows reports, so the panel is told to refresh and the cloud is
    // not measured again.
    ApplyToView();
}

void MeasuringSession::SetCursors(double a, double b)
{
    // Cursors are distances along the section and are held within it: for a length of 50, -3 and
    // 80 become 0 and 50. Without a valid section both become 0.
    const double length = section.Valid ? section.Length : 0;
    cursorA = std::clamp(a, 0.0, length);
    cursorB = std::clamp(b, 0.0, length);
    // From now on Take keeps these positions through new measurements instead of choosing its own,
    // until another line is drawn.
    cursorsSet = true;
    ApplyToView();
}

double MeasuringSession::CursorWindow() const
{
    // A hundredth of the section, but at least the band width: with a band of 1, a length of 500
    // gives 5 and a length of 50 gives 1.
    return std::max(band, section.Length / 100);
}

void MeasuringSession::ViewReplaced()
{
    // Forgetting the coloured view makes ApplyToView send the colours again even if they are
    // unchanged. Comparing pointers would not suffice, as a new view can get the old one's
    // address.
    colouredView = nullptr;
    ApplyToView();
    Measure(false);
}

void MeasuringSession::Refresh()
{
    Measure(false);
}

// Starts a run on a copy of the inputs and returns at once; the results arrive later through Take.
// With onlyWhenGrown, used by the timer, the run ends early if the point count is still the one
// measured last.
void MeasuringSession::Measure(bool onlyWhenGrown)
{
    const bool anything = planeArea || planeFromPicks || volumeArea || sectionDrawn || sectionPlaced;
    // With no input left the timer stops, and the next input starts it again below.
    if (!anything) {
        growthTimer.stop();
        return;
    }
    if (!growthTimer.isActive())
        growthTimer.start();
    // One measurement at a time; changes meanwhile measure once more when it is back.
    if (measuring) {
        // Only a real change asks for another run. A timer tick that finds a measurement under way
        // is dropped, as the next tick looks again.
        measureAgain = measureAgain || !onlyWhenGrown;
        return;
    }
    auto request = std::make_shared<Request>();
    request->planeArea = planeArea;
    request->volumeArea = volumeArea;
    request->planeFromPicks = planeFromPicks;
    request->planeRule = leaveOutOutliers ? viewer::PlaneFitRule::LeaveOutOutliers : viewer::PlaneFitRule::LeastSquares;
    if (planeFromPicks)
        request->fixedPlane = plane;
    request->cellSize = cellSize;
    request->sectionDrawn = sectionDrawn;
    request->sectionCamera = sectionCamera;
    request->sectionPlaced = sectionPlaced;
    request->startX = sectionStartX, request->startZ = sectionStartZ;
    request->endX = sectionEndX, request->endZ = sectionEndZ;
    request->band = band;
    request->sectionLine = sectionLine;
    request->onlyIfCountIsNot = onlyWhenGrown ? measuredPoints : -2;
    measuring = true;
    // The session may be destroyed while the work runs. The guarded pointer then turns null, and
    // the posted call, which tests it on the UI thread, does nothing.
    QPointer<MeasuringSession> self(this);
    cloud.RunOnCloud([self, request](const PointRecord *points, int count, viewer::WorkerPool &workers) {
        const auto started = std::chrono::steady_clock::now();
        Outcome out;
        out.points = count;
        const viewer::PointPositions positions = viewer::PointPositions::OfRecords(points, count);
        // Tests for equality, so a cloud that was cleared or reloaded with fewer points is
        // measured again as well.
        if (count == request->onlyIfCountIsNot) {
            out.skipped = true;
        } else {
            // The plane comes first because the volume and the section below are measured against
            // it. There is one error text for the whole run, so a later failure replaces an
            // earlier one.
            if (request->planeArea)
                out.plane = viewer::FitPlane(positions, *request->planeArea, workers, request->planeRule);
            else if (request->planeFromPicks)
                out.plane = request->fixedPlane;
            if (!out.plane.Valid && (request->planeArea || request->planeFromPicks))
                out.error = QString::fromStdString(out.plane.Error);
            if (request->volumeArea && out.plane.Valid) {
                out.volume =
                    viewer::MeasureVolume(positions, *request->volumeArea, out.plane.Plane, request->cellSize, workers);
                if (!out.volume.Valid)
                    out.error = QString::fromStdString(out.volume.Error);
            } else if (request->volumeArea) {
                out.error = "The volume needs a reference plane";
            }
            out.sectionPlaced = request->sectionPlaced;
            out.sectionLine = request->sectionLine;
            out.startX = request->startX, out.startZ = request->startZ;
            out.endX = request->endX, out.endZ = request->endZ;
            // A drawn line is placed once. After that its floor coordinates are reused, so it
            // stays put while the cloud grows.
            if (request->sectionDrawn && !request->sectionPlaced) {
                // Off the cloud the line lies on the reference plane, or without one at the cloud's middle height.
                viewer::Plane floor;
                if (out.plane.Valid) {
                    floor = out.plane.Plane;
                } else {
                    const viewer::HeightRangeResult heights = viewer::HeightRangeJob(points, 0, count);
                    // Height is y here: with points from 100 to 300 the floor lies at 200, and at
                    // 0 if no height range was found.
                    floor.Point.y = heights.Invalid ? 0 : (heights.Minimum + heights.Maximum) / 2;
                }
                viewer::Vec3d a, b;
                if (PlaceOnView(request->sectionCamera, request->sectionDrawn->first, points, count, workers, floor,
                                a) &&
                    PlaceOnView(request->sectionCamera, request->sectionDrawn->second, points, count, workers, floor,
                                b)) {
                    // Only x and z are kept, as the line is defined on the floor and the heights
                    // of its ends play no part.
                    out.sectionPlaced = true;
                    out.startX = a.x, out.startZ = a.z, out.endX = b.x, out.endZ = b.z;
                } else {
                    out.error = "The section line does not meet the floor; draw it where the cloud is";
                }
            }
            // Also entered when the drawn line was placed just above, so the same run delivers its
            // section.
            if (out.sectionPlaced) {
                // After the plane: with one, the section is measured in its frame.
                out.section = viewer::CutSection(positions, out.startX, out.startZ, out.endX, out.endZ, request->band,
                                                 workers, out.plane.Valid ? &out.plane.Plane : nullptr);
                if (!out.section.Valid)
                    out.error = QString::fromStdString(out.section.Error);
            }
        }
        out.spentMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        platform::PostToUiThread([self, out] {
            if (self)
                self->Take(out);
        });
    });
}

void MeasuringSession::Take(const Outcome &outcome)
{
    // Cleared first, because the Measure call further down would otherwise see a run in progress
    // and only queue itself again.
    measuring = false;
    cloudPoints = outcome.points;
    // Spaces the checks by the cost of the last run: 40 ms / 0.05 = 800 is raised to 1000, 200 ms
    // gives 4000, and 1000 ms gives 20000, which is cut to 10000.
    growthTimer.setInterval(
        std::clamp(static_cast<int>(outcome.spentMs / MostMeasuringShare), GrowthCheckMs, LongestGrowthCheckMs));
    if (!outcome.skipped) {
        // The count that the timer's later runs are compared with.
        measuredPoints = outcome.points;
        // If the plane was cleared while the run was under way, its result must not bring the
        // plane back.
        if (planeArea || planeFromPicks)
            plane = outcome.plane;
        volume = outcome.volume;
        // A line given while this measurement ran is measured by the next one.
        if ((sectionDrawn || sectionPlaced) && outcome.sectionLine == sectionLine) {
            // A drawn line that missed the floor comes back as not placed, so the next run tries
            // to place it again.
            sectionPlaced = outcome.sectionPlaced;
            sectionStartX = outcome.startX, sectionStartZ = outcome.startZ;
            sectionEndX = outcome.endX, sectionEndZ = outcome.endZ;
            section = outcome.section;
            if (!cursorsSet && section.Valid) {
                // A tenth inside the stretch that holds points (a line drawn past the cloud has none at its ends).
                const double first = section.Points.empty() ? 0 : section.Points.front().Along;
                const double last = section.Points.empty() ? section.Length : section.Points.back().Along;
                // With points from 20 to 120 along the line, the cursors start at 30 and 110.
                cursorA = first + (last - first) * 0.1;
                cursorB = last - (last - first) * 0.1;
            }
            // Cursors set by the user are kept but brought inside the new section's length.
            cursorA = std::clamp(cursorA, 0.0, section.Length);
            cursorB = std::clamp(cursorB, 0.0, section.Length);
        }
        // Taken over even when empty, which is how a successful run removes the previous error.
        lastError = outcome.error;
        ++completed;
    }
    if (measureAgain) {
        // Reset before the call, so that a change arriving during the new run can set it again.
        measureAgain = false;
        Measure(false);
    }
    // A skipped run changed no result, so the view and the panel are spared an update at each
    // quiet timer tick.
    if (!outcome.skipped)
        ApplyToView();
}

// Brings the view in line with the stored state and then reports through Changed. Methods that
// alter only a setting or an error call it directly, without measuring.
void MeasuringSession::ApplyToView()
{
    if (TOpenGLThread *thread = renderThread()) {
        std::optional<viewer::DeviationColours> colours;
        if (deviationShown && plane.Valid)
            colours = viewer::DeviationColours{plane.Plane, DeviationRange()};
        // Other colours cost a pass over the whole cloud: only a real change (or a new view) pays it.
        const auto same = [](const std::optional<viewer::DeviationColours> &a,
                             const std::optional<viewer::DeviationColours> &b) {
            // With at least one side missing, the two are the same only if both are.
            if (!a || !b)
                return a.has_value() == b.has_value();
            const viewer::Plane &p = a->Plane, &q = b->Plane;
            return a->Range == b->Range && p.Point.x == q.Point.x && p.Point.y == q.Point.y && p.Point.z == q.Point.z &&
                   p.Normal.x == q.Normal.x && p.Normal.y == q.Normal.y && p.Normal.z == q.Normal.z;
        };
        // Without a view this block is not reached and nothing is recorded, so a view that turns
        // up later counts as new and gets its colours.
        if (thread != colouredView || !same(colours, shownColours))
            thread->SetDeviationColours(colours);
        colouredView = thread;
        shownColours = colours;
    }
    UpdateOverlay();
    if (Changed)
        Changed();
}

void MeasuringSession::UpdateOverlay()
{
    TOpenGLThread *thread = renderThread();
    if (thread == nullptr)
        return;
    // Built afresh each time and sent whole, so a part that is no longer valid disappears because
    // it is not filled in.
    MeasuringOverlay shown;
    if (plane.Valid) {
        const viewer::Plane &p = plane.Plane;
        shown.PlaneShown = true;
        // The corners go round the fitted extent in order; swapping two of them would cross the
        // outline.
        shown.PlaneCorners[0] = OnPlane(p, plane.MinU, plane.MinV);
        shown.PlaneCorners[1] = OnPlane(p, plane.MaxU, plane.MinV);
        shown.PlaneCorners[2] = OnPlane(p, plane.MaxU, plane.MaxV);
        shown.PlaneCorners[3] = OnPlane(p, plane.MinU, plane.MaxV);
        shown.NormalFrom = OnPlane(p, (plane.MinU + plane.MaxU) / 2, (plane.MinV + plane.MaxV) / 2);
        // The normal is drawn a quarter as long as the plane's longer side: 50 for an extent of
        // 200 by 80. The minimum of 1 keeps it visible on a tiny plane.
        const double size = std::max({plane.MaxU - plane.MinU, plane.MaxV - plane.MinV, 1.0});
        shown.NormalTo = shown.NormalFrom + p.Normal * (size / 4);
    }
    if (volume.Valid && plane.Valid) {
        const viewer::Plane &p = plane.Plane;
        const double u0 = volume.OriginU, v0 = volume.OriginV;
        shown.VolumeShown = true;
        for (const viewer::PlanePoint &corner : volume.Outline)
            shown.VolumeOutline.push_back(OnPlane(p, corner.u, corner.v));
        // Limits only what is drawn; the volume result keeps its full list of empty cells.
        const std::size_t marked = std::min(volume.EmptyCells.size(), MostMarkedCells);
        shown.EmptyCellCorners.reserve(marked * 4);
        for (std::size_t i = 0; i < marked; ++i) {
            const int cell = volume.EmptyCells[i];
            // Cells are numbered row by row. With 10 columns, cell 23 is column 3 of row 2, and a
            // cell size of 5 puts its corner 15 along u and 10 along v from the origin.
            const double cu = u0 + (cell % volume.Columns) * volume.CellSize;
            const double cv = v0 + (cell / volume.Columns) * volume.CellSize;
            const double c = volume.CellSize;
            for (const auto &[du, dv] : {std::pair{0.0, 0.0}, {c, 0.0}, {c, c}, {0.0, c}})
                shown.EmptyCellCorners.push_back(OnPlane(p, cu + du, cv + dv));
        }
    }
    PlaceSectionOverlay(shown, section, cursorA, cursorB, CursorWindow());
    if (dragging) {
        // The tool is still armed during the drag, as MouseRelease disarms it only at the end, so
        // it can tell which shape to draw.
        shown.DragShape = armed == Tool::SectionLine ? MeasuringOverlay::Drag::Line : MeasuringOverlay::Drag::Rectangle;
        shown.DragX0 = dragStart.x(), shown.DragY0 = dragStart.y();
        shown.DragX1 = dragEnd.x(), shown.DragY1 = dragEnd.y();
    }
    thread->SetMeasuringOverlay(shown);
}

// Lists the plane, volume and section rows from the stored results without measuring. The panel's
// table and the exported file both use it, so they agree.
std::vector<viewer::MeasurementRow> MeasuringSession::Rows() const
{
    std::vector<viewer::MeasurementRow> rows = viewer::PlaneRows(plane, DeviationRange());
    for (viewer::MeasurementRow &row : viewer::VolumeRows(volume))
        rows.push_back(std::move(row));
    for (viewer::MeasurementRow &row : viewer::SectionRows(section, cursorA, cursorB, CursorWindow(), circleLimit))
        rows.push_back(std::move(row));
    return rows;
}

// Returns an empty string on success and otherwise a message for the user. The table is written
// before the picture is taken, so a failed capture does not cost the numbers.
QString MeasuringSession::ExportMeasurements(const QString &csvPath)
{
    const std::vector<viewer::MeasurementRow> rows = Rows();
    if (rows.empty())
        return "There are no measurements to export yet";
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODate);
    const std::string csv = viewer::MeasurementsCsv(rows, cloudPoints, time.toStdString());
    // Stops here on failure, so no picture is left without its table.
    if (!platform::ReplaceFileWith(csvPath.toStdString(), csv))
        return "Could not write " + csvPath;
    const QFileInfo info(csvPath);
    // Only the last ending is replaced: "part.v2.csv" gets its picture in "part.v2.png" in the
    // same folder.
    const QString pngPath = info.dir().filePath(info.completeBaseName() + ".png");
    TOpenGLThread *thread = renderThread();
    const QImage view = thread != nullptr ? thread->GrabFrame(60000) : QImage();
    // Covers both the absence of a view and a capture that gave no image; the message says that
    // the table exists all the same.
    if (view.isNull())
        return "The measurements are in " + csvPath + ", but the 3D view could not be captured";
    if (!view.save(pngPath, "PNG"))
        return "The measurements are in " + csvPath + ", but " + pngPath + " could not be written";
    return {};
}

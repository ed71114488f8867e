#pragma once
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "viewer/MeasurementReport.h"
#include "viewer/ReferencePlane.h"
#include "viewer/SurfaceMeasures.h"
#include "viewer/VectorOperations.h"

class TOpenGLThread;
namespace viewer
{
class CloudSession;
}

// The measuring tools of the 3D view: reference plane, deviation colours, volume and cross-section.
// Rectangles and lines drawn on the view keep the camera they were drawn with; the measurements run
// on the cloud session's thread over the cloud as it is, again each second while it grows, and the
// results come back here; the render thread shows the tools and the deviation colours. Owner: the UI thread.
class MeasuringSession : public QObject
{
    Q_OBJECT
public:
    enum class Tool { None, PlaneRectangle, VolumeRectangle, SectionLine };

    // cloud: the cloud measured; renderThread: the view the tools are drawn on (none while it is closed).
    MeasuringSession(viewer::CloudSession &cloud, std::function<TOpenGLThread *()> renderThread,
                     QObject *parent = nullptr);

    // The next left-button drag on the view draws this tool's shape instead of moving the view.
    void Arm(Tool tool);
    Tool Armed() const { return armed; }
    // Mouse on the view (window coordinates); true when the gesture took the event.
    bool MousePress(QPointF position, Qt::MouseButton button);
    bool MouseMove(QPointF position);
    bool MouseRelease(QPointF position);

    // The tools, with shapes in the view's device pixels (y from the top).
    void PlaneFromRectangle(const QRectF &rectangle);
    // Through the last three picked points; false (with LastError) with fewer.
    bool PlaneFromPicks();
    void ClearPlane();
    // Whether a plane from a rectangle leaves its outliers out (on at first) or is the least-squares
    // plane of all its points; the plane is fitted again.
    void SetLeaveOutOutliers(bool leaveOut);
    bool LeaveOutOutliers() const { return leaveOutOutliers; }
    void SetDeviationShown(bool shown);
    // Half-range of the deviation colours in mm; 0 follows the plane's RMS.
    void SetDeviationRange(double mm);
    void VolumeFromRectangle(const QRectF &rectangle);
    // The same tools over areas and a line given in the cloud's own coordinates (a floor box, a
    // line on the floor from (startX, startZ) to (endX, endZ)), as the command line takes them.
    void PlaneFromArea(const viewer::Selection &area);
    void VolumeFromArea(const viewer::Selection &area);
    void SectionAlongFloorLine(double startX, double startZ, double endX, double endZ);
    void SetCellSize(double mm);
    void SectionFromLine(QPointF start, QPointF end);
    void SetBand(double mm);
    // Largest RMS distance of the points between the cursors from their circle for a radius, in mm.
    void SetCircleLimit(double mm);
    // The chart's cursors, in mm along the section line.
    void SetCursors(double a, double b);
    // Measures everything again on the cloud as it is now.
    void Refresh();
    // Hands the deviation colours and the drawn tools to the render thread.
    void ApplyToView();
    // A new render thread draws the view: it gets everything again, and the cloud is measured anew.
    void ViewReplaced();

    const viewer::PlaneFit &PlaneResult() const { return plane; }
    const viewer::VolumeResult &VolumeResult() const { return volume; }
    const viewer::Section &SectionResult() const { return section; }
    double CursorA() const { return cursorA; }
    double CursorB() const { return cursorB; }
    // Width of the stretch around a cursor whose mean height the cursor reads.
    double CursorWindow() const;
    bool DeviationShown() const { return deviationShown; }
    double DeviationRange() const;
    double CellSize() const { return cellSize; }
    double Band() const { return band; }
    double CircleLimit() const { return circleLimit; }
    long long CloudPoints() const { return cloudPoints; }
    QString LastError() const { return lastError; }
    std::vector<viewer::MeasurementRow> Rows() const;
    // Measurements done since creation (tests wait for the next).
    long long Completed() const { return completed; }

    // Writes the rows as CSV and the view as shown as PNG beside it (same name, ".png").
    // Returns the error, empty when both were written.
    QString ExportMeasurements(const QString &csvPath);

    // Results or the armed tool changed.
    std::function<void()> Changed;

private:
    struct Request;
    struct Outcome;
    void Measure(bool onlyWhenGrown);
    void Take(const Outcome &outcome);
    void UpdateOverlay();
    QPointF DevicePixels(QPointF windowPosition) const;
    // The points a rectangle of the view holds, with the camera of the last frame; none without a view.
    std::optional<viewer::Selection> AreaOnView(const QRectF &rectangle) const;

    viewer::CloudSession &cloud;
    std::function<TOpenGLThread *()> renderThread;
    QTimer growthTimer;
    Tool armed = Tool::None;
    bool dragging = false;
    QPointF dragStart, dragEnd;

    std::optional<viewer::Selection> planeArea, volumeArea;
    bool planeFromPicks = false;
    bool leaveOutOutliers = true;
    viewer::PlaneFit plane;
    bool deviationShown = false;
    double deviationRange = 0;
    viewer::VolumeResult volume;
    double cellSize = 1.0;
    // The section line as drawn (device pixels with its camera) until it has a place on the floor.
    std::optional<std::pair<QPointF, QPointF>> sectionDrawn;
    ViewMatrices sectionCamera;
    bool sectionPlaced = false;
    int sectionLine = 0; // counts the lines given, so a measurement of an older one is not taken for it
    double sectionStartX = 0, sectionStartZ = 0, sectionEndX = 0, sectionEndZ = 0;
    viewer::Section section;
    double band = 1.0;
    double circleLimit = viewer::DefaultCircleResidualLimit;
    double cursorA = 0, cursorB = 0;
    bool cursorsSet = false;
    long long cloudPoints = 0;
    long long measuredPoints = -1;
    bool measuring = false;
    bool measureAgain = false;
    long long completed = 0;
    // The deviation colours last handed to which render thread.
    TOpenGLThread *colouredView = nullptr;
    std::optional<viewer::DeviationColours> shownColours;
    QString lastError;
};

// The measuring tools on a real render thread: shapes drawn on the view, results from the cloud the
// thread draws, deviation colours on screen (also for points that arrive later), and the report.
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

#include "RenderTestScene.h"
#include "viewer/render/MeasuringPanel.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/SectionChart.h"

namespace
{

// Window pixel (y from the top) of a store point in the matrices of the last frame.
QPointF ScreenPoint(const ViewMatrices &m, double x, double y, double z)
{
    double wx = 0, wy = 0, wz = 0;
    TVectorOperations::Project(x, y, z, m, wx, wy, wz);
    return {wx, m.Viewport[3] - wy};
}

QRectF ScreenBox(const ViewMatrices &m, double x0, double z0, double x1, double z1)
{
    return QRectF(ScreenPoint(m, x0, 0, z0), ScreenPoint(m, x1, 0, z1)).normalized();
}

// A view straight down on the floor, open to the cloud, which is drawn in one colour.
void LookStraightDown(RenderTestScene &scene)
{
    scene.thread->View().SetRotation(0, -90);
    scene.cloud.Appender.SetTypeOfDrawing(0);
    scene.settings.MaxAmountOfProfiles = 100000;
    scene.cloud.SetViewOpen(true);
}

// The session's next measurement after `before` came back.
bool Measured(const MeasuringSession &session, long long before)
{
    return RenderTestScene::WaitUntil([&] { return session.Completed() > before; });
}

// A floor at height 0 on a 1 mm grid (x from -99.5 to 99.5, z from -74.5 to 74.5) with a box of
// 40 x 30 mm and 10 mm high on it (x 20..60, z -15..15): its top replaces the floor there.
void AddFloorWithBox(RenderTestScene &scene, double zFrom, double zTo)
{
    std::lock_guard guard(scene.store.Lock());
    int count = scene.store.get_amount_of_points();
    for (double z = zFrom; z < zTo; z += 1.0)
        for (double x = -99.5; x < 100; x += 1.0) {
            const bool onBox = x > 20 && x < 60 && z > -15 && z < 15;
            PointRecord &r = scene.store.points[count++];
            r = PointRecord{};
            r.x = static_cast<float>(x);
            r.y = onBox ? 10.0f : 0.0f;
            r.z = static_cast<float>(z);
            r.intensity = 200;
        }
    scene.store.set_amount_of_points(count);
    scene.thread->RedoColours();
}

// The rest of the same floor and box as a sensor delivers it: one profile per millimetre of travel.
void AppendFloorWithBoxProfiles(RenderTestScene &scene, double zFrom, double zTo)
{
    {
        std::lock_guard guard(scene.store.Lock());
        scene.cloud.Appender.WriteIndex = static_cast<unsigned>(scene.store.get_amount_of_points());
    }
    std::vector<std::complex<double>> profile(4096);
    std::vector<unsigned char> intensity(4096, 0);
    for (int i = 0; i < 200; ++i)
        intensity[static_cast<std::size_t>(i)] = 200;
    for (double z = zFrom; z < zTo; z += 1.0) {
        for (int i = 0; i < 200; ++i) {
            const double x = -99.5 + i;
            profile[static_cast<std::size_t>(i)] = {x, x > 20 && x < 60 && z < 15 ? 10.0 : 0.0};
        }
        scene.cloud.Append(profile.data(), intensity.data(), z);
    }
}

Rgb Pixel(const QImage &image, QPointF p)
{
    return PixelAt(image, static_cast<int>(p.x()), static_cast<int>(p.y()));
}

bool IsGreen(Rgb c)
{
    return c.g > 200 && c.r < 60 && c.b < 60;
}

bool IsRed(Rgb c)
{
    return c.r > 200 && c.g < 60 && c.b < 60;
}

std::string RowValue(const MeasuringSession &session, const std::string &name)
{
    for (const viewer::MeasurementRow &row : session.Rows())
        if (row.Name == name)
            return row.Value;
    return "(missing)";
}

} // namespace

TEST(Measuring, ToolsDrawnOnTheViewMeasureTheCloudAndColourItByDeviation)
{
    RenderTestScene scene(100000, 400, 300);
    LookStraightDown(scene);
    scene.settings.PointSize = 3;
    AddFloorWithBox(scene, -74.5, 0); // the near half; the rest arrives later
    ASSERT_TRUE(scene.StartRendering());
    scene.Frame();
    MeasuringSession session(scene.cloud, [&] { return scene.thread.get(); });
    const ViewMatrices view = scene.thread->View().LastMatrices();

    // Plane: a rectangle dragged over bare floor.
    session.Arm(MeasuringSession::Tool::PlaneRectangle);
    const QRectF floor = ScreenBox(view, -90, -70, -10, -5);
    long long before = session.Completed();
    EXPECT_TRUE(session.MousePress(floor.topLeft(), Qt::LeftButton));
    EXPECT_TRUE(session.MouseMove(floor.center()));
    EXPECT_TRUE(session.MouseRelease(floor.bottomRight()));
    EXPECT_EQ(session.Armed(), MeasuringSession::Tool::None);
    EXPECT_FALSE(session.MousePress(floor.center(), Qt::LeftButton)) << "one drag per arming";
    ASSERT_TRUE(Measured(session, before));
    const viewer::PlaneFit &plane = session.PlaneResult();
    ASSERT_TRUE(plane.Valid) << plane.Error;
    EXPECT_NEAR(plane.Plane.TiltDegrees(), 0.0, 0.01);
    EXPECT_NEAR(plane.Rms, 0.0, 1e-4);
    EXPECT_NEAR(plane.Points, 80 * 65, 2 * 80 + 2 * 65); // the rectangle's edges fall between grid lines

    // Deviation colours: floor green, the box's top (10 mm above a 5 mm range) red.
    session.SetDeviationRange(5);
    session.SetDeviationShown(true);
    QImage image = scene.Frame();
    EXPECT_TRUE(IsGreen(Pixel(image, ScreenPoint(view, -50, 0, -40))));
    EXPECT_TRUE(IsRed(Pixel(image, ScreenPoint(view, 40, 10, -8))));

    // The cloud grows profile by profile: the new half is coloured by deviation as it arrives.
    AppendFloorWithBoxProfiles(scene, 0.5, 75);
    image = scene.Frame();
    EXPECT_TRUE(IsGreen(Pixel(image, ScreenPoint(view, -50, 0, 40))));
    EXPECT_TRUE(IsRed(Pixel(image, ScreenPoint(view, 40, 10, 8))));
    EXPECT_TRUE(IsRed(Pixel(image, ScreenPoint(view, 40, 10, -8))));

    // Volume around the box: 40 x 30 x 10 mm on 1 mm cells.
    before = session.Completed();
    session.VolumeFromRectangle(ScreenBox(view, 10, -25, 70, 25));
    ASSERT_TRUE(Measured(session, before));
    ASSERT_TRUE(session.VolumeResult().Valid) << session.VolumeResult().Error;
    EXPECT_NEAR(session.VolumeResult().Above, 12000.0, 60.0);
    EXPECT_NEAR(session.VolumeResult().Below, 0.0, 1.0);
    EXPECT_TRUE(session.VolumeResult().EmptyCells.empty());

    // Section across the box, placed on the reference plane; the cursors read the step.
    before = session.Completed();
    session.SectionFromLine(ScreenPoint(view, -95, 0, 0.5), ScreenPoint(view, 95, 0, 0.5));
    ASSERT_TRUE(Measured(session, before));
    const viewer::Section &section = session.SectionResult();
    ASSERT_TRUE(section.Valid) << section.Error;
    EXPECT_NEAR(section.Length, 190.0, 2.0);
    ASSERT_FALSE(section.Points.empty());
    const double startX = section.StartX;
    session.SetCursors(-50 - startX, 40 - startX);
    EXPECT_EQ(RowValue(session, "Cursor height difference"), "10.0000");
    EXPECT_EQ(RowValue(session, "Volume above plane"), viewer::FormatMeasurement(session.VolumeResult().Above));

    // The report: the rows shown, the cloud's size, and the view as a PNG beside it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csvPath = folder.filePath("report.csv");
    EXPECT_EQ(session.ExportMeasurements(csvPath), QString());
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(text.startsWith("Measurement,Value,Unit,Cloud points,Time\n"));
    const QString points = QString::number(200 * 150);
    EXPECT_TRUE(text.contains("Cursor height difference,10.0000,mm," + points + ",")) << text.toStdString();
    EXPECT_TRUE(text.contains("Volume above plane," + QString::fromStdString(RowValue(session, "Volume above plane")) +
                              ",mm3," + points + ","));
    const QImage png(folder.filePath("report.png"));
    EXPECT_EQ(png.size(), QSize(400, 300));
    EXPECT_TRUE(IsRed(Pixel(png, ScreenPoint(view, 40, 10, 8))));

    // A render thread that ends with a measurement pending drops it; its successor is asked again.
    scene.thread->SetPaused(true);
    RenderTestScene::Pump(100);
    before = session.Completed();
    session.Refresh();
    scene.thread->Stop();
    scene.thread = std::make_unique<TOpenGLThread>(&scene.host, scene.settings, scene.cloud);
    scene.thread->FrameNewClouds = false;
    scene.thread->View().SetTranslation(0, 0, -300);
    scene.thread->View().SetRotation(0, -90);
    session.ViewReplaced();
    ASSERT_TRUE(scene.StartRendering());
    ASSERT_TRUE(Measured(session, before)) << "the measurement was lost with the old render thread";
    EXPECT_EQ(RowValue(session, "Cursor height difference"), "10.0000");
    image = scene.Frame();
    EXPECT_TRUE(IsRed(Pixel(image, ScreenPoint(view, 40, 10, 8)))) << "the new view shows the deviation colours";

    // Clearing the plane brings the height colours back.
    session.ClearPlane();
    image = scene.Frame();
    EXPECT_FALSE(IsRed(Pixel(image, ScreenPoint(view, 40, 10, 8))));
    EXPECT_FALSE(session.PlaneResult().Valid);
}

namespace
{

constexpr double PartTilt = 20 * 3.14159265358979323846 / 180;

// A point of a part tilted by 20 degrees about the travel (z): s across the floor, h above it.
viewer::Vec3d OnTiltedPart(double s, double h, double t)
{
    return {s * std::cos(PartTilt) - h * std::sin(PartTilt), s * std::sin(PartTilt) + h * std::cos(PartTilt), t};
}

// The floor with the box of AddFloorWithBox, on that tilted part.
void AddTiltedFloorWithBox(RenderTestScene &scene)
{
    std::lock_guard guard(scene.store.Lock());
    int count = scene.store.get_amount_of_points();
    for (double t = -74.5; t < 75; t += 1.0)
        for (double s = -99.5; s < 100; s += 1.0) {
            const bool onBox = s > 20 && s < 60 && t > -15 && t < 15;
            const viewer::Vec3d p = OnTiltedPart(s, onBox ? 10 : 0, t);
            PointRecord &r = scene.store.points[count++];
            r = PointRecord{};
            r.x = static_cast<float>(p.x);
            r.y = static_cast<float>(p.y);
            r.z = static_cast<float>(p.z);
            r.intensity = 200;
        }
    scene.store.set_amount_of_points(count);
    scene.thread->RedoColours();
}

QPointF ScreenPointOf(const ViewMatrices &m, const viewer::Vec3d &p)
{
    return ScreenPoint(m, p.x, p.y, p.z);
}

double AlongOf(const viewer::Section &section, const viewer::Vec3d &p)
{
    return (p - section.Origin).Dot(section.Along);
}

double RowNumber(const MeasuringSession &session, const std::string &name)
{
    const std::string value = RowValue(session, name);
    return value == "(missing)" ? std::nan("") : std::stod(value);
}

} // namespace

// On a tilted part the window's section is cut in the fitted plane's frame: the box reads its height,
// the chart says its heights are above the plane; without the plane the section is cut again with raw
// heights and the chart says that.
TEST(Measuring, SectionOnATiltedPartIsMeasuredAboveThePlaneAndTheChartSaysSo)
{
    RenderTestScene scene(100000, 400, 300);
    LookStraightDown(scene);
    AddTiltedFloorWithBox(scene);
    ASSERT_TRUE(scene.StartRendering());
    scene.Frame();
    MeasuringSession session(scene.cloud, [&] { return scene.thread.get(); });
    const ViewMatrices view = scene.thread->View().LastMatrices();

    long long before = session.Completed();
    session.PlaneFromRectangle(
        QRectF(ScreenPointOf(view, OnTiltedPart(-85, 0, -65)), ScreenPointOf(view, OnTiltedPart(-15, 0, -10)))
            .normalized());
    ASSERT_TRUE(Measured(session, before));
    ASSERT_TRUE(session.PlaneResult().Valid) << session.PlaneResult().Error;
    EXPECT_NEAR(session.PlaneResult().Plane.TiltDegrees(), 20, 0.01);

    before = session.Completed();
    session.SectionFromLine(ScreenPointOf(view, OnTiltedPart(-95, 0, 0.5)),
                            ScreenPointOf(view, OnTiltedPart(95, 0, 0.5)));
    ASSERT_TRUE(Measured(session, before));
    const viewer::Section &section = session.SectionResult();
    ASSERT_TRUE(section.Valid) << section.Error;
    EXPECT_TRUE(section.AgainstPlane);
    EXPECT_NEAR(section.Length, 190, 2) << "the line's length in the plane, 179 mm on the floor";
    const double onFloor = AlongOf(section, OnTiltedPart(-50, 0, 0.5));
    const double onBox = AlongOf(section, OnTiltedPart(40, 0, 0.5));
    EXPECT_NEAR(onBox - onFloor, 90, 0.05) << "distances along the part";
    session.SetCursors(onFloor, onBox);
    EXPECT_EQ(RowValue(session, "Section heights"), "above the reference plane");
    EXPECT_NEAR(RowNumber(session, "Cursor height difference"), 10, 0.005);

    // The view marks the cursors where the points they read lie, the band on the plane across the line.
    MeasuringOverlay shown;
    PlaceSectionOverlay(shown, section, session.CursorA(), session.CursorB(), session.CursorWindow());
    ASSERT_TRUE(shown.SectionShown);
    EXPECT_LT((shown.CursorA - OnTiltedPart(-50, 0, 0.5)).Length(), 0.05);
    EXPECT_LT((shown.CursorB - OnTiltedPart(40, 10, 0.5)).Length(), 0.05);
    const viewer::Plane &plane = session.PlaneResult().Plane;
    const double bandHeight = plane.SignedDistance(shown.SectionStart.x, shown.SectionStart.y, shown.SectionStart.z);
    for (const viewer::Vec3d &corner : shown.SectionCorners) {
        EXPECT_NEAR(plane.SignedDistance(corner.x, corner.y, corner.z), bandHeight, 1e-6);
        EXPECT_NEAR(std::fabs((corner - shown.SectionStart).Dot(section.Across)), section.Band / 2, 1e-6);
    }

    SectionChart chart;
    chart.resize(640, 210);
    chart.Show(section, session.CursorA(), session.CursorB(), session.CursorWindow(), session.CircleLimit());
    EXPECT_EQ(chart.HeightTitle(), "Height above reference plane (mm)");
    EXPECT_TRUE(chart.Readout().contains("Height difference " +
                                         QString::fromStdString(RowValue(session, "Cursor height difference"))))
        << chart.Readout().toStdString();
    EXPECT_TRUE(chart.grab().save(LUMETRA_BIN_DIR "/section-chart-plane.png"));

    // The plane goes: the section is cut again on the floor, with the records' heights.
    before = session.Completed();
    session.ClearPlane();
    ASSERT_TRUE(Measured(session, before));
    ASSERT_TRUE(session.SectionResult().Valid) << session.SectionResult().Error;
    EXPECT_FALSE(session.SectionResult().AgainstPlane);
    EXPECT_EQ(RowValue(session, "Section heights"), "raw (no reference plane)");
    chart.Show(session.SectionResult(), session.CursorA(), session.CursorB(), session.CursorWindow(),
               session.CircleLimit());
    EXPECT_EQ(chart.HeightTitle(), "Height (mm), no reference plane");
    EXPECT_TRUE(chart.grab().save(LUMETRA_BIN_DIR "/section-chart-raw.png"));
}

// A rectangle that takes in a corner of the box: its top is left out of the plane as outliers and
// counted; with "Leave out outliers" unchecked the plane is the least-squares plane of all its points.
TEST(Measuring, APlaneOverACornerOfTheBoxLeavesItsTopOutUntilTheBoxIsUnchecked)
{
    RenderTestScene scene(100000, 400, 300);
    LookStraightDown(scene);
    AddFloorWithBox(scene, -74.5, 75);
    ASSERT_TRUE(scene.StartRendering());
    scene.Frame();
    MeasuringSession session(scene.cloud, [&] { return scene.thread.get(); });
    MeasuringPanel panel(session);
    session.Changed = [&] { panel.ShowSession(); };
    const ViewMatrices view = scene.thread->View().LastMatrices();
    EXPECT_TRUE(panel.CheckBoxLeaveOutOutliers->isChecked()) << "on at first";

    // Floor x -60..30, z -40..40, of which the box's top holds x 20..30, z -15..15 (less at its edge:
    // seen in perspective, the top is nearer the camera).
    const QRectF rectangle = ScreenBox(view, -60, -40, 30, 40);
    const viewer::Selection area = viewer::Selection::ScreenRectangle(view, rectangle.left(), rectangle.top(),
                                                                      rectangle.right(), rectangle.bottom());
    long long inside = 0, onTheBox = 0;
    for (int i = 0; i < scene.store.get_amount_of_points(); ++i) {
        const PointRecord &p = scene.store.points[i];
        if (area.Contains(p.x, p.y, p.z)) {
            ++inside;
            onTheBox += p.y > 5 ? 1 : 0;
        }
    }
    ASSERT_GT(onTheBox, 8 * 30);
    long long before = session.Completed();
    session.PlaneFromRectangle(rectangle);
    ASSERT_TRUE(Measured(session, before));
    const viewer::PlaneFit &plane = session.PlaneResult();
    ASSERT_TRUE(plane.Valid) << plane.Error;
    EXPECT_EQ(plane.Outliers, onTheBox);
    EXPECT_EQ(plane.Points, inside - onTheBox);
    EXPECT_EQ(RowValue(session, "Plane outliers"), std::to_string(onTheBox));
    EXPECT_EQ(RowValue(session, "Plane RMS residual"), "0.0000");
    EXPECT_EQ(RowValue(session, "Plane tilt"), "0.0000");

    before = session.Completed();
    panel.CheckBoxLeaveOutOutliers->click();
    EXPECT_FALSE(session.LeaveOutOutliers());
    ASSERT_TRUE(Measured(session, before));
    EXPECT_FALSE(panel.CheckBoxLeaveOutOutliers->isChecked());
    EXPECT_EQ(session.PlaneResult().Points, inside);
    EXPECT_EQ(RowValue(session, "Plane outliers"), "(missing)");
    const double share = static_cast<double>(onTheBox) / static_cast<double>(inside);
    EXPECT_NEAR(session.PlaneResult().Rms, 10 * std::sqrt(share * (1 - share)), 0.2);
}

// The window's results table and the command line measure the same cloud over the same areas: the
// same rows, names, values and units, in the same order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <cstdio>
#include <string>

#include "cli/CliProcess.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/render/MeasuringPanel.h"
#include "viewer/render/MeasuringSession.h"

namespace
{

constexpr int Steps = 200; // 0.5 mm grid, 0 .. 100 mm both ways

// A floor rising 1 mm in 16 along x with a block 12 mm high on it (x 60..90, z 30..70). Every value is
// a multiple of 1/32, so the text file holds the store's floats exactly.
PointRecord FloorPoint(int i, int j)
{
    const double x = 0.5 * i, z = 0.5 * j;
    const bool onBlock = x >= 60 && x < 90 && z >= 30 && z < 70;
    PointRecord r{};
    r.x = static_cast<float>(x);
    r.y = static_cast<float>(x / 16 + (onBlock ? 12 : 0));
    r.z = static_cast<float>(z);
    r.intensity = 200;
    return r;
}

bool WaitForMeasurement(MeasuringSession &session, long long after)
{
    QElapsedTimer waited;
    waited.start();
    while (session.Completed() <= after && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return session.Completed() > after;
}

} // namespace

TEST(MeasuringRows, TheWindowsTableAndTheCommandLineGiveTheSameRows)
{
    clitest::TempDir dir;
    TProgramSettings settings;
    CData3D store{(Steps + 1) * (Steps + 1)};
    viewer::CloudSession cloud{store, settings};
    std::string text;
    {
        std::lock_guard guard(store.Lock());
        int count = 0;
        char line[96];
        for (int i = 0; i <= Steps; ++i)
            for (int j = 0; j <= Steps; ++j) {
                const PointRecord r = FloorPoint(i, j);
                store.points[count++] = r;
                // The file's axes: X across, Y the travel, Z the height.
                text.append(line, std::snprintf(line, sizeof line, "%.5f %.5f %.5f\n", r.x, r.z, r.y));
            }
        store.set_amount_of_points(count);
    }
    clitest::WriteAll(dir.File("floor.txt"), text);

    const clitest::ProcessRun run =
        clitest::Cli({"measure", dir.File("floor.txt"), "--plane-box", "2,3,45,97", "--volume-box", "55,20,95,80",
                      "--section", "5,50.25,95,50.25", "--cursors", "20,70"});
    ASSERT_EQ(run.code, 0) << run.err;

    MeasuringSession session(cloud, [] { return nullptr; });
    MeasuringPanel panel(session);
    session.PlaneFromArea(viewer::Selection::FloorBox(2, 3, 45, 97));
    session.VolumeFromArea(viewer::Selection::FloorBox(55, 20, 95, 80));
    session.SectionAlongFloorLine(5, 50.25, 95, 50.25);
    // The setters asked while a measurement ran: the one after them holds all three.
    ASSERT_TRUE(WaitForMeasurement(session, 0));
    const long long measured = session.Completed();
    session.Refresh();
    ASSERT_TRUE(WaitForMeasurement(session, measured));
    ASSERT_TRUE(session.LastError().isEmpty()) << session.LastError().toStdString();
    session.SetCursors(20, 70);
    panel.ShowSession();

    const std::vector<clitest::PrintedRow> printed = clitest::PrintedTable(run.out);
    ASSERT_EQ(panel.TableResults->rowCount(), static_cast<int>(printed.size())) << run.out;
    for (int row = 0; row < panel.TableResults->rowCount(); ++row) {
        const auto cell = [&](int column) { return panel.TableResults->item(row, column)->text().toStdString(); };
        const clitest::PrintedRow &p = printed[static_cast<std::size_t>(row)];
        EXPECT_EQ(cell(0), p.name);
        EXPECT_EQ(cell(1), p.value) << p.name;
        EXPECT_EQ(cell(2), p.unit) << p.name;
    }
}

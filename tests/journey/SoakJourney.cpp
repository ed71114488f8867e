// Long runs of the whole program against the simulators, with resident memory and thread count taken
// before and after. The CI runs them small; the environment knobs give the full-scale run by hand:
//   LUMETRA_SOAK_REOPENS   acquisition window closed and opened again with live data (default 12)
//   LUMETRA_SOAK_SILENT_S  seconds on each silent connection (default 4)
//   LUMETRA_SOAK_SAVES     saves while the profile sensor delivers (default 4)
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSavingComponents.h"
#include "platform/OwnThread.h"
#include "soak/SoakSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>

#include <cmath>
#include <gtest/gtest.h>

using namespace journey;

namespace
{

struct Footprint {
    long ResidentKb;
    int Threads;
    // The program's own threads: a reopen that leaks one shows here, apart from the libraries' pools
    // (Qt's, the software renderer's), which start and end threads on their own.
    int OwnThreads;
};

Footprint Measure()
{
    return {soak::ResidentKb(), ThreadCount(), platform::OwnThread::Count()};
}

// Threads the libraries' pools may hold beyond the warmed-up count at any moment; a thread leaked per
// reopen exceeds it within a few rounds.
constexpr int LibraryPoolSlack = 2;

// Threads end a little after the window that ran them closes; wait until the count is back.
bool ThreadsSettleAt(int threads)
{
    return WaitUntil([&] { return ThreadCount() <= threads; }, 10000);
}

void ReportFootprint(const std::string &run, const Footprint &before, const Footprint &after)
{
    soak::Report(run + ": resident " + std::to_string(before.ResidentKb / 1024) + " -> " +
                 std::to_string(after.ResidentKb / 1024) + " MB, threads " + std::to_string(before.Threads) + " -> " +
                 std::to_string(after.Threads) + " (own " + std::to_string(before.OwnThreads) + " -> " +
                 std::to_string(after.OwnThreads) + ")");
}

// Every line of a saved cloud holds three or four finite numbers.
bool EveryLineIsAPoint(const std::filesystem::path &file, long long &points)
{
    std::ifstream in(file);
    points = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        const char *at = line.c_str();
        int fields = 0;
        for (char *end = nullptr;; at = end) {
            const double value = std::strtod(at, &end);
            if (end == at)
                break;
            if (!std::isfinite(value))
                return false;
            ++fields;
        }
        if (fields < 3 || fields > 4)
            return false;
        ++points;
    }
    return points > 0;
}

} // namespace

TEST(Soak, AcquisitionWindowReopenedWithLiveData)
{
    constexpr long WarmUpRounds = 13;
    ChildProcess profileSensor, server;
    ASSERT_TRUE(profileSensor.Start("profile-sensor-sim", {"--port", "0", "--rate", "2000"}));
    ASSERT_TRUE(server.Start("pointstream-server", {"--port", "0", "--rate", "200", "--points", "2048"}));
    ProgramRun run("soak-reopen");
    // A small cloud that restarts often: every page of the store is in use from the second round on, so
    // what grows after that is what the reopening leaks.
    run.Seed({{"Port", std::to_string(profileSensor.Port())}, {"MaxAmountOfProfiles", "50000"}});
    const long reopens = std::max(soak::Scale("LUMETRA_SOAK_REOPENS", 20), WarmUpRounds + 2);

    run.Run([&] {
        Footprint first{};
        for (long round = 0; round < reopens; ++round) {
            // Alternate the sources: each connect closes the window with live data and opens it again.
            const bool profile = round % 2 == 0;
            ASSERT_TRUE(
                TryToConnect(profile ? SimulatedSource::ProfileSensor : SimulatedSource::TcpServer, server.Port()))
                << "round " << round;
            ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 0; }, 10000)) << "no live data in round " << round;
            Wait(300);
            // Warmed up: the store, the render buffers and the thread pools exist, and the software
            // renderer's scene memory has grown in steps to the largest picture (measured: resident
            // memory is flat from the 13th round on, over 40 rounds).
            if (round == WarmUpRounds)
                first = Measure();
        }
        const Footprint last = Measure();
        ReportFootprint(std::to_string(reopens) + " reopens", first, last);
        EXPECT_LE(last.OwnThreads, first.OwnThreads);
        EXPECT_LE(last.Threads, first.Threads + LibraryPoolSlack);
        // The store is allocated once; what may grow is the allocator's slack (up to about 50 MB on a busy
        // machine), not a copy per window: over the 200 reopens of the full run even half a megabyte per
        // reopen would exceed the bound.
        EXPECT_LT(last.ResidentKb - first.ResidentKb, 96 * 1024);
    });
}

TEST(Soak, SilentConnectionsStayResponsiveAndStopPromptly)
{
    ChildProcess profileSensor, sensor3d, server;
    ASSERT_TRUE(
        profileSensor.Start("profile-sensor-sim", {"--port", "0", "--stall-after", "1", "--stall-ms", "3600000"}));
    ASSERT_TRUE(server.Start("pointstream-server", {"--port", "0", "--silent"}));
    // The 3D sensor shares the "Port" setting; it listens on its own address.
    ASSERT_TRUE(sensor3d.Start("sl3d-sensor-sim", {"--address", "127.0.0.2", "--port",
                                                   std::to_string(profileSensor.Port()), "--slow-ms", "600000"}));
    ProgramRun run("soak-silent");
    run.Seed({{"Port", std::to_string(profileSensor.Port())}});
    const int silentMs = static_cast<int>(soak::Scale("LUMETRA_SOAK_SILENT_S", 4) * 1000);

    run.Run([&] {
        // Warm-up: each source has run once (thread pools, render side, the sensor library's link), and the
        // run starts and ends connected to the profile sensor, so both footprints are taken in one state.
        ASSERT_TRUE(TryToConnect(SimulatedSource::ProfileSensor));
        ASSERT_TRUE(TryToConnect(SimulatedSource::TcpServer, server.Port()));
        ASSERT_TRUE(TryToConnect(SimulatedSource::ProfileSensor));
        Wait(500);
        const Footprint before = Measure();
        // A 3D sensor that accepts and never answers: the opening gives up and says so.
        const auto opening = std::chrono::steady_clock::now();
        TryToConnect(SimulatedSource::Sensor3D);
        EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 60000));
        soak::Report(
            "silent 3D sensor given up after " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - opening).count()) +
            " s: " +
            (run.Dialogs.dialogs.messages.empty() ? std::string("(no message)")
                                                  : run.Dialogs.dialogs.messages.back().text.toStdString()));
        EXPECT_FALSE(App().DlgNewScannerWindow->IsOpen());
        EXPECT_FALSE(run.Dialogs.dialogs.messages.empty()) << "a silent 3D sensor was not reported";
        for (SimulatedSource source : {SimulatedSource::ProfileSensor, SimulatedSource::TcpServer}) {
            ASSERT_TRUE(TryToConnect(source, server.Port()));
            // The UI keeps answering: a timer fires on time all along.
            const auto start = std::chrono::steady_clock::now();
            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(100);
            Wait(silentMs);
            const auto elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            EXPECT_GE(ticks, elapsedMs / 100 / 2) << "the UI thread stalled";
            EXPECT_LE(ShownPointCount(), 2048);
        }
        // Leaving the silent stream for the profile sensor must not wait on the silent link.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(TryToConnect(SimulatedSource::ProfileSensor));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(ThreadsSettleAt(before.Threads)) << ThreadCount() << " threads, " << before.Threads << " before";
        const Footprint after = Measure();
        ReportFootprint("silent sources", before, after);
        EXPECT_LT(after.ResidentKb - before.ResidentKb, 64 * 1024);
    });
}

TEST(Soak, SavesWhileTheProfileSensorDelivers)
{
    ChildProcess profileSensor;
    ASSERT_TRUE(profileSensor.Start("profile-sensor-sim", {"--port", "0", "--rate", "200"}));
    ProgramRun run("soak-save");
    // Room for the whole run: each save holds at least the points shown when it was asked for.
    run.Seed({{"Port", std::to_string(profileSensor.Port())}, {"MaxAmountOfProfiles", "20000000"}});
    const long saves = soak::Scale("LUMETRA_SOAK_SAVES", 4);

    run.Run([&] {
        ASSERT_TRUE(TryToConnect(SimulatedSource::ProfileSensor));
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 50000; }, 20000)) << "points " << ShownPointCount();
        Footprint first{};
        for (long save = 0; save < saves; ++save) {
            const std::filesystem::path file = run.Folder / ("cloud-" + std::to_string(save % 2) + ".txt");
            std::filesystem::remove(file);
            run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(file.string()));
            ModalScript options;
            options.Expect(App().DlgSelectSavingComponents, [] {
                Click(App().DlgSelectSavingComponents->ComponentItems->button(1));
                Click(App().DlgSelectSavingComponents->Button1);
            });
            const int shownAtRequest = ShownPointCount();
            ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Save3Dfile1);
            ASSERT_TRUE(WaitUntil([&] { return options.Finished(); }, 5000));
            // The file appears whole (written aside and renamed), while the cloud keeps growing.
            ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }, 30000)) << "save " << save;
            const int shownAfterSave = ShownPointCount();
            long long points = 0;
            EXPECT_TRUE(EveryLineIsAPoint(file, points)) << file;
            EXPECT_GE(points, shownAtRequest);
            EXPECT_TRUE(WaitUntil([&] { return ShownPointCount() != shownAfterSave; }, 5000))
                << "acquisition stopped while saving";
            if (save == 0)
                first = Measure();
        }
        const Footprint last = Measure();
        ReportFootprint(std::to_string(saves) + " saves while acquiring", first, last);
        EXPECT_LE(last.OwnThreads, first.OwnThreads);
        EXPECT_LE(last.Threads, first.Threads + LibraryPoolSlack);
        EXPECT_TRUE(run.Dialogs.dialogs.messages.empty());
    });
}

// The operator's journey with the TCP server source (pointstream-server): connect, type address and
// port, live profiles, save, erase, load, pick, colours, exit; the settings file keeps it.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "pointstream/forms/TCPClient.h"

#include "app/forms/ClickableImage.h"
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace journey;

// Drives the program against a local stream server whose address and port are both typed in the
// dialog, not seeded. Unlike a single scan, the source keeps delivering, so the checks first prove
// that the cloud grows and then stop accumulation before the shared save-to-exit steps. The same
// port string is typed and later compared with the saved setting.
TEST(Journey, TcpServer)
{
    ChildProcess server;
    ASSERT_TRUE(server.Start("pointstream-server", {"--port", "0", "--rate", "100", "--points", "2048"}));
    const QString port = QString::number(server.Port());
    ProgramRun run("tcp-server");

    run.Run([&] {
        ScreenshotNotBlank(run, "main-window", false);
        ModalScript dialogs;
        dialogs.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageTCPServer); });
        dialogs.Expect(App().DlgTCPClientWindow, [&] {
            TypeInto(App().DlgTCPClientWindow->EditIP, "127.0.0.1");
            TypeInto(App().DlgTCPClientWindow->EditPort, port);
            run.Shots.TakeWidget(App().DlgTCPClientWindow, "tcp-server-dialog");
            Click(App().DlgTCPClientWindow->Button1);
        });
        ConnectWith(dialogs);
        if (testing::Test::HasFatalFailure())
            return;

        ASSERT_TRUE(WaitUntil([] { return StatusPanelText(1) == "Status connected  "; }, 10000));
        SetMaxAmountOfPoints("2000000");
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 20000; }, 15000)) << "points " << ShownPointCount();
        // Passing 20000 once could be a burst that then ends; a second, higher count shows that
        // points still arrive.
        const int before = ShownPointCount();
        ASSERT_TRUE(WaitUntil([&] { return ShownPointCount() > before; }, 5000)) << "points stay at " << before;
        // Panel 2 shows the stream's profile rate.
        EXPECT_TRUE(
            WaitUntil([] { return StatusPanelText(2).rfind("FPS: ", 0) == 0 && StatusPanelText(2) != "FPS: 0"; }, 5000))
            << StatusPanelText(2);
        ScreenshotNotBlank(run, "live-profiles");

        // "Save 2D point cloud" writes the stream's current profile at once: 4096 lines.
        const std::filesystem::path profileFile = run.Folder / "profile2d.txt";
        // The answer is queued before the menu item is chosen, because the file dialog takes it
        // from this list. An emptied list is then the sign that the dialog was shown.
        run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(profileFile.string()));
        ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Save2Dfile1);
        ASSERT_TRUE(WaitUntil([&] { return run.Dialogs.dialogs.fileAnswers.empty(); }, 5000)) << "no save dialog";
        std::ifstream profile(profileFile);
        // Counts newline characters, so the last line must end with one too: 4096 lines without a
        // final newline would count as 4095.
        EXPECT_EQ(std::count(std::istreambuf_iterator<char>(profile), std::istreambuf_iterator<char>(), '\n'), 4096);

        StopAccumulating();
        if (testing::Test::HasFatalFailure())
            return;
        SaveEraseLoadPickColoursExit(run);
    });

    // These four settings come from different steps: address and port from the dialog, the point
    // limit from SetMaxAmountOfPoints.
    EXPECT_EQ(run.SavedValue("TCPClientIP"), "127.0.0.1");
    EXPECT_EQ(run.SavedValue("TCPClientPort"), port.toStdString());
    EXPECT_EQ(run.SavedValue("MaxAmountOfProfiles"), "2000000");
    EXPECT_EQ(run.SavedValue("UseIntensityAsColor"), "1");
    EXPECT_EQ(run.SavedValue("PointPicking"), "1");
}

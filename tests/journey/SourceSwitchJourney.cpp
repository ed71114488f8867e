// Switching sources as an operator does: a cancelled connect leaves the running source alone, a new
// source ends the old one completely, and a profile sensor switched on after Connect is picked up.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "app/sources/PointStreamKind.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/ReservedPort.h"
#include "profile_sensor/forms/CreateScannerWindow.h"

#include "app/forms/ClickableImage.h"
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace journey;

namespace
{
void TypeLoopbackAddress()
{
    TypeInto(App().DlgDefineScanner->Edit1, "127");
    TypeInto(App().DlgDefineScanner->Edit2, "0");
    TypeInto(App().DlgDefineScanner->Edit3, "0");
    TypeInto(App().DlgDefineScanner->Edit4, "1");
}

// "File" > "     Connect" while a source runs (the round picture is under the acquisition window).
void ConnectAgainWith(ModalScript &script)
{
    ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Connect1);
    ASSERT_TRUE(WaitUntil([&] { return script.Finished(); }, 30000));
    for (const std::string &failure : script.Failures)
        ADD_FAILURE() << failure;
}

// The cloud keeps its size for ms: nothing feeds it.
// The store itself, not the "Points:" label, which a busy machine may not have refreshed yet.
int StoreCount()
{
    return App().Data3D.get_amount_of_points();
}

testing::AssertionResult CountStaysFor(int ms)
{
    const int before = StoreCount();
    Wait(ms);
    const int after = StoreCount();
    if (after == before)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "points " << before << " -> " << after;
}
} // namespace

TEST(Journey, SourceSwitch)
{
    ChildProcess server;
    ASSERT_TRUE(server.Start("pointstream-server", {"--port", "0", "--rate", "100", "--points", "2048"}));
    // The profile sensor's port stays empty until the sensor is "switched on".
    ReservedPort reserved;
    const int sensorPort = reserved.Port();
    ASSERT_NE(sensorPort, 0);
    ChildProcess sensor;
    ProgramRun run("source-switch");
    run.Seed({{"Port", std::to_string(sensorPort)}, {"MaxAmountOfProfiles", "2000000"}});

    run.Run([&] {
        ModalScript tcp;
        tcp.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageTCPServer); });
        tcp.Expect(App().DlgTCPClientWindow, [&] {
            TypeInto(App().DlgTCPClientWindow->EditIP, "127.0.0.1");
            TypeInto(App().DlgTCPClientWindow->EditPort, QString::number(server.Port()));
            Click(App().DlgTCPClientWindow->Button1);
        });
        ConnectWith(tcp);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 20000; }, 15000)) << "points " << ShownPointCount();

        // Cancel in the address dialog: the stream goes on, the source in use stays the TCP server.
        ModalScript cancelled;
        cancelled.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageLaserScanner); });
        cancelled.Expect(App().DlgDefineScanner, [] { Click(App().DlgDefineScanner->Button2); });
        ConnectAgainWith(cancelled);
        EXPECT_EQ(App().DlgSelectSource->SelectedSource, 2);
        EXPECT_TRUE(App().DlgNewScannerWindow->IsOpen());
        const int afterCancel = ShownPointCount();
        EXPECT_TRUE(WaitUntil([&] { return ShownPointCount() > afterCancel; }, 5000)) << "the stream stopped";

        // The profile sensor replaces the stream; its sensor is still off, so nothing may enter the cloud.
        ModalScript profileSensor;
        profileSensor.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageLaserScanner); });
        profileSensor.Expect(App().DlgDefineScanner, [] {
            TypeLoopbackAddress();
            Click(App().DlgDefineScanner->Button1);
        });
        ConnectAgainWith(profileSensor);
        ASSERT_TRUE(WaitUntil([] { return App().DlgNewScannerWindow->IsOpen(); }, 5000));
        EXPECT_EQ(App().DlgSelectSource->SelectedSource, 0);
        EXPECT_FALSE(static_cast<PointStreamKind &>(*App().Sources.Find(2)).Client.StreamConnected.load());
        Wait(500);
        EXPECT_TRUE(CountStaysFor(2000)) << "stream points still enter the cloud";
        run.Shots.Take("profile-sensor-off");

        // The sensor comes up 5 s after Connect: its profiles arrive without another Connect.
        Wait(2500);
        reserved.Release();
        ASSERT_TRUE(sensor.Start("profile-sensor-sim", {"--port", std::to_string(sensorPort), "--rate", "300"}));
        EXPECT_TRUE(WaitUntil([] { return StatusPanelText(1) == "Status connected  "; }, 10000));
        const int before = ShownPointCount();
        EXPECT_TRUE(WaitUntil([&] { return ShownPointCount() > before; }, 10000)) << "no profiles after switch-on";
        ScreenshotNotBlank(run, "profile-sensor-on");
    });
    EXPECT_EQ(run.SavedValue("TCPClientPort"), std::to_string(server.Port()));
}

/*
 * Drives an opening dialog against a simulated sensor, once to success and once to a failed
 * database load, and checks both the dialog result and the state left in the TDlgFacetor form that
 * is never shown. The opening runs inside TDlgInitFacetorProcess::exec(), which blocks the test
 * meanwhile. Message boxes are answered by the scripted dialogs object, so it is created before
 * the opening starts.
 */
#include "SimProcess.h"
#include "platform/ui/UserDialogs.h"
#include "sensor3d/InitFacetorThread.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgInitFacetorProcess.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testsupport;

TEST(FacetorForms, TheOpeningDialogRunsTheOpeningModallyAndAcceptsWhenOpen)
{
    SimProcess sim({"--grid", "640x480", "--slow-ms", "250"});
    ASSERT_TRUE(sim.Running());
    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings settings;
    TDlgFacetor facetor(nullptr, settings);
    EXPECT_FALSE(facetor.isVisible());
    EXPECT_EQ(facetor.windowTitle(), "Facetor3D");
    ASSERT_TRUE(facetor.InitSDK());
    facetor.CloseDevice();
    facetor.SetIPAndPort("127.0.0.1", sim.Port());

    TDlgInitFacetorProcess opening(nullptr, &facetor);
    QString captionWhileOpening;
    // Stays at -1 if the timer below never fires, which then fails the lower bound of 5 after
    // exec().
    int barWhileOpening = -1;
    // exec() blocks, so the running state can only be sampled from its event loop. The simulator's
    // delay has to keep the opening busy beyond these 900 ms.
    QTimer::singleShot(900, &opening, [&] {
        captionWhileOpening = opening.windowTitle();
        barWhileOpening = opening.ProgressBar1->value();
        opening.grab().save(QString(LUMETRA_BIN_DIR) + "/../sensor3d_opening_dialog.png");
        // While the opening runs, the hidden form's buttons are disabled.
        EXPECT_FALSE(facetor.ButtonConnectDisconnect->isEnabled());
        EXPECT_EQ(facetor.ButtonConnectDisconnect->text(), "Connecting");
    });
    EXPECT_EQ(opening.exec(), QDialog::Accepted);
    EXPECT_EQ(opening.size(), QSize(645, 47));
    EXPECT_FALSE(captionWhileOpening.isEmpty());
    EXPECT_GE(barWhileOpening, 5);
    EXPECT_LT(barWhileOpening, 100);
    EXPECT_TRUE(facetor.IsDeviceOpened());
    EXPECT_EQ(facetor.CloudWidth.load(), 640);
    EXPECT_TRUE(dialogs.dialogs.messages.empty());

    // A successful opening leaves the button disabled, and click() does nothing on a disabled
    // QPushButton.
    facetor.ButtonConnectDisconnect->setEnabled(true);
    facetor.ButtonConnectDisconnect->click(); // the hidden form's button closes an open sensor
    EXPECT_FALSE(facetor.IsDeviceOpened());
    EXPECT_EQ(facetor.ButtonConnectDisconnect->text(), "Connect");
    EXPECT_FALSE(facetor.ButtonProcess->isEnabled());
}

TEST(FacetorForms, AFailedOpeningShowsTheErrorOnTheUiThreadAndRejects)
{
    SimProcess sim({"--grid", "64x48", "--database", "missing"});
    ASSERT_TRUE(sim.Running());
    platform::ScopedScriptedDialogs dialogs;
    // Both database questions get No. They are messages 0 and 1, so the error is expected at index
    // 2.
    dialogs.dialogs.messageAnswers = {platform::DialogResult::No, platform::DialogResult::No};
    TProgramSettings settings;
    TDlgFacetor facetor(nullptr, settings);
    ASSERT_TRUE(facetor.InitSDK());
    facetor.SetIPAndPort("127.0.0.1", sim.Port());
    TDlgInitFacetorProcess opening(nullptr); // created before the device object, as at start-up
    opening.SetFacetor(&facetor);
    EXPECT_EQ(opening.exec(), QDialog::Rejected);
    // Joins the opening thread before the messages and the form's final state are read.
    facetor.InitThread->WaitFor();
    ASSERT_EQ(dialogs.dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.dialogs.messages[2].text, "Could not load database");
    EXPECT_FALSE(facetor.IsDeviceOpened());
    EXPECT_TRUE(facetor.ButtonConnectDisconnect->isEnabled());
    EXPECT_EQ(facetor.ButtonConnectDisconnect->text(), "Connect");
}

// The camera live window and the settings dialog against a real sl3d-sensor-sim process.
#include "ScanRunFixture.h"
#include "sensor3d/FacetorCommandSink.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/DlgShape3DCameraPicture.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
QString Screenshot(const char *name)
{
    return QString(LUMETRA_BIN_DIR) + "/../" + name;
}

// Keeps the event loop turning while it waits. The scan thread hands its window and button updates
// to this thread, and they would not arrive during a plain sleep.
bool WaitWithEvents(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(done, timeoutMs);
}
} // namespace

class CameraLive : public ::testing::TestWithParam<const char *>
{
};

// Widths that are not a multiple of 4 draw as well: the sensor's rows are not padded.
TEST_P(CameraLive, ShowsThePictureAndItsRate)
{
    ScanRig rig({"--grid", GetParam()});
    ASSERT_TRUE(rig.rig.Open());
    TDlgShape3DCameraPicture window(nullptr, rig.rig.device);
    rig.rig.device.CameraWindow = &window;
    // The arguments choose the kind of run: (true, false) is a single scan, (false, false) an
    // endless one, and (false, true) the live camera picture used here.
    rig.rig.device.DoScanInThread(false, true);
    ASSERT_TRUE(WaitWithEvents([&] { return window.windowTitle().startsWith("Camera live picture FPS:"); }, 5000));
    // Waits a little over a second so that the title can show a rate measured on running pictures,
    // not just the first value.
    QTest::qWait(1100);
    const QString title = window.windowTitle();
    // Takes the number behind the fixed prefix. toInt() gives 0 for text that is no number, so a
    // malformed title fails the next check as well.
    const int fps = title.mid(QString("Camera live picture FPS:").size()).toInt();
    EXPECT_GT(fps, 0) << title.toStdString();
    EXPECT_EQ(window.PanelOpenGL2D->Picture().width(), rig.rig.device.CloudWidth.load());
    EXPECT_EQ(window.PanelOpenGL2D->Picture().height(), rig.rig.device.CloudHeight.load());
    // The first recorded state belongs to the start of the run and the last one, checked after the
    // stop, to its end.
    EXPECT_TRUE(SameButtons(rig.Buttons().front(), sensor3d::scan::ButtonsWhileRunning(true)));
    window.grab().save(Screenshot((std::string("sensor3d_camera_live_") + GetParam() + ".png").c_str()));

    rig.rig.device.StopScanThread();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(SameButtons(rig.Buttons().back(), sensor3d::scan::ButtonsIdle()));
    // The last request in the log has to be the acquisition stop, so nothing may be sent to the
    // sensor after it.
    EXPECT_NE(rig.LastRequest().find("SetAcquisitionStart=0"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Grids, CameraLive, ::testing::Values("64x48", "107x61"));

TEST(CameraLiveWindow, ClosingTheWindowEndsTheRun)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    TDlgShape3DCameraPicture window(nullptr, rig.rig.device);
    rig.rig.device.CameraWindow = &window;
    rig.rig.device.DoScanInThread(false, true);
    ASSERT_TRUE(WaitWithEvents([&] { return window.isVisible(); }));
    // Here the user's close ends the run, not StopScanThread.
    window.close();
    ASSERT_TRUE(WaitWithEvents([&] { return !rig.rig.device.ScanThreadRunning(); }));
    // The idle buttons get their own wait, because that update can still be queued for this thread
    // when the scan thread is already gone.
    EXPECT_TRUE(WaitWithEvents([&] { return SameButtons(rig.Buttons().back(), sensor3d::scan::ButtonsIdle()); }));
    rig.rig.device.StopScanThread();
}

// Minimised, the run goes on and the picture rate comes back with the window; letting go of the mouse
// on the picture saves the settings.
TEST(CameraLiveWindow, MinimisingKeepsTheRunAndMouseUpOnThePictureSavesTheSettings)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    TDlgShape3DCameraPicture window(nullptr, rig.rig.device);
    int saves = 0;
    window.OnSaveProgramSettings = [&] { ++saves; };
    rig.rig.device.CameraWindow = &window;
    rig.rig.device.DoScanInThread(false, true);
    ASSERT_TRUE(WaitWithEvents([&] { return window.isVisible(); }));
    window.showMinimized();
    // Events are processed during this pause, so a minimise that wrongly counted as a close would
    // have time to end the run.
    QTest::qWait(300);
    EXPECT_TRUE(window.LiveActive());
    EXPECT_TRUE(rig.rig.device.ScanThreadRunning());
    window.showNormal();
    // With the title emptied, any text that appears afterwards must come from a new update and not
    // from before the window was minimised.
    window.setWindowTitle(QString());
    ASSERT_TRUE(WaitWithEvents([&] { return !window.windowTitle().isEmpty(); }, 3000));
    EXPECT_NE(window.windowTitle(), "Camera live picture FPS:0");

    // mouseClick sends a press and a release. Only the release may save, so the count has to be
    // exactly 1.
    QTest::mouseClick(window.PanelOpenGL2D, Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    window.close();
    EXPECT_TRUE(WaitWithEvents([&] { return !rig.rig.device.ScanThreadRunning(); }));
    rig.rig.device.StopScanThread();
}

TEST(CameraLiveWindow, SaveAsGoesThroughTheSensorAndCancelSendsNothing)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    TempFolder target;
    const std::string file = (target.path / "picture.png").string();
    rig.rig.dialogs.dialogs.fileAnswers.push_back(QString()); // first request: cancelled
    rig.rig.dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(file));
    TDlgShape3DCameraPicture window(nullptr, rig.rig.device);
    rig.rig.device.CameraWindow = &window;
    rig.rig.device.DoScanInThread(false, true);
    ASSERT_TRUE(WaitWithEvents([&] { return window.isVisible(); }));
    window.Save1->trigger();
    // A cancelled request has to clear the flag too, otherwise the second trigger could not be
    // told from the first. The short extra wait gives a wrongly sent command time to reach the
    // log.
    ASSERT_TRUE(WaitWithEvents([&] { return !window.PictureSaveRequested.load(); }));
    QTest::qWait(100);
    EXPECT_TRUE(rig.Requests("SaveCameraImage").empty());
    window.Save1->trigger();
    EXPECT_TRUE(WaitWithEvents([&] { return std::filesystem::exists(file); }));
    rig.rig.device.StopScanThread();
    // Two triggers but one request: the cancelled one never reached the sensor.
    EXPECT_EQ(rig.Requests("SaveCameraImage").size(), 1u);
}

TEST(FacetorSettingsDialog, ListsTheSensorSettingsAndRunsRawCommands)
{
    ScanRig rig;
    ASSERT_TRUE(rig.rig.Open());
    TDlgFacetorSettings dialog(nullptr, rig.rig.device, rig.rig.settings);
    dialog.show();
    // The checks below use rows 0 and 1, so an empty list has to end the test here.
    ASSERT_GT(dialog.ListViewSettings->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.windowTitle(), "Facetor control");
    // The SDK documentation is built in: the link opens it wherever the program was copied to.
    EXPECT_TRUE(dialog.LinkLabel1->text().contains("qrc:/docs/profilink3d-protocol.md"))
        << dialog.LinkLabel1->text().toStdString();
    // Emits the signal directly, which runs the link handler without having to hit the link text
    // with the mouse.
    emit dialog.LinkLabel1->linkActivated("qrc:/docs/profilink3d-protocol.md");
    ASSERT_NE(dialog.SdkDocumentationWindow, nullptr);
    EXPECT_TRUE(dialog.SdkDocumentationWindow->isVisible());
    const auto *text = dialog.SdkDocumentationWindow->findChild<QTextBrowser *>("SdkDocumentationText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("libProfilink3D and the 3D-sensor protocol"));
    EXPECT_TRUE(rig.rig.dialogs.dialogs.messages.empty());
    dialog.SdkDocumentationWindow->grab().save(Screenshot("sensor3d_sdk_documentation.png"));
    dialog.SdkDocumentationWindow->close();
    dialog.grab().save(Screenshot("sensor3d_settings_dialog.png"));

    // The selected row stands out from the list: its background is the selection colour, not white.
    QTreeWidgetItem *selected = dialog.ListViewSettings->topLevelItem(1);
    dialog.ListViewSettings->setCurrentItem(selected);
    const QImage list = dialog.ListViewSettings->viewport()->grab().toImage();
    const QRect row = dialog.ListViewSettings->visualItemRect(selected);
    // Samples a pixel 6 to the left of the first column's right edge, at half the row height, to
    // read the background rather than the text. Lightness runs from 0 to 255 and white is 255, so
    // a value below 200 rules out an unselected white row.
    const QColor background =
        list.pixelColor(row.left() + dialog.ListViewSettings->columnWidth(0) - 6, row.center().y());
    EXPECT_LT(background.lightness(), 200) << background.name().toStdString();

    // As the program runs it (modal): a click on a row asks for the value; one above the maximum becomes
    // the maximum, and it reaches the settings on "Ok".
    dialog.hide();
    QTreeWidgetItem *item = nullptr;
    QString max;
    // Runs as soon as exec() starts its event loop. Without the Button1Click at the end of this
    // block, nothing here would close the modal dialog.
    QTimer::singleShot(0, &dialog, [&] {
        item = dialog.ListViewSettings->topLevelItem(0);
        // Column 0 holds the display name, column 1 the current value and column 3 the maximum.
        max = item->text(3);
        // Must be queued before the click, because the click opens the input dialog at once. The
        // value is meant to exceed the maximum, so the row has to show the maximum afterwards.
        rig.rig.dialogs.dialogs.inputAnswers.push_back("99999999");
        const QRect clickedRow = dialog.ListViewSettings->visualItemRect(item);
        QTest::mouseClick(dialog.ListViewSettings->viewport(), Qt::LeftButton, {}, clickedRow.center());
        EXPECT_EQ(item->text(1), max);
        dialog.Button1Click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Still null if the timer block never ran, and it is dereferenced in the search below.
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(max.isEmpty());
    // "Ok" put the edit into the dialog's settings, from where it is sent to the sensor.
    const auto edited =
        std::find_if(dialog.Settings.Settings.begin(), dialog.Settings.Settings.end(),
                     [&](const auto &setting) { return setting.DisplayName == item->text(0).toStdString(); });
    ASSERT_NE(edited, dialog.Settings.Settings.end());
    EXPECT_EQ(edited->Current, max.toStdString());
    EXPECT_TRUE(edited->Changed);
    sensor3d::FacetorCommandSink sink(rig.rig.device);
    // Accepting the dialog only marks the setting as changed. This call is what sends it through
    // the sink to the sensor.
    dialog.Settings.UpdateFacetorSettings(sink);
    const auto sent = rig.Requests(edited->Command);
    ASSERT_FALSE(sent.empty());
    // Looks at the newest request for this command, since the same command may have been logged
    // earlier.
    EXPECT_NE(sent.back().find(max.toStdString()), std::string::npos) << sent.back();

    // A read puts the sensor's answer into the memo, while the write below is checked through the
    // simulator's log.
    dialog.EditCommandToRead->setText("GetXmlDescriptor");
    dialog.ButtonReadClick();
    EXPECT_FALSE(dialog.MemoReaded->toPlainText().isEmpty());
    dialog.EditCommandToWrite->setText("SetTriggerSoftware");
    dialog.ButtonWriteClick();
    EXPECT_EQ(rig.Requests("SetTriggerSoftware").size(), 1u);
}

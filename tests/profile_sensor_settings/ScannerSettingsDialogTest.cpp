// The profile sensor settings dialog against a real simulator process: the bytes its controls send,
// the matrix window corrections, the pictures and a screenshot with live data.
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/TestHelpers.h"
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "profile_sensor/settings/forms/SensorViews.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

// Inside this namespace unqualified calls find this Hex first; it hides the global one of
// TestHelpers.h.
std::string Hex(std::string_view bytes)
{
    std::string out;
    char pair[3];
    // Taken as unsigned char: a sign-extended byte of 0x80 or more would print as eight digits and
    // be cut to "ff" by the three-character buffer.
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", c);
        out += pair;
    }
    return out;
}

// Runs the Qt event loop from the test's own thread for about ms milliseconds, so timers, repaints
// and queued calls of the dialog are handled while the test keeps control.
void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class ScannerSettingsDialogTest : public testing::Test
{
protected:
    // Brings up simulator, driver and settings in that order. It returns void because the ASSERT
    // macros leave it with a plain return.
    void Connect(std::vector<std::string> args)
    {
        record = TempPath("settings_record.txt");
        args.insert(args.end(), {"--record", record});
        ASSERT_TRUE(sim.Start(args));
        ASSERT_TRUE(driver->DaxGLScannerStart("127.0.0.1", sim.Port()));
        settings.UseAdminMode = true;
        // By the table in SensorSettingsLogicTest.cpp this rate gives an exposure limit of 1000000
        // / 175 - 40 = 5674, capped to 5000, so the exposures set below fit.
        settings.Frequency = 175;
        // The first profile brings the information text and the linearization record.
        std::vector<std::complex<double>> points(4096), second(4096);
        std::vector<std::uint8_t> intensities(16384);
        std::uint32_t encoder = 0, spareCount = 0, status = 0;
        std::uint8_t spare = 0;
        ASSERT_EQ(driver->GetXIZ(points.data(), second.data(), intensities.data(), &encoder, &spare, &spareCount,
                                 &status, settings),
                  1);
    }

    // Everything sent before an answered read has reached the simulator (one connection, in order).
    std::vector<std::string> RecordedLines()
    {
        char buffer[64] = {};
        // Used as a barrier: the answer itself is dropped, but once it is here the earlier writes
        // are in the file. The read adds no line of its own, as the exact list in
        // ControlsSendTheirBytes shows.
        Profilink_ReadData(driver->Handle, "GetExposureTime", buffer, sizeof(buffer), -1);
        return ReadLines(record);
    }

    void TearDown() override
    {
        // The dialog goes first because it was built on the driver and the settings; then the
        // driver leaves the simulator, and the record is deleted once the process that writes it
        // has ended.
        dialog.reset();
        driver->DaxGLScannerStop(0);
        sim.Stop();
        std::remove(record.c_str());
    }

    SimProcess sim;
    std::string record;
    std::unique_ptr<CDaxGLScanner> driver = std::make_unique<CDaxGLScanner>();
    TProgramSettings settings;
    // Declared last, so it would also be destroyed before the driver and settings it refers to.
    std::unique_ptr<TDlgScannerSettings> dialog;
};

// Works each control once and compares the lines the simulator recorded since the dialog opened.
// The comparison is exact, so an extra, missing or reordered command fails it.
TEST_F(ScannerSettingsDialogTest, ControlsSendTheirBytes)
{
    Connect({"--rate", "100"});
    dialog = std::make_unique<TDlgScannerSettings>(*driver, settings);
    dialog->show();
    // Lets the opening of the dialog settle, so what it sends by itself falls before the mark
    // taken next.
    Pump(50);
    const std::size_t before = RecordedLines().size();

    dialog->ScrollBarShutter0->setValue(123);
    EXPECT_EQ(dialog->EditShutter0->text(), "123");
    // The value travels low byte first in three words: 0x1234 becomes the expected entries ending
    // in 34, 12 and 00.
    dialog->ScrollBarShutter2->setValue(0x1234);
    EXPECT_EQ(driver->ShutterTime2, 0x1234);
    dialog->CheckBoxActivateHDR->click();
    EXPECT_TRUE(driver->ActivateHDR);
    EXPECT_FALSE(dialog->CheckBoxAutoCalcShutter->isEnabled());
    // Fixes the starting state, so the first click switches on and the second off. The caption
    // names what the next click will do: "Laser off" appears while the laser is on.
    driver->LaserOn = false;
    dialog->ButtonLaserOnOff0->click();
    EXPECT_EQ(dialog->ButtonLaserOnOff0->text(), "Laser off");
    dialog->ButtonLaserOnOff0->click();
    EXPECT_EQ(dialog->ButtonLaserOnOff0->text(), "Laser on");
    // Typed without a line end; the dialog adds the carriage return that the expected bytes end
    // with.
    dialog->EditCommand->setText("SetExposureTime=77");
    dialog->ButtonSendCommand->click();

    const std::vector<std::string> lines = RecordedLines();
    // Guards the iterator arithmetic below: a record shorter than the mark would put the start
    // past the end.
    ASSERT_GE(lines.size(), before);
    const std::vector<std::string> sent(lines.begin() + static_cast<long>(before), lines.end());
    const std::vector<std::string> expected = {
        Hex("SetExposureTime=123\r"), "0000000000380034", "0000000000390012", "00000000003a0000",
        "0000000000e90001",           "0100000000040001", "0100000000040000", Hex("SetExposureTime=77\r")};
    EXPECT_EQ(sent, expected);
}

// Both exposure bars are greyed while the sensor is away and come back with it.
TEST_F(ScannerSettingsDialogTest, ExposureBarsFollowTheConnection)
{
    // Built before Connect, on a driver that has not been started. Timer1Timer is called directly,
    // so the test need not wait for the timer to fire.
    dialog = std::make_unique<TDlgScannerSettings>(*driver, settings);
    dialog->Timer1Timer();
    EXPECT_FALSE(dialog->ScrollBarShutter0->isEnabled());
    EXPECT_FALSE(dialog->ScrollBarShutter2->isEnabled());
    // Starts the same driver object the dialog already refers to, so the next tick sees the
    // connection without a new dialog.
    Connect({});
    dialog->Timer1Timer();
    EXPECT_TRUE(dialog->ScrollBarShutter0->isEnabled());
    EXPECT_TRUE(dialog->ScrollBarShutter2->isEnabled());
}

// Presses the Set button with a window that is too small, one that starts outside the matrix and
// one that is no number, then checks settings, edit fields, messages and the bytes sent.
TEST_F(ScannerSettingsDialogTest, SetCorrectsTheMatrixWindow)
{
    Connect({"--columns", "1280"});
    const int height = driver->LinDat.MatrixHeight;
    // Above the smallest window of 35 lines, so the raised height and the full matrix height can
    // be told apart.
    ASSERT_GT(height, 35);
    dialog = std::make_unique<TDlgScannerSettings>(*driver, settings);
    dialog->show();
    platform::ScopedScriptedDialogs dialogs;

    // 20 lines are raised to 35 without a message, and a rate of 4000 limits the exposure to
    // 1000000 / 4000 - 40 = 210.
    dialog->EditStartZScanner0->setText("10");
    dialog->EditAmountOfLinesScanner0->setText("20");
    dialog->EditScannerFrequency->setText("4000");
    dialog->ButtonSetMatrixSettingsForAllScanners0->click();
    EXPECT_EQ(settings.AmountOfLines, 35);
    EXPECT_EQ(dialog->EditAmountOfLinesScanner0->text(), "35");
    EXPECT_EQ(dialog->ScrollBarShutter0->maximum(), 210);
    EXPECT_TRUE(dialogs.dialogs.messages.empty());

    // Rows count from 0, so an offset equal to the height already lies outside. The window then
    // falls back to the whole matrix, offset 0 and full height, with one message.
    dialog->EditStartZScanner0->setText(QString::number(height));
    dialog->EditAmountOfLinesScanner0->setText("100");
    dialog->ButtonSetMatrixSettingsForAllScanners0->click();
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.dialogs.messages[0].text, "Wrong input");
    EXPECT_EQ(dialogs.dialogs.messages[0].caption, "Error");
    EXPECT_EQ(settings.StartZ, 0);
    EXPECT_EQ(settings.AmountOfLines, height);
    EXPECT_EQ(dialog->EditStartZScanner0->text(), "0");
    EXPECT_EQ(dialog->EditAmountOfLinesScanner0->text(), QString::number(height));
    // The sensor got the corrected window.
    const std::vector<std::string> lines = RecordedLines();
    // Keeps the indexes counted from the end within the list.
    ASSERT_GE(lines.size(), 3u);
    // The height is sent before the offset.
    EXPECT_EQ(lines[lines.size() - 3], Hex("SetROI1HeightZ=" + std::to_string(height) + "\r"));
    EXPECT_EQ(lines[lines.size() - 2], Hex("SetROI1OffsetZ=0\r"));

    // An unconvertible text stops the handler with the conversion error.
    dialog->EditStartZScanner0->setText("1x");
    // The count of messages goes from one to two, and StartZ keeps the 0 of the previous
    // correction.
    dialog->ButtonSetMatrixSettingsForAllScanners0->click();
    ASSERT_EQ(dialogs.dialogs.messages.size(), 2u);
    EXPECT_EQ(settings.StartZ, 0);

    // "ROI Info" shows the page of this 1280-column sensor only.
    TDlgScannerMatrixSettings info;
    dialog->SetMatrixSettingsForm(&info);
    dialog->ButtonHelp0->click();
    EXPECT_TRUE(info.isVisible());
    EXPECT_TRUE(info.PageControl1->isTabVisible(1));
    EXPECT_FALSE(info.PageControl1->isTabVisible(0));
    EXPECT_EQ(info.PageControl1->currentIndex(), 1);
    // With no sensor known there is no page to show. isVisibleTo asks about the page control's own
    // state within the window, whether or not the window is on screen.
    info.LoadPicture(false, 0);
    EXPECT_FALSE(info.PageControl1->isVisibleTo(&info));
}

// "ROI Info" beside the settings dialog as the program runs it (modal): its window takes clicks, and
// it closes with the dialog.
TEST_F(ScannerSettingsDialogTest, RoiInfoTakesInputBesideTheModalDialogAndClosesWithIt)
{
    Connect({});
    dialog = std::make_unique<TDlgScannerSettings>(*driver, settings);
    TDlgScannerMatrixSettings info;
    dialog->SetMatrixSettingsForm(&info);
    // Set before show(), since Qt applies a changed modality only when the window is next shown.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Used twice, as the first half of the test closes the window. It returns the result of the
    // wait, so the caller can assert that the window really came up.
    const auto showInfo = [&] {
        dialog->ButtonHelp0->click();
        return QTest::qWaitForWindowExposed(&info);
    };
    ASSERT_TRUE(showInfo());
    // The page shows this sensor's matrix, not the largest one of its kind.
    EXPECT_EQ(info.TabSheetKQ->Caption(),
              QString("KQ-Scanner: matrix 2048 x %1 pixels").arg(driver->LinDat.MatrixHeight));
    // Pins the simulator's default height, so the caption check above cannot pass with an unread
    // record.
    EXPECT_EQ(driver->LinDat.MatrixHeight, 1088);
    // Through the window system, where a window blocked by a modal one loses the click.
    const QPoint closeButton = info.Button1->mapTo(&info, info.Button1->rect().center());
    // The click goes to the QWindow, so its position is in window coordinates, which is why the
    // button's centre was mapped first.
    QTest::mouseClick(info.windowHandle(), Qt::LeftButton, Qt::NoModifier, closeButton);
    // The click is handled through events, so the closing is waited for, up to 2 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !info.isVisible(); }, 2000)) << "the click did not reach the info window";

    ASSERT_TRUE(showInfo());
    dialog->close();
    EXPECT_FALSE(info.isVisible()) << "the info window stayed after the dialog closed";
}

// Runs the dialog as in live use: one thread reads profiles while this one runs the event loop,
// then the labels and pictures are checked for plausible content.
TEST_F(ScannerSettingsDialogTest, LiveDataFillsPicturesAndStatistics)
{
    Connect({"--rate", "200", "--encoder-speed", "40"});
    dialog = std::make_unique<TDlgScannerSettings>(*driver, settings);
    platform::ScopedScriptedDialogs dialogs;
    // Queued ahead, so a question asked on the way is answered with Yes instead of waiting for a
    // user.
    dialogs.dialogs.messageAnswers.push_back(platform::DialogResult::Yes);
    dialog->show();
    dialog->ButtonResetROIClick();
    // Columns of the ROI are counted from the matrix centre and rows from the top: a 2048 x 1088
    // matrix gives -1024 on the left and 1088 at the bottom.
    EXPECT_EQ(driver->SearchROI[0], -driver->LinDat.MatrixWidth / 2.0);
    EXPECT_EQ(driver->SearchROI[3], driver->LinDat.MatrixHeight);

    // The acquisition thread's part: read profiles and hand them to the visible dialog.
    std::atomic<bool> stop{false};
    // Has its own buffers and hands over a profile only while the dialog says it is visible. The
    // widgets are read and drawn by the test's thread alone.
    std::thread acquisition([&] {
        std::vector<std::complex<double>> points(4096), second(4096);
        std::vector<std::uint8_t> intensities(16384);
        std::uint32_t encoder = 0, spareCount = 0, status = 0;
        std::uint8_t spare = 0;
        while (!stop)
            if (driver->GetXIZ(points.data(), second.data(), intensities.data(), &encoder, &spare, &spareCount, &status,
                               settings) == 1 &&
                dialog->DialogVisible)
                dialog->TakeProfile(points.data(), intensities.data(), driver->MatrixPointBuffer);
    });
    // At 200 profiles a second this leaves time for about 300, while the dialog's own events are
    // handled here.
    Pump(1500);
    stop = true;
    // Joined before the checks, so no new profile arrives while labels and pictures are read, and
    // before the thread object is destroyed, which would end the program if it were still
    // joinable.
    acquisition.join();

    EXPECT_GT(dialog->LabelAmountOfPointsInROI->text().toInt(), 1000);
    EXPECT_GT(dialog->LabelAverageOfIntensity->text().toInt(), 0);
    EXPECT_GT(dialog->LabelWidthAverage->text().toInt(), 2);
    // Compares the lower 24 bits only, as QImage::pixel also returns an alpha byte.
    const auto countColour = [](const QImage &image, QRgb colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return count;
    };
    EXPECT_GT(countColour(dialog->ImageScanner0->Bitmap, 0xFFFFFF), 500); // points
    EXPECT_GT(countColour(dialog->ImageScanner0->Bitmap, 0xC0C0C0), 100); // measuring range
    EXPECT_GT(countColour(dialog->ImgNotLinear->Bitmap, 0xFFFFFF), 500);  // raw points and handles
    const QString shot = QString(LUMETRA_BIN_DIR) + "/../profile_sensor_settings_dialog.png";
    EXPECT_TRUE(dialog->grab().save(shot));
    // Closing also clears DialogVisible, the flag the acquisition loop tests before it hands over
    // a profile.
    dialog->done(1);
    EXPECT_FALSE(dialog->DialogVisible);
}

// Draws two points into a plain image and checks single pixels. Even entries belong to the first
// signal and odd ones to the second, so 10 and 11 give one of each.
TEST(ScannerSettingsPictures, SecondSignalIsRedWithOrangeIntensity)
{
    TLinDat record{};
    record.XRangeAtStart = 50;
    record.XRangeAtEnd = 100;
    record.ZRange = 100;
    std::vector<std::complex<double>> points(4096);
    std::vector<std::uint8_t> intensities(4096);
    points[10] = {-20, 50};
    intensities[10] = 100;
    points[11] = {20, 50};
    intensities[11] = 200;
    // 201 pixels make the scale a whole number: 200 / 100 = 2 pixels per unit in both directions,
    // so Z = 50 lands in row 100.
    QImage image(201, 201, QImage::Format_RGB32);
    sensorsettings::LinearViewInput input;
    input.record = &record;
    input.points = points.data();
    input.intensities = intensities.data();
    input.typeOfPeak = 1;
    sensorsettings::DrawLinearView(image, input);
    // sx = sz = 2, si = 200 / 255, intensity pixel at 201 - i * si: points at x = 100.5 + 2 X + 0.5 (61, 141), y = 100.
    EXPECT_EQ(image.pixel(61, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(141, 100) & 0xFFFFFF, 0xFF0000u);
    // Intensity 100 gives 201 - 78.4 = 122.6, cut to row 122; intensity 200 below gives 201 -
    // 156.9 = 44.1, row 44. Each sits in the column of its point.
    EXPECT_EQ(image.pixel(61, static_cast<int>(201 - 100 * 200.0 / 255)) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(image.pixel(141, static_cast<int>(201 - 200 * 200.0 / 255)) & 0xFFFFFF, 0xFFC90Eu);
    // With one signal the odd entry loses its red and is drawn white like the others.
    input.typeOfPeak = 0;
    sensorsettings::DrawLinearView(image, input);
    EXPECT_EQ(image.pixel(141, 100) & 0xFFFFFF, 0xFFFFFFu);
}

// The size passed as 1280 x 1024 must be ignored while not connected; the view then maps 2048 x
// 2048, which the ROI here covers exactly.
TEST(ScannerSettingsPictures, MatrixViewWithoutConnectionMaps2048)
{
    QImage image(301, 301, QImage::Format_RGB32);
    std::vector<std::complex<double>> points(4096);
    const double roi[4] = {-1024, 0, 1024, 2048};
    sensorsettings::DrawMatrixView(image, sensorsettings::MatrixViewSize(false, 1280, 1024), points.data(), roi);
    // Handles of the whole-matrix ROI at the edge middles; the centre stays black.
    EXPECT_EQ(image.pixel(3, 150) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(151, 297) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(150, 150) & 0xFFFFFF, 0u);
}

// Typing passes through text that is no number yet (a cleared field): nothing is said until the editing
// ends; a text still refused then gives way to the exposure in force.
TEST(ScannerSettingsDialog, PartialExposureTextWaitsForTheEndOfTheEditing)
{
    platform::ScopedScriptedDialogs dialogs;
    CDaxGLScanner driver;
    TProgramSettings settings;
    TDlgScannerSettings dialog(driver, settings);
    dialog.show();
    // The exposure in force, to which the field must return after a refused text.
    dialog.ScrollBarShutter0->setValue(500);
    QLineEdit &edit = *dialog.EditShutter0;
    for (const QString typed : {"", "-"}) {
        // setText does not emit textEdited, which Qt keeps for input by the user, so the signal is
        // sent by hand.
        edit.setText(typed);
        emit edit.textEdited(typed);
    }
    EXPECT_TRUE(dialogs.dialogs.messages.empty());
    emit edit.editingFinished();
    // One message only, about the text left at the end: the empty text passed through before it is
    // not reported.
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.dialogs.messages[0].text, "'-' is not a valid integer value");
    EXPECT_EQ(edit.text(), "500");
    EXPECT_EQ(dialog.ScrollBarShutter0->value(), 500);

    edit.setText("700");
    emit edit.textEdited("700");
    emit edit.editingFinished();
    EXPECT_EQ(dialog.ScrollBarShutter0->value(), 700);
    // Still the one message from before: a valid number is taken over silently.
    EXPECT_EQ(dialogs.dialogs.messages.size(), 1u);
    dialog.done(2);
}

// In admin mode the advanced boxes shown from the driver keep their click rules: automatic control
// disables the exposure bar and the HDR box; HDR clears automatic control.
TEST(ScannerSettingsDialog, AdvancedBoxesShownFromTheDriverApplyTheirRules)
{
    // The first two flags are set in the driver before the dialog opens; the rest is what the
    // boxes and the bar must then show.
    struct Case {
        bool automatic, hdr;
        bool automaticShown, hdrShown, barEnabled, hdrEnabled, automaticEnabled;
    };
    const Case cases[] = {
        {true, false, true, false, false, false, true},
        {false, true, false, true, true, true, false},
        {true, true, false, true, true, true, false}, // HDR, set after automatic control, clears it
    };
    // Driver, settings and dialog are new for each case, so no click rule carries over.
    // Timer1Timer is not called, as without a connection it would disable the exposure bar in
    // every case.
    for (const Case &c : cases) {
        CDaxGLScanner driver;
        TProgramSettings settings;
        settings.UseAdminMode = true;
        driver.DoCalculateWhitness = c.automatic;
        driver.ActivateHDR = c.hdr;
        TDlgScannerSettings dialog(driver, settings);
        dialog.show();
        EXPECT_EQ(dialog.CheckBoxAutoCalcShutter->isChecked(), c.automaticShown);
        EXPECT_EQ(dialog.CheckBoxActivateHDR->isChecked(), c.hdrShown);
        EXPECT_EQ(dialog.ScrollBarShutter0->isEnabled(), c.barEnabled);
        EXPECT_EQ(dialog.CheckBoxActivateHDR->isEnabled(), c.hdrEnabled);
        EXPECT_EQ(dialog.CheckBoxAutoCalcShutter->isEnabled(), c.automaticEnabled);
        // The driver follows the box: in the third case its automatic control goes from true to
        // false.
        EXPECT_EQ(driver.DoCalculateWhitness, c.automaticShown);
        dialog.done(2);
    }
}

// Opens the dialog on a driver that was never started, with both advanced options on and admin
// mode left at its default.
TEST(ScannerSettingsDialog, WithoutConnectionNothingIsSent)
{
    CDaxGLScanner driver;
    TProgramSettings settings;
    driver.ActivateHDR = true;
    driver.DoCalculateWhitness = true;
    TDlgScannerSettings dialog(driver, settings);
    dialog.show();
    // Without admin mode the advanced options are switched off.
    EXPECT_FALSE(driver.ActivateHDR);
    EXPECT_FALSE(driver.DoCalculateWhitness);
    EXPECT_FALSE(dialog.CheckBoxActivateHDR->isChecked());
    // This tick applies the missing connection to the controls: the exposure bar and the laser
    // button become disabled.
    dialog.Timer1Timer();
    EXPECT_FALSE(dialog.ScrollBarShutter0->isEnabled());
    EXPECT_FALSE(dialog.ButtonLaserOnOff0->isEnabled());
    EXPECT_FALSE(dialog.GroupBoxAdminOptions->isVisible()); // no admin mode
    // Qt ignores click() on a disabled button, so the handler does not run and LaserOn stays
    // false.
    dialog.ButtonLaserOnOff0->click();
    EXPECT_FALSE(driver.LaserOn);
    dialog.done(2);
}

} // namespace

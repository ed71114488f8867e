// The operator records the profile sensor's raw data while it runs, then plays the file back as the
// "Recording" source: as fast as possible it builds the cloud the command-line replay builds from the
// same file; pause holds it; a file cut short plays up to the cut and says where it stopped.
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/ReplayBar.h"
#include "app/forms/ClickableImage.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "recording/RecordingReader.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace journey;

namespace
{

// Queues the file name, picks the recording picture in the source dialog, and returns true only if
// the dialog script finishes without failures and the scanner window then opens. A timeout gives
// false rather than a test failure, so callers assert on the result.
bool ConnectToRecording(ProgramRun &run, const std::filesystem::path &file)
{
    // The answer has to be waiting before the menu item is chosen, because the file name is asked
    // for while the scripted dialogs run.
    run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(file.string()));
    ModalScript dialogs;
    dialogs.Expect(App().DlgSelectSource, [] { Click(App().DlgSelectSource->ImageRecording); });
    ChooseMenuItem(App().DlgMainWindow->NewScanner1, App().DlgMainWindow->Connect1);
    return WaitUntil([&] { return dialogs.Finished(); }, 20000) && dialogs.Failures.empty() &&
           WaitUntil([] { return App().DlgNewScannerWindow->IsOpen(); }, 10000);
}

// Reads the label afresh on each call, so it can be polled inside WaitUntil.
QString ReplayText()
{
    return App().DlgNewScannerWindow->BarReplay->LabelPosition->text();
}

// The points `lumetra-cli replay` builds from the file.
long long CliReplayPoints(const std::filesystem::path &file, const std::filesystem::path &cloud)
{
    const std::string command = std::string(LUMETRA_BIN_DIR "/lumetra-cli replay '") + file.string() + "' --out '" +
                                cloud.string() + "' 2>/dev/null";
    // A failed command gives -1, so the caller's check for more than 0 points catches both a
    // failed replay and an empty cloud.
    if (std::system(command.c_str()) != 0)
        return -1;
    return CountPointLines(cloud);
}

} // namespace

// One recording feeds every later step: its record count is compared with the replay bar's text,
// its cloud with the command-line replay, and a shortened copy tests the early stop.
TEST(Journey, Recording)
{
    ChildProcess sim;
    ASSERT_TRUE(sim.Start("profile-sensor-sim", {"--port", "0", "--rate", "300", "--points", "512"}));
    ProgramRun run("recording");
    run.Seed({{"Port", std::to_string(sim.Port())}});
    const std::filesystem::path file = run.Folder / "run.ldzrec";
    const std::filesystem::path cut = run.Folder / "cut.ldzrec";

    // A failed ASSERT inside this lambda leaves only the lambda, which skips the remaining steps.
    run.Run([&] {
        ASSERT_TRUE(TryToConnect(SimulatedSource::ProfileSensor));
        SetMaxAmountOfPoints("5000000");
        ASSERT_TRUE(WaitUntil([] { return ShownPointCount() > 1000; }, 15000));

        TDlgMainWindow &main = *App().DlgMainWindow;
        run.Dialogs.dialogs.fileAnswers.push_back(QString::fromStdString(file.string()));
        ChooseMenuItem(main.NewScanner1, main.RecordRawData1);
        ASSERT_TRUE(App().RawData.Active());
        EXPECT_TRUE(main.windowTitle().contains("recording raw data to run.ldzrec"))
            << main.windowTitle().toStdString();
        // Waiting for more than 300 flushed records before stopping is what backs the later check
        // that the closed file holds more than 300.
        ASSERT_TRUE(WaitUntil([] { return App().RawData.Flushed() > 300; }, 15000));
        // The same menu item starts and stops the recording.
        ChooseMenuItem(main.NewScanner1, main.RecordRawData1);
        ASSERT_FALSE(App().RawData.Active());
        EXPECT_EQ(main.windowTitle(), "Lumetra Duzu 3D");

        recording::RecordingReader reader;
        ASSERT_TRUE(reader.Open(file.string())) << reader.Error();
        EXPECT_TRUE(reader.HasFileIndex());
        EXPECT_EQ(reader.Header().source, recording::SourceKind::ProfileSensor);
        // rfind with position 0 tests for a prefix, so sensorInfo may carry more text after the
        // port.
        EXPECT_EQ(reader.Header().sensorInfo.rfind("profile sensor at 127.0.0.1:" + std::to_string(sim.Port()), 0), 0u)
            << reader.Header().sensorInfo;
        const std::uint64_t records = reader.CountRecords();
        EXPECT_GT(records, 300u);

        // Played at the recorded pace first, paused, then as fast as possible to the end.
        ASSERT_TRUE(ConnectToRecording(run, file));
        ReplayBar &bar = *App().DlgNewScannerWindow->BarReplay;
        EXPECT_TRUE(bar.isVisible());
        // This is a substring match, so "record 1" is also found in "record 17"; polling need not
        // catch the very first record.
        ASSERT_TRUE(WaitUntil([] { return ReplayText().contains("record 1"); }, 10000)) << ReplayText().toStdString();
        Click(bar.ButtonPause);
        EXPECT_EQ(bar.ButtonPause->text(), "Continue");
        // Gives updates already under way time to reach the label before the paused text is
        // captured. If playback went on at about 300 records per second, the next 600 ms would
        // move it by some 180 records.
        Wait(300);
        const QString paused = ReplayText();
        Wait(600);
        EXPECT_EQ(ReplayText(), paused);
        Click(bar.ButtonPause);
        bar.ComboSpeed->setCurrentIndex(2);
        ASSERT_TRUE(WaitUntil([] { return ReplayText().contains("at the end"); }, 30000)) << ReplayText().toStdString();
        // QString::arg replaces both %1 markers, so 412 records must read "record 412 of 412".
        EXPECT_TRUE(ReplayText().contains(QString("record %1 of %1").arg(records))) << ReplayText().toStdString();
        run.Shots.Take("replayed");
        const long long replayed = CliReplayPoints(file, run.Folder / "replayed.txt");
        EXPECT_GT(replayed, 0);
        // The shown count is polled because the cloud may catch up after the label reports the
        // end.
        EXPECT_TRUE(WaitUntil([&] { return ShownPointCount() == replayed; }, 5000))
            << ShownPointCount() << " points in the program, " << replayed << " from lumetra-cli replay";

        // A file cut in the middle plays what is intact and says where it stopped.
        std::filesystem::copy_file(file, cut, std::filesystem::copy_options::overwrite_existing);
        // Only the copy is halved; the full recording stays intact.
        std::filesystem::resize_file(cut, std::filesystem::file_size(file) / 2);
        ASSERT_TRUE(ConnectToRecording(run, cut));
        App().DlgNewScannerWindow->BarReplay->ComboSpeed->setCurrentIndex(2);
        EXPECT_TRUE(WaitUntil([] { return ReplayText().contains("stopped at byte offset"); }, 30000))
            << ReplayText().toStdString();
        // How many points survive depends on where the cut falls, so only a non-empty cloud is
        // required.
        EXPECT_GT(ShownPointCount(), 0);
    });
}

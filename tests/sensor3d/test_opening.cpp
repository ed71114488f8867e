/*
 * Opens the device object against a simulated sensor and checks how the opening ends: the
 * questions asked, the error reported, the progress steps and the state left in the device. A
 * table of cases feeds one parameterised test, which queues scripted answers, runs the opening to
 * its end and compares the recorded messages with the expected ones. Separate tests follow the
 * progress values and drive the logic of the progress dialog by hand, calling its timer method
 * instead of running an event loop. Answers have to be queued before the opening reaches its first
 * question.
 */
#include "SensorFixture.h"
#include "platform/Tick.h"
#include "sensor3d/InitProgress.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sensor3d;
using namespace testsupport;
using platform::DialogResult;

namespace
{

// One path through the database dialogue. The answers and files are used up in order, so their
// number and sequence must match the questions that the simulator options provoke. For example,
// answers {Yes, No} with one file mean: pick a file, have it refused, then decline another.
struct OpeningCase {
    const char *name;
    std::vector<std::string> simOptions;
    std::vector<DialogResult> answers;
    std::vector<std::string> files;     // answers of the database file dialog ("" = cancel)
    std::vector<std::string> questions; // the Yes/No questions in order
    std::string error;                  // "" when the sensor opens
};

// A suffix only: the cases put the reason in front, either "Missing database" or "Database not
// valid", depending on how the simulator was started.
const std::string ManualQuestion = "\ndo you want to select database file manually?";
const std::string SensorQuestion = "\ndo you want to load database from sensor?";
const std::string NotFound = "Could not load database, loading error : Database not founded";
const std::string NotValid = "Could not load database, loading error : Database not valid";
// Appended to a refusal to form a question. If the user then says No, the refusal alone, without
// this suffix, becomes the final error, as in RefusedFileAnsweredNo.
const std::string OtherFile = " \nDo you want select different file?";
constexpr DialogResult Yes = DialogResult::Yes;
constexpr DialogResult No = DialogResult::No;

// A Yes to the first question leads to the file dialog, a No leads to the question about loading
// from the sensor. NoToBothQuestions therefore expects two questions and no file request, while
// MissingThenValidFile expects one question and one file. The later entries ask nothing: they fail
// or succeed on the descriptors or the connection, with the database left at the simulator's
// default.
const OpeningCase Cases[] = {
    {"DatabaseLoaded", {}, {}, {}, {}, ""},
    {"MissingThenValidFile",
     {"--database", "missing"},
     {Yes},
     {"valid_database.bin"},
     {"Missing database" + ManualQuestion},
     ""},
    {"InvalidThenCancelledFileDialog",
     {"--database", "invalid"},
     {Yes},
     {""},
     {"Database not valid" + ManualQuestion},
     "Could not load database, wrong path to database"},
    {"RefusedFileAnsweredNo",
     {"--database", "missing"},
     {Yes, No},
     {"no_such_database.bin"},
     {"Missing database" + ManualQuestion, NotFound + OtherFile},
     NotFound},
    {"InvalidFileThenValidFile",
     {"--database", "missing"},
     {Yes, Yes},
     {"invalid_database.bin", "valid_database.bin"},
     {"Missing database" + ManualQuestion, NotValid + OtherFile},
     ""},
    {"NoToBothQuestions",
     {"--database", "missing"},
     {No, No},
     {},
     {"Missing database" + ManualQuestion, "Missing database" + SensorQuestion},
     "Could not load database"},
    {"DownloadFromSensor",
     {"--database", "invalid", "--download-ms", "300"},
     {No, Yes},
     {},
     {"Database not valid" + ManualQuestion, "Database not valid" + SensorQuestion},
     ""},
    {"DownloadRefusedAsInvalid",
     {"--database", "missing", "--download-ms", "100", "--download-result", "invalid"},
     {No, Yes},
     {},
     {"Missing database" + ManualQuestion, "Missing database" + SensorQuestion},
     NotValid},
    {"DownloadRefusedAsMissing",
     {"--database", "missing", "--download-ms", "100", "--download-result", "missing"},
     {No, Yes},
     {},
     {"Missing database" + ManualQuestion, "Missing database" + SensorQuestion},
     NotFound},
    {"DownloadAcceptedButNoDatabase",
     {"--database", "missing", "--download-ms", "100", "--download-result", "unloaded"},
     {No, Yes},
     {},
     {"Missing database" + ManualQuestion, "Missing database" + SensorQuestion},
     "Could not load database from path"},
    {"GeometryMissingMiddleElement",
     {"--descriptor", TestData("descriptor_no_general.xml")},
     {},
     {},
     {},
     "Could not read with of point cloud"},
    {"GeometryWithBlanksAroundTheNumbers", {"--descriptor", TestData("descriptor_blanks.xml")}, {}, {}, {}, ""},
    {"GeometryHeightNotANumber",
     {"--descriptor", TestData("descriptor_bad_height.xml")},
     {},
     {},
     {},
     "Could not read height of point cloud"},
    {"GeometryRangeEmpty",
     {"--descriptor", TestData("descriptor_no_range.xml")},
     {},
     {},
     {},
     "Could not read measuring range"},
    {"GridLargerThanTheBuffers",
     {"--descriptor", TestData("descriptor_huge_grid.xml")},
     {},
     {},
     {},
     "Point cloud of 10000 x 7201 points is larger than the 72000000 points the program can hold"},
    {"MalformedDescriptorAnswer", {"--malformed", "magic"}, {}, {}, {}, "Could not load XML user settings"},
    {"SensorVanishesAfterTheUserDescriptor", {"--drop-after", "2"}, {}, {}, {}, "Could not load XML factory settings"},
};

class Opening : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P(Opening, FollowsTheDatabaseDialogueToTheExpectedEnd)
{
    const OpeningCase &c = GetParam();
    std::vector<std::string> options = {"--grid", "64x48"};
    options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
    SensorRig rig(options);
    ASSERT_TRUE(rig.sim.Running());
    for (auto answer : c.answers)
        rig.dialogs.dialogs.messageAnswers.push_back(answer);
    // A cancelled file dialog is represented by a null QString, so the empty name must not go
    // through TestData like the real file names.
    for (const auto &file : c.files)
        rig.dialogs.dialogs.fileAnswers.push_back(file.empty() ? QString() : QString::fromStdString(TestData(file)));

    const bool opened = rig.Open();

    // Questions and errors arrive in one recorded list and are told apart by their caption.
    // Anything that is not a question has to be an error box, otherwise the checks in the else
    // branch fail.
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    for (const auto &m : rig.dialogs.dialogs.messages) {
        if (m.caption == QuestionCaption) {
            EXPECT_EQ(m.buttons, platform::ButtonYes | platform::ButtonNo);
            questions.push_back(m.text.toStdString());
        } else {
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.icon, platform::MsgIcon::Error);
            errors.push_back(m.text.toStdString());
        }
    }
    // Comparing whole vectors also catches a question that is asked twice, left out or asked in
    // the wrong order.
    EXPECT_EQ(questions, c.questions);
    for (const auto &filter : rig.dialogs.dialogs.fileFilters)
        EXPECT_EQ(filter, "Database files|*.bin");
    if (c.error.empty()) {
        EXPECT_TRUE(opened);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(rig.device.GetLastError(), "");
        EXPECT_EQ(rig.device.CloudWidth.load(), 64);
        EXPECT_EQ(rig.device.CloudHeight.load(), 48);
        EXPECT_DOUBLE_EQ(rig.device.WorkingRangeEnd.load(), 500.0);
        EXPECT_TRUE(rig.device.GetScannerStatus());
        EXPECT_TRUE(rig.device.SupportPackageHandlerInstalled());
        // Only the last step is compared here, because the steps in between may differ between the
        // database paths. The exact sequence for a loaded database has its own test below.
        EXPECT_EQ(rig.Progress().back(), 100);
    } else {
        EXPECT_FALSE(opened);
        // Exactly one error box is expected, with the same text as GetLastError(). A second box
        // for the same failure would fail this line.
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        EXPECT_EQ(rig.device.GetLastError(), c.error);
        // A failed opening has to give everything back: no handle, no support-package handler, and
        // a Connect button that can be pressed again.
        EXPECT_EQ(rig.device.DeviceHandle.load(), nullptr);
        EXPECT_FALSE(rig.device.SupportPackageHandlerInstalled());
        EXPECT_TRUE(rig.device.Buttons().ConnectEnabled);
        EXPECT_EQ(rig.device.Buttons().ConnectCaption, "Connect");
        EXPECT_FALSE(rig.device.LoadingDatabaseFromSensor.load());
    }
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sensor3D, Opening, ::testing::ValuesIn(Cases),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(OpeningProgress, ALoadedSensorOpensThroughFiveTenEightyNinetyHundred)
{
    SensorRig rig({"--grid", "1280x1024"});
    ASSERT_TRUE(rig.sim.Running());
    // Dirty the first points: opening must clear exactly the grid.
    rig.device.CloudPoints[0][2] = 7.0;
    // With 1280 x 1024 the grid has 1310720 points, so 1310719 is the last index inside it and
    // 1310720 the first one beyond. Marking both sides shows an off-by-one in either direction.
    rig.device.CloudPoints[1280 * 1024 - 1][0] = 7.0;
    rig.device.CloudIntensities[1280 * 1024 - 1] = 7;
    rig.device.CloudPoints[1280 * 1024][0] = 3.0;
    ASSERT_TRUE(rig.Open());
    EXPECT_EQ(rig.Progress(), (std::vector<int>{5, 10, 80, 90, 100}));
    EXPECT_TRUE(rig.dialogs.dialogs.messages.empty());
    EXPECT_EQ(rig.device.CloudPoints[0][2], 0.0);
    EXPECT_EQ(rig.device.CloudPoints[1280 * 1024 - 1][0], 0.0);
    EXPECT_EQ(rig.device.CloudIntensities[1280 * 1024 - 1], 0);
    EXPECT_EQ(rig.device.CloudPoints[1280 * 1024][0], 3.0);       // beyond the grid: untouched
    EXPECT_EQ(rig.device.Buttons().ConnectCaption, "Connecting"); // stay disabled after success
    EXPECT_FALSE(rig.device.Buttons().ConnectEnabled);
}

TEST(OpeningProgress, ConnectFailureEndsWithTheConnectMessage)
{
    SensorRig rig({});
    ASSERT_TRUE(rig.sim.Running());
    // Stopped only after the start was confirmed, so the failure comes from connecting and not
    // from a simulator that never ran. Progress then ends at its first step, 5.
    rig.sim.Stop();
    EXPECT_FALSE(rig.Open());
    EXPECT_EQ(rig.device.GetLastError(), "Could not connect to Facetor sensor");
    EXPECT_EQ(rig.Progress(), std::vector<int>{5});
}

TEST(OpeningProgress, DialogTicksFollowTheOpeningToOk)
{
    SensorRig rig({"--grid", "64x48", "--slow-ms", "100"});
    ASSERT_TRUE(rig.sim.Running());
    InitProgress dialog(&rig.device);
    // Leftovers of an earlier opening. FormShow has to clear the old error, or the dialog would
    // start with a stale failure.
    rig.device.OpenProgress = 42;
    rig.device.SetLastError("old");
    dialog.FormShow();
    EXPECT_TRUE(dialog.TimerEnabled);
    EXPECT_EQ(rig.device.GetLastError(), "");
    ModalResult result = ModalResult::None;
    std::vector<std::string> captions;
    // Takes the place of the dialog's timer. The loop ends at the first result other than None,
    // and the limit of 100 ticks of 30 ms, about 3 seconds, keeps a stuck opening from hanging the
    // test.
    for (int tick = 0; tick < 100 && result == ModalResult::None; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        result = dialog.Timer1Timer();
        captions.push_back(dialog.Caption);
    }
    EXPECT_EQ(result, ModalResult::Ok);
    EXPECT_EQ(dialog.Bar, 100);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Opening device, please wait..."), captions.end());
    // Closing resets what the dialog displays, progress and status text, but must leave the opened
    // device alone.
    dialog.FormClose();
    EXPECT_EQ(rig.device.OpenProgress.load(), 0);
    EXPECT_EQ(rig.device.GetStatusText(), "");
    EXPECT_FALSE(dialog.TimerEnabled);
    EXPECT_TRUE(rig.device.IsDeviceOpened());
}

TEST(OpeningProgress, ADownloadAtFiftyPercentPutsTheBarAtFortyFive)
{
    // The stall holds the download at 50 percent, so the bar can be checked against a fixed value
    // instead of a moving one.
    SensorRig rig({"--grid", "64x48", "--database", "missing", "--download-ms", "200", "--download-stall-at", "50"});
    ASSERT_TRUE(rig.sim.Running());
    rig.dialogs.dialogs.messageAnswers = {No, Yes};
    InitProgress dialog(&rig.device);
    dialog.FormShow();
    // The opening thread now blocks in the download; the dialog queries the progress meanwhile.
    int percent = -1;
    const auto start = platform::TickCountMs();
    // The loading flag is tested first, so the progress is queried only while a download is
    // running. After 5 seconds the loop gives up and the assertion on percent ends the test.
    while (platform::TickCountMs() - start < 5000 &&
           !(rig.device.LoadingDatabaseFromSensor.load() && rig.device.GetLoadingDBProcess(percent) && percent == 50))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(percent, 50);
    EXPECT_EQ(dialog.Timer1Timer(), ModalResult::None);
    // Half of the download puts the bar halfway between 10 and 80, the steps around the database
    // stage in the sequence test above: 10 + 70 / 2 = 45.
    EXPECT_EQ(dialog.Bar, 45);
    EXPECT_EQ(dialog.Caption, "Loading database from sensor, it may take up to 8 min. Please wait...");

    // The sensor disappears during the download: the opening fails and the dialog cancels.
    rig.sim.Kill();
    // The error and the next tick are only meaningful once the opening thread has finished. A lost
    // download ends with the same text as a database refused as invalid.
    rig.device.InitThread->WaitFor();
    EXPECT_EQ(rig.device.GetLastError(), NotValid);
    EXPECT_EQ(dialog.Timer1Timer(), ModalResult::Cancel);
}

} // namespace

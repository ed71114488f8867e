// The profile sensor driver against the real simulator process on loopback.
#include "profile_sensor/DaxGLScanner.h"
#include "SimProcess.h"
#include "TestHelpers.h"
#include "TriangulationModel.h"
#include "platform/UserDialogs.h"
#include "settings/ProgramSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace
{

using Point = std::complex<double>;

// Output arrays of one GetXIZ call, as the acquisition window holds them.
struct ProfileOut {
    // One entry per possible point. The intensity array is four times as long as the point arrays,
    // and the driver is expected to clear it to the end.
    std::vector<Point> points = std::vector<Point>(4096), second = std::vector<Point>(4096);
    std::vector<uint8_t> intensities = std::vector<uint8_t>(16384);
    // The status starts at a value other than 0, so a test can tell that the driver has written
    // it.
    uint32_t encoder = 0, spareCount = 0, status = 7;
    uint8_t spare = 0;

    // Returns the driver's result, 1 for a delivered profile and 0 for none. The arrays are reused
    // between calls, so old values stay visible wherever the driver does not write.
    int Read(CDaxGLScanner &driver, TProgramSettings &settings)
    {
        return driver.GetXIZ(points.data(), second.data(), intensities.data(), &encoder, &spare, &spareCount, &status,
                             settings);
    }
};

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the path is handed to the simulator.
std::string WriteFile(const std::string &name, const std::string &text)
{
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One driver and one simulator process per test. Nothing is connected until the test calls
// Connect, so it can set driver fields or choose the simulator's arguments first.
class DaxGLScannerTest : public ::testing::Test
{
protected:
    // The simulator has to run before its port can be asked for. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void Connect(std::vector<std::string> args = {})
    {
        ASSERT_TRUE(sim.Start(args));
        ASSERT_TRUE(driver->DaxGLScannerStart("127.0.0.1", sim.Port()));
    }
    // The driver is stopped while the simulator still exists. Tests that have already stopped it
    // get here too, so a second stop has to be harmless.
    void TearDown() override
    {
        driver->DaxGLScannerStop(0);
        for (const std::string &path : files)
            std::remove(path.c_str());
    }
    // Notes the path for removal in TearDown. It is returned by value because a later push_back
    // may move the strings in the vector.
    std::string File(const std::string &name, const std::string &text)
    {
        files.push_back(WriteFile(name, text));
        return files.back();
    }

    // Collects the driver's messages so that tests can count and read them. Being the first
    // member, it outlives the driver.
    platform::ScopedScriptedDialogs dialogs;
    SimProcess sim;
    std::unique_ptr<CDaxGLScanner> driver = std::make_unique<CDaxGLScanner>();
    TProgramSettings settings;
    std::vector<std::string> files;
};

TEST_F(DaxGLScannerTest, StartStopAndStatus)
{
    Connect();
    EXPECT_NE(driver->Handle.load(), nullptr);
    // 3 is the status of a running connection and 0 that of none; the other tests wait for the
    // same two values.
    EXPECT_EQ(driver->GetScannerStatus(), 3);
    EXPECT_EQ(driver->ConnectStatus, 3);
    driver->DaxGLScannerStop(0);
    EXPECT_EQ(driver->Handle.load(), nullptr);
    EXPECT_EQ(driver->GetScannerStatus(), 0);
}

// The window's Info list reads the sensor's text through the driver: the sensor's whole answer while it
// is connected, nothing (and the text untouched) once it is not.
TEST_F(DaxGLScannerTest, InformationTextIsReadWhileConnected)
{
    Connect();
    std::string text;
    ASSERT_TRUE(driver->ReadInfoText("TEXT", text));
    EXPECT_NE(text.find("[Sensor]"), std::string::npos);
    EXPECT_NE(text.find("z_range=120"), std::string::npos);
    // The terminating zero of the sensor's answer must not end up in the string.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    driver->DaxGLScannerStop(0);
    std::string after = "kept";
    EXPECT_FALSE(driver->ReadInfoText("TEXT", after));
    EXPECT_EQ(after, "kept");
}

TEST_F(DaxGLScannerTest, NoSensorFailsAfterAboutOneSecond)
{
    // Starting and stopping a simulator yields a port on which nothing listens any more.
    ASSERT_TRUE(sim.Start({}));
    const int port = sim.Port();
    sim.Stop();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver->DaxGLScannerStart("127.0.0.1", port));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that the driver uses up its connection time instead of giving up at
    // the first refusal; the upper one keeps the wait short for the operator.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    EXPECT_EQ(driver->Handle.load(), nullptr);
    EXPECT_FALSE(driver->DaxGLScannerStart("not an address", 32001));
}

TEST_F(DaxGLScannerTest, FirstProfileReadsInformationAndRecordOnce)
{
    Connect({"--rate", "1000"});
    ProfileOut out;
    // The first GetXIZ after connecting also fetches the information text and the linearization
    // record, and fills both the driver's and the program's settings from them.
    ASSERT_EQ(out.Read(*driver, settings), 1);
    EXPECT_EQ(out.status, 0u);
    EXPECT_TRUE(driver->InfoRead);
    EXPECT_EQ(driver->ZStart, 100.0);
    EXPECT_EQ(driver->ZRange, 120.0);
    EXPECT_EQ(driver->XRangeAtEnd, 100.0);
    EXPECT_EQ(settings.Range.XStart, 100.0);
    EXPECT_EQ(settings.Range.XEnd, 100.0);
    EXPECT_EQ(settings.Range.ZEnd, 120.0);
    EXPECT_FALSE(settings.UseRiruScanner);
    EXPECT_EQ(settings.AmountOfLines, 1088); // lowered to the matrix height
    EXPECT_EQ(driver->SensorColumns, 2048);
    EXPECT_TRUE(driver->RecordRead);
    EXPECT_TRUE(dialogs.dialogs.messages.empty());

    // The record's tables reproduce the sensor's own geometry.
    const profilesim::TriangulationModel model(2048);
    // The first and last matrix corners and two points inside, with fractions among them so that
    // the interpolation between whole pixels is checked as well.
    for (const auto &[column, row] : {std::pair{0.0, 0.0}, {1023.5, 544.2}, {2047.0, 1087.0}, {300.0, 901.0}}) {
        double x = 0, z = 0;
        ASSERT_EQ(Linearize(column, row, x, z, driver->LinDat), 0);
        EXPECT_NEAR(x, model.XOf(column, row), 1e-3);
        EXPECT_NEAR(z, model.DistanceOfRow(row), 1e-3);
    }
    // The window changed from nothing to rows 0..1087 on the first profile: the full trapezoid.
    ASSERT_EQ(out.Read(*driver, settings), 1);
    // Corners hold x and the negative distance: the near edge is at -100 (ZStart) and the far edge
    // at -(100 + 120) = -220. The far half width of 50 is half of XRangeAtEnd.
    const structScannerRanges ranges = driver->GetRanges();
    EXPECT_NEAR(ranges.NearLeft.imag(), -100.0, 0.01);
    EXPECT_NEAR(ranges.FarLeft.imag(), -220.0, 0.01);
    EXPECT_NEAR(ranges.NearRight.real(), 30.0, 0.01);
    EXPECT_NEAR(ranges.FarRight.real(), 50.0, 0.01);

    // A second connection in the same run, to a sensor with another range, reads nothing again.
    driver->DaxGLScannerStop(0);
    // This sensor announces a z_range of 50, so a ZRange that stays at 120 proves that the driver
    // kept what it had read from the first one.
    SimProcess other;
    ASSERT_TRUE(other.Start({"--info-file", File("other_range.txt", "[Range],z_range=50,x_range_at_end=20")}));
    ASSERT_TRUE(driver->DaxGLScannerStart("127.0.0.1", other.Port()));
    ASSERT_EQ(out.Read(*driver, settings), 1);
    EXPECT_EQ(driver->ZRange, 120.0);
}

TEST_F(DaxGLScannerTest, UnreadableRecordKeepsTheMatrixSettings)
{
    // The record is refused but the information text is still good, so the ranges are known while
    // matrix size and trapezoid are not. Profiles are delivered all the same; the second read
    // shows that the message is not repeated.
    Connect({"--lindat-fault", "descending"});
    ProfileOut out;
    ASSERT_EQ(out.Read(*driver, settings), 1);
    ASSERT_EQ(out.Read(*driver, settings), 1);
    EXPECT_TRUE(driver->InfoRead);
    EXPECT_EQ(driver->ZRange, 120.0); // from the information text
    EXPECT_EQ(settings.AmountOfLines, 2048);
    EXPECT_EQ(driver->SensorColumns, 0);
    EXPECT_FALSE(driver->RecordRead);
    EXPECT_EQ(driver->GetRanges().FarRight, Point(0, 0));
    // The operator is told once why the sensor's geometry is missing.
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.dialogs.messages[0].text.startsWith("Could not read the linearization record"));
}

// The default search ROI is made for a 2048 x 2048 matrix: it is clipped to the sensor's matrix, an ROI
// the operator set is kept.
TEST_F(DaxGLScannerTest, DefaultSearchRoiIsClippedToTheSensorsMatrix)
{
    // The four ROI values are left, top, right and bottom, with x counted from the middle of the
    // matrix.
    struct Case {
        std::vector<std::string> args;
        std::array<double, 4> before, after;
    };
    // 1280 columns give -640 to 640 and 1024 rows, and 2048 columns leave the sides alone but
    // lower the bottom to 1088. A bottom of 2000 differs from the default, so the last ROI counts
    // as the operator's and stays, although it is larger than the matrix.
    const Case cases[] = {
        {{}, {-1024, 0, 1024, 2048}, {-1024, 0, 1024, 1088}},
        {{"--columns", "1280"}, {-1024, 0, 1024, 2048}, {-640, 0, 640, 1024}},
        {{"--columns", "1280"}, {-1024, 0, 1024, 2000}, {-1024, 0, 1024, 2000}},
    };
    for (const Case &c : cases) {
        SimProcess sensor;
        ASSERT_TRUE(sensor.Start(c.args));
        // A fresh driver for each case, because a driver that has read its sensor once does not
        // read the matrix again.
        auto scanner = std::make_unique<CDaxGLScanner>();
        std::copy(c.before.begin(), c.before.end(), scanner->SearchROI);
        ASSERT_TRUE(scanner->DaxGLScannerStart("127.0.0.1", sensor.Port()));
        ProfileOut out;
        ASSERT_EQ(out.Read(*scanner, settings), 1);
        scanner->DaxGLScannerStop(0);
        EXPECT_EQ(std::vector<double>(scanner->SearchROI, scanner->SearchROI + 4),
                  std::vector<double>(c.after.begin(), c.after.end()));
    }
}

TEST_F(DaxGLScannerTest, NarrowMatrixMarksTheSmallSensor)
{
    // The column count alone makes the difference: with the default 2048 columns the same flag
    // stays false.
    Connect({"--columns", "1280"});
    ProfileOut out;
    ASSERT_EQ(out.Read(*driver, settings), 1);
    EXPECT_TRUE(settings.UseRiruScanner);
    EXPECT_EQ(settings.AmountOfLines, 1024);
    EXPECT_EQ(driver->SensorColumns, 1280);
}

TEST_F(DaxGLScannerTest, ProfileConversionFollowsTheRawBuffers)
{
    // Exposure 120 drives the brightest surfaces above 1023 raw.
    Connect({"--rate", "2000", "--points", "1500", "--encoder-speed", "40"});
    driver->SetExposure(120);
    ProfileOut out;
    bool sawOverflow = false;
    for (int p = 0; p < 300; ++p) {
        // The 9s reveal any element that the driver leaves unwritten, which could otherwise pass
        // as a zero from the call before.
        std::fill(out.points.begin(), out.points.end(), Point(9, 9));
        std::fill(out.intensities.begin(), out.intensities.end(), 9);
        ASSERT_EQ(out.Read(*driver, settings), 1);
        for (int j = 0; j < 1500; ++j) {
            // d is the depth below the start distance, and a delivered point stores its height
            // above the far end, ZRange - d. A point at or before the start distance becomes zero
            // together with its intensity.
            const double d = driver->ZBuffer[j] - driver->ZStart;
            if (d > 0) {
                ASSERT_EQ(out.points[j], Point(driver->XBuffer[j], driver->ZRange - d));
                // The raw value is divided by 4 and cut to its low 8 bits, so 1023 gives 255 but
                // 1024 gives 256 and thus 0.
                ASSERT_EQ(out.intensities[j], static_cast<uint8_t>(driver->IntensityBuffer[j] / 4));
                sawOverflow |= driver->IntensityBuffer[j] >= 1024;
            } else {
                ASSERT_EQ(out.points[j], Point(0, 0));
                ASSERT_EQ(out.intensities[j], 0);
            }
        }
        // The sensor sends 1500 points; the rest of the arrays has to be cleared rather than keep
        // the 9s.
        for (int j = 1500; j < 4096; ++j)
            ASSERT_EQ(out.points[j], Point(0, 0));
        ASSERT_EQ(out.intensities[16383], 0);
        ASSERT_EQ(out.second[0], Point(0, 0));
    }
    // Without at least one raw value of 1024 or more, the loop would have passed without testing
    // the cut to 8 bits.
    EXPECT_TRUE(sawOverflow);
}

// Fixed numbers for the rules that the driver applies to each profile. Distance 150 with start 100
// and range 120 gives the height 120 - 50 = 70; raw 1027 / 4 is 256 and becomes 0, just as 1024
// does.
TEST(ConvertRawProfile, IntensityAndStartDistance)
{
    const double x[] = {1, 2, 3, 4, 5, 6};
    const double z[] = {150, 150, 150, 100, 99, 150};
    const int32_t intensity[] = {1023, 1024, 3, 800, 800, 1027};
    Point points[6];
    uint8_t intensities[6];
    ConvertRawProfile(6, x, z, intensity, 100.0, 120.0, points, intensities);
    EXPECT_EQ(intensities[0], 255);
    EXPECT_EQ(intensities[1], 0); // 256 keeps its low 8 bits
    EXPECT_EQ(intensities[2], 0);
    EXPECT_EQ(points[0], Point(1, 70));
    EXPECT_EQ(points[3], Point(0, 0)); // at the start distance
    EXPECT_EQ(intensities[3], 0);
    EXPECT_EQ(points[4], Point(0, 0)); // nearer than the start distance
    EXPECT_EQ(intensities[5], 0);
}

TEST_F(DaxGLScannerTest, PointsNearerThanTheStartDistanceAreDropped)
{
    // A start of 500 lies beyond every distance the simulator measures. The profile still counts
    // as delivered, only with all its points zero.
    Connect({"--info-file", File("far_start.txt", "[Range],z_start=500,z_range=120,x_range_at_end=100")});
    ProfileOut out;
    ASSERT_EQ(out.Read(*driver, settings), 1);
    for (int j = 0; j < 4096; ++j) {
        ASSERT_EQ(out.points[j], Point(0, 0));
        ASSERT_EQ(out.intensities[j], 0);
    }
}

TEST_F(DaxGLScannerTest, InformationWithoutXRangeKeepsDefaultsAndComplainsOnce)
{
    // x_range_at_end is missing, so the text is refused as a whole: its z_range of 150 and z_start
    // of 90 are not taken over either. Profiles keep coming with the defaults.
    Connect({"--info-file", File("no_x_range.txt", "[MeasuringRange],z_start=90,z_range=150,x_range_at_start=60")});
    ProfileOut out;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(out.Read(*driver, settings), 1);
    EXPECT_EQ(driver->XRangeAtEnd, 100.0);
    EXPECT_EQ(driver->ZRange, 120.0);
    EXPECT_EQ(driver->ZStart, 0.0);
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.dialogs.messages[0].text, "Could not read measuring ranges from scanner");
    EXPECT_EQ(dialogs.dialogs.messages[0].caption, "Error");
    EXPECT_EQ(dialogs.dialogs.messages[0].icon, platform::MsgIcon::Error);
}

TEST_F(DaxGLScannerTest, UnreadableInformationDropsProfilesAndComplainsOnce)
{
    // A text longer than the driver's 1024-byte buffer is refused whole.
    Connect({"--info-file", File("too_long.txt", "[Sensor],note=" + std::string(1100, 'x') + ",z_range=120")});
    ProfileOut out;
    // Unlike a text without ranges, one that cannot be read at all costs the profile: GetXIZ
    // returns 0 and InfoRead stays false. The second failure adds no further message.
    EXPECT_EQ(out.Read(*driver, settings), 0);
    EXPECT_EQ(out.Read(*driver, settings), 0);
    EXPECT_FALSE(driver->InfoRead);
    ASSERT_EQ(dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.dialogs.messages[0].text, "Could not read Info-Packet");
}

TEST(SubstractRanges, ItemsKeysAndQuoting)
{
    struct Case {
        const char *text;
        bool ok;
        double zRange, xRangeAtEnd, zStart;
    };
    // Items may be separated by commas or blanks, and a comma inside quotes does not split. Of a
    // repeated key the last value counts (z_range 1, then 7), and a number ends at the first
    // foreign character, so 12mm is 12. A missing z_start gives 0, while a range that is no finite
    // number makes the call fail.
    const Case cases[] = {
        {"[A],z_range=120.5,x_range_at_end=80,z_start=30", true, 120.5, 80, 30},
        {"[A] z_range=10 x_range_at_end=20", true, 10, 20, 0},
        {"\"note=a, b\",z_range=1,x_range_at_end=2,z_start=3,z_range=7", true, 7, 2, 3},
        {"z_range=12mm,x_range_at_end=1e1", true, 12, 10, 0},
        {"z_range=120,x_range_at_end=abc", false, 0, 0, 0},
        {"z_range=nan,x_range_at_end=20", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CDaxGLScanner driver;
        // The text is placed straight into the driver's buffer, so the parser is tested without a
        // sensor.
        std::snprintf(driver.InfoText, sizeof(driver.InfoText), "%s", c.text);
        ASSERT_EQ(driver.SubstractRanges(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(driver.ZRange, c.zRange) << c.text;
            EXPECT_EQ(driver.XRangeAtEnd, c.xRangeAtEnd) << c.text;
            EXPECT_EQ(driver.ZStart, c.zStart) << c.text;
        } else {
            // A refused text leaves the defaults, even if one of its ranges was readable.
            EXPECT_EQ(driver.ZRange, 120.0);
            EXPECT_EQ(driver.XRangeAtEnd, 100.0);
        }
    }
}

// lineTime is 1000000 / frequency without its fraction, the value expected in the line time
// command; nullopt means that no such command is sent.
struct PushCase {
    int frequency;
    std::optional<int> lineTime;
};

class SettingsPush : public DaxGLScannerTest, public ::testing::WithParamInterface<PushCase>
{
};

// Builds the eight-byte register packet: the first byte, four zeros, the register, a zero and the
// data byte. The brace list keeps the zero bytes, which a C string would end at.
std::string Register(int reg, int data, int first = 0)
{
    return std::string{static_cast<char>(first), 0, 0, 0, 0, static_cast<char>(reg), 0, static_cast<char>(data)};
}

TEST_P(SettingsPush, ExactBytesInOrder)
{
    const std::string record = TempPath("push_record.txt");
    files.push_back(record);
    // The simulator appends each write it receives to this file as a line of hex digits, so the
    // test sees what really went over the connection.
    Connect({"--record", record});
    driver->ShutterTime = 150;
    // Three different bytes show the split: 0x45, 0x23 and 0x01 go to registers 0x38, 0x39 and
    // 0x3A, lowest byte first.
    driver->ShutterTime2 = 0x012345;
    driver->ActivateHDR = true;
    settings.TypeOfPeak = 5;
    settings.AmountOfLines = 1000;
    settings.StartZ = 10;
    settings.PeakSearchMethod = 2;
    settings.Frequency = GetParam().frequency;
    driver->UpdateSettingsAfterNewStart(settings);
    EXPECT_NE(driver->GetMeasuringRateOkNotOk(), 2); // a round trip: every write before it has arrived

    // The whole list is compared, so an additional, missing or moved write fails the test as well.
    std::vector<std::string> expected = {
        Hex(Register(0x95, 1)),     Hex(Register(4, 1, 1)),     Hex("SetExposureTime=150\r"),
        Hex(Register(0x38, 0x45)),  Hex(Register(0x39, 0x23)),  Hex(Register(0x3A, 0x01)),
        Hex(Register(0xE6, 0)),     Hex(Register(0xE7, 0)),     Hex("SetROI1HeightZ=1000\r"),
        Hex("SetROI1OffsetZ=10\r"), Hex("SetTriggerSource=0\r")};
    if (GetParam().lineTime)
        expected.push_back(Hex("SetAcquisitionLineTime=" + std::to_string(*GetParam().lineTime) + "\r"));
    expected.push_back(Hex("SetSignalSelection=2\r"));
    expected.push_back(Hex(Register(0xE9, 1)));
    EXPECT_EQ(ReadLines(record), expected);
    // The peak type of 5 set above is not kept; the update puts it back to 0.
    EXPECT_EQ(settings.TypeOfPeak, 0);
    EXPECT_TRUE(driver->LaserOn);
}

// 175 gives 5714.28, cut to 5714, and 1000000 gives 1, the smallest line time. 2000000 would give
// 0, so the command is left out. Frequency 0 cannot be divided by and gets 5555 instead.
INSTANTIATE_TEST_SUITE_P(Frequencies, SettingsPush,
                         ::testing::Values(PushCase{175, 5714}, PushCase{0, 5555}, PushCase{2000000, std::nullopt},
                                           PushCase{1000000, 1}));

TEST_F(DaxGLScannerTest, DefaultsFillZeroExposureAndLaserPower)
{
    const std::string record = TempPath("zero_record.txt");
    files.push_back(record);
    Connect({"--record", record});
    driver->UpdateSettingsAfterNewStart(settings);
    EXPECT_EQ(driver->ShutterTime, 26);
    EXPECT_EQ(driver->LaserPower, 26);
    // The answer to this query shows that the earlier writes have arrived, so the record can be
    // read.
    driver->GetMeasuringRateOkNotOk();
    const auto lines = ReadLines(record);
    ASSERT_GT(lines.size(), 2u);
    // The exposure command follows two register writes, as in the list of the push test, and
    // already carries the replaced value.
    EXPECT_EQ(lines[2], Hex("SetExposureTime=26\r"));
}

TEST_F(DaxGLScannerTest, EncoderResetPacket)
{
    const std::string record = TempPath("encoder_record.txt");
    files.push_back(record);
    Connect({"--record", record, "--rate", "1000", "--encoder-speed", "50"});
    ProfileOut out;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(out.Read(*driver, settings), 1);
    // At 50 steps per profile, twenty profiles bring the count to at least 20 * 50 = 1000.
    EXPECT_GE(out.encoder, 1000u);
    driver->ResetEncoder();
    driver->GetMeasuringRateOkNotOk();
    // The reset is the only line, so connecting and reading profiles put nothing else in the
    // record.
    EXPECT_EQ(ReadLines(record), std::vector<std::string>{"00000000009a0001"});
    // Profiles queued before the reset still carry the old count; once the reset ones come through
    // the count falls to a few steps (it only rises otherwise).
    uint32_t lowest = out.encoder;
    // The limit of 1000 profiles ends the loop even if the count never falls.
    for (int i = 0; i < 1000 && lowest >= 500; ++i) {
        ASSERT_EQ(out.Read(*driver, settings), 1);
        lowest = std::min(lowest, out.encoder);
    }
    EXPECT_LT(lowest, 500u);
}

// The result is 0 when the sensor keeps up, 1 when it does not and 2 when no sensor is connected.
TEST_F(DaxGLScannerTest, MeasuringRateOkNotOk)
{
    EXPECT_EQ(driver->GetMeasuringRateOkNotOk(), 2); // nothing to ask
    Connect({"--rate", "500"});
    EXPECT_EQ(driver->GetMeasuringRateOkNotOk(), 0); // rate met: the good picture
    // The argument is the line time in microseconds, not a frequency: 100 means 10 kHz, and the
    // 2000 below means 500 Hz.
    driver->SetFrequency(100);                       // 10 kHz, beyond the sensor
    EXPECT_EQ(driver->GetMeasuringRateOkNotOk(), 1);
    driver->SetFrequency(2000);
    driver->SetExposure(3000); // exposure longer than the line
    EXPECT_EQ(driver->GetMeasuringRateOkNotOk(), 1);
    driver->SetExposure(150);
    EXPECT_EQ(driver->GetMeasuringRateOkNotOk(), 0);
}

TEST_F(DaxGLScannerTest, ReadCurrentParamsAfterMatrixUpdate)
{
    Connect();
    settings.AmountOfLines = 600;
    settings.StartZ = 40;
    settings.Frequency = 250;
    // The values are read back from the sensor, not from the driver's own fields. Frequency 250
    // arrives as the line time 1000000 / 250 = 4000.
    driver->UpdateMatrixParameters(settings);
    driver->SetExposure(77);
    driver->SetPeakSearchMethod(3);
    structCurrentDataInScanner data;
    ASSERT_TRUE(driver->ReadCurrentParams(data));
    EXPECT_EQ(data.heightZ, 600);
    EXPECT_EQ(data.offsetZ, 40);
    EXPECT_EQ(data.lineTime, 4000);
    EXPECT_EQ(data.exposureTime, 77);
    EXPECT_EQ(data.signalSelection, 3);
    EXPECT_EQ(data.typeOfPeak, 0);
    driver->DaxGLScannerStop(0);
    EXPECT_FALSE(driver->ReadCurrentParams(data));
}

TEST_F(DaxGLScannerTest, LoadDefaultsWhileAcquisitionRuns)
{
    Connect({"--rate", "1000"});
    // Exposure, StartZ and Frequency get values other than the defaults, so the checks at the end
    // prove that each was put back.
    driver->SetExposure(333);
    settings.StartZ = 99;
    settings.Frequency = 17;
    std::atomic<bool> done{false};
    std::thread acquisition([&] {
        ProfileOut out;
        // GetXIZ writes into the settings it is given, so the reading thread has its own and does
        // not touch those that LoadDefaults changes.
        TProgramSettings threadSettings;
        while (!done)
            out.Read(*driver, threadSettings);
    });
    // The result is kept and checked only after the join: leaving the test with the thread still
    // joinable would end the whole program.
    const bool reset = driver->LoadDefaults(settings);
    done = true;
    acquisition.join();
    EXPECT_TRUE(reset);
    EXPECT_GE(driver->ResetProgress, 100.0);
    EXPECT_FALSE(driver->CountProfiles);
    EXPECT_EQ(driver->ShutterTime, 100);
    EXPECT_EQ(settings.StartZ, 0);
    EXPECT_EQ(settings.AmountOfLines, 1088);
    EXPECT_EQ(settings.Frequency, 1000);
    EXPECT_EQ(settings.TypeOfPeak, 0);
}

TEST_F(DaxGLScannerTest, SensorRestartedMidStreamComesBackWithoutNewStart)
{
    Connect({"--rate", "1000"});
    ProfileOut out;
    ASSERT_EQ(out.Read(*driver, settings), 1);
    const int port = sim.Port();
    sim.Stop();
    // The loss has to be noticed before the new simulator starts, or the status 3 awaited below
    // could still be that of the old connection.
    EXPECT_TRUE(WaitUntil([&] { return driver->GetScannerStatus() == 0; }, 2000));
    // The same port is used because the driver returns to the address it was started with; the
    // test never calls DaxGLScannerStart again.
    ASSERT_TRUE(sim.Start({"--rate", "1000"}, port));
    EXPECT_TRUE(WaitUntil([&] { return driver->GetScannerStatus() == 3; }, 3000));
    EXPECT_EQ(out.Read(*driver, settings), 1);
}

} // namespace

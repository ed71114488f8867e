/*
 * Runs the device object and the bound library against a simulated sensor process. The fixture
 * opens a sensor through the whole initialisation and has the simulator log its requests, so a
 * test can compare what the device reports with what really reached the sensor. Simulator options
 * add delays, refusals and malformed answers. The later tests call the library's function table
 * directly, because they need handles, sizes and timeouts that the device object normally
 * supplies. The simulator must be running before a connection is made.
 */
#include "SensorFixture.h"
#include "TempFolder.h"
#include "platform/Tick.h"
#include "sensor3d/InitProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

using namespace sensor3d;
using namespace testsupport;

namespace
{

// A file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An opened sensor whose every request is logged.
class CommandChannel : public ::testing::Test
{
protected:
    // Extra options follow the fixed ones. A failed ASSERT here leaves Start but not the test that
    // called it.
    void Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> options = {"--grid", "64x48", "--log", (folder.path / "requests.log").string()};
        options.insert(options.end(), extra.begin(), extra.end());
        rig = std::make_unique<SensorRig>(options);
        ASSERT_TRUE(rig->sim.Running());
        ASSERT_TRUE(rig->Open());
    }
    std::vector<std::string> Log() { return ReadLines(folder.path / "requests.log"); }
    FacetorDevice &Device() { return rig->device; }

    // Declared before rig, so it is destroyed after it: the simulator has stopped writing its log
    // before the folder is removed.
    TempFolder folder;
    std::unique_ptr<SensorRig> rig;
};

TEST_F(CommandChannel, QueriesAnswerTextAndFailuresReadError)
{
    Start();
    // Opening the sensor already sends requests, so the tests compare against the count at this
    // point and not against zero.
    const std::size_t before = Log().size();
    EXPECT_EQ(Device().ReceiveCommand(""), "ERROR");
    EXPECT_EQ(Log().size(), before); // an empty query never reaches the sensor
    EXPECT_EQ(Device().ReceiveCommand("GetSerialNumber"), "SL3D-SIM-0001");
    // An unknown query reads the same as an empty one or a lost connection: the text "ERROR" and
    // no further detail.
    EXPECT_EQ(Device().ReceiveCommand("GetUnknownThing"), "ERROR");
    EXPECT_EQ(Device().ReceiveCommand("GetStackAcquisitionModeMax"), "3");
    EXPECT_EQ(Log().back(), "READ GetStackAcquisitionModeMax");
}

TEST_F(CommandChannel, SettingCommandsChangeTheDescriptorAndDefaultsRestoreIt)
{
    Start();
    EXPECT_TRUE(Device().SendCommand("SetExposureTime=7000"));
    EXPECT_FALSE(Device().SendCommand("SetExposureTime=999999")); // out of range: refused
    EXPECT_FALSE(Device().SendCommand("NoSuchCommand"));
    // The descriptor is fetched again so that the lookup sees the sensor's present state. It shows
    // 7000, so the refused 999999 changed nothing.
    ASSERT_TRUE(Device().ReadXMLFile());
    EXPECT_EQ(Device().GetXMLKeyValue("device.settings.exposuretime.current"), "7000");
    EXPECT_TRUE(Device().SendCommand("SetSettingsDefault"));
    ASSERT_TRUE(Device().ReadXMLFile());
    EXPECT_EQ(Device().GetXMLKeyValue("device.settings.exposuretime.current"), "5000");
    EXPECT_EQ(Device().GetXMLKeyValue("device.settings.pointcloudfilter.filters.filter4.filterproperty4.current"),
              "10.0");
    EXPECT_EQ(Device().GetXMLKeyValueExpert("device.factory.stackacquisitionmode.mode2.stackimages"), "16");
}

TEST_F(CommandChannel, DottedLookupStopsAtAMissingElement)
{
    Start();
    std::string value;
    EXPECT_TRUE(Device().GetXMLValue("device.general.pixel_x_max", value));
    EXPECT_EQ(value, "64");
    EXPECT_FALSE(Device().GetXMLValue("device.missing.pixel_x_max", value));
    // The value still held "64" from the lookup before, so a failed lookup clears it and cannot
    // leave an old answer behind.
    EXPECT_EQ(value, "");
    EXPECT_EQ(Device().GetXMLKeyValue("device.general"), ""); // an element without text
    // An empty part between two dots counts as a missing element and is not skipped.
    EXPECT_EQ(Device().GetXMLKeyValue("device..pixel_x_max"), "");
    EXPECT_EQ(Device().GetXMLKeyValue(""), "");
    EXPECT_FALSE(Device().GetXMLValueExpert("device.factory.stackacquisitionmode.mode9.stackimages", value));
}

TEST_F(CommandChannel, TheQueueIsSentInOrderUnderTheLockAndEmptied)
{
    Start();
    const std::size_t before = Log().size();
    Device().SendCommands();
    EXPECT_EQ(Log().size(), before); // an empty queue sends nothing
    {
        // The queue is filled under CommandLock, as any code must do that shares it with another
        // thread. The scope releases the lock before SendCommands is called.
        std::lock_guard guard(Device().CommandLock);
        Device().PendingCommands.emplace_back("SetGain", "99"); // refused by the sensor, the rest goes on
        Device().PendingCommands.emplace_back("SetGain", "3");
        Device().PendingCommands.emplace_back("SetLedPower", "50");
    }
    Device().SendCommands();
    EXPECT_TRUE(Device().PendingCommands.empty());
    const auto log = Log();
    // Three commands give three log lines, the refused one included, with name and value joined by
    // an equals sign.
    ASSERT_EQ(log.size(), before + 3);
    EXPECT_EQ(log[before], "WRITE SetGain=99");
    EXPECT_EQ(log[before + 1], "WRITE SetGain=3");
    EXPECT_EQ(log[before + 2], "WRITE SetLedPower=50");
    ASSERT_TRUE(Device().ReadXMLFile());
    // The gain is 3 because 99 was refused and the next command was still sent.
    EXPECT_EQ(Device().GetXMLKeyValue("device.settings.gain.current"), "3");
}

TEST_F(CommandChannel, ASlowAnswerTimesOutAndTheChannelKeepsWorking)
{
    // The answer takes 1800 ms, longer than the query waits.
    Start({"--slow-ms", "1800", "--slow-match", "GetSerialNumber"});
    const auto start = platform::TickCountMs();
    EXPECT_EQ(Device().ReceiveCommand("GetSerialNumber"), "ERROR");
    const auto took = platform::TickCountMs() - start;
    EXPECT_GE(took, 900u);
    // Ending before 1700 ms shows that the call gave up by itself; at 1800 ms it could have
    // received the answer.
    EXPECT_LT(took, 1700u);
    // The late serial number may still be on its way when this query is sent, and it must not be
    // taken for the firmware version.
    EXPECT_EQ(Device().ReceiveCommand("GetFirmwareVersion"), "1.4.2");
    EXPECT_TRUE(Device().GetScannerStatus());
}

TEST_F(CommandChannel, ARefusedCommandFailsAlone)
{
    Start({"--refuse", "SetTriggerSoftware"});
    EXPECT_TRUE(Device().SendCommand("SetCameraMode=1"));
    EXPECT_TRUE(Device().SendCommand("SetAcquisitionStart=1"));
    EXPECT_FALSE(Device().SendCommand("SetTriggerSoftware"));
    // The same refusal seen one level lower: SendCommand reduces it to false, while WriteData
    // passes on the error code.
    EXPECT_EQ(Device().WriteData("SetTriggerSoftware", 3000), PL3D_ERR_REFUSED);
    EXPECT_TRUE(Device().GetScannerStatus());
}

TEST_F(CommandChannel, ThreeThreadsUseOneHandleAtOnce)
{
    // The trigger takes 800 ms; status reads and queries must not wait for it.
    Start({"--slow-ms", "800", "--slow-match", "SetTriggerSoftware"});
    ASSERT_TRUE(Device().SendCommand("SetCameraMode=1"));
    ASSERT_TRUE(Device().SendCommand("SetAcquisitionStart=1"));
    std::atomic<bool> scanning{true};
    std::atomic<int> statusReads{0}, queries{0}, slowCalls{0};
    std::thread scan([&] {
        // Two triggers of 800 ms keep the handle busy for about 1.6 seconds, the time in which the
        // other two threads must get their answers.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(Device().SendCommand("SetTriggerSoftware"));
        EXPECT_EQ(Device().ReadPointCloud(), 0);
        scanning = false;
    });
    auto timed = [&](auto call, std::atomic<int> &count) {
        while (scanning.load()) {
            const auto start = platform::TickCountMs();
            call();
            // The limit lies below the trigger's 800 ms, so a call that queued behind a trigger
            // from its start would be counted as slow.
            if (platform::TickCountMs() - start > 600)
                ++slowCalls;
            ++count;
        }
    };
    std::thread ui([&] { timed([&] { EXPECT_TRUE(Device().GetScannerStatus()); }, statusReads); });
    std::thread other(
        [&] { timed([&] { EXPECT_EQ(Device().ReceiveCommand("GetSerialNumber"), "SL3D-SIM-0001"); }, queries); });
    // The scan is joined first because its end clears the flag on which the other two loops stop.
    scan.join();
    ui.join();
    other.join();
    // Without a minimum number of calls, loops that hardly ran would pass the check for slow
    // calls.
    EXPECT_GT(statusReads.load(), 10);
    EXPECT_GT(queries.load(), 10);
    EXPECT_EQ(slowCalls.load(), 0);

    // The cloud of the synthetic scene: measured points around the working range, shadows at -1.
    const int n = 64 * 48;
    // Of the 3072 points some must be shadows, but fewer than half, so neither an untouched nor an
    // almost empty cloud passes.
    int invalid = 0;
    for (int i = 0; i < n; ++i) {
        const double z = Device().CloudPoints[i][2];
        if (z == -1.0)
            ++invalid;
        else
            EXPECT_TRUE(z > 300.0 && z < 500.0) << i << " " << z;
    }
    EXPECT_GT(invalid, 0);
    EXPECT_LT(invalid, n / 2);
}

TEST_F(CommandChannel, ALostSensorIsReportedOncePerLoss)
{
    Start();
    DisconnectionNotice notice;
    EXPECT_EQ(notice.OnPaint(Device().GetScannerStatus()).text, "Status connected  ");
    rig->sim.Kill();
    const auto first = notice.OnPaint(Device().GetScannerStatus());
    EXPECT_EQ(first.text, "Error");
    // The first failed status after a good one asks for the reconnect timer. The next paint
    // repeats the text but not the request, or each repaint would start the timer again.
    EXPECT_TRUE(first.startReconnectTimer);
    const auto second = notice.OnPaint(Device().GetScannerStatus());
    EXPECT_EQ(second.text, "Error");
    EXPECT_FALSE(second.startReconnectTimer);
    EXPECT_EQ(Device().ReceiveCommand("GetSerialNumber"), "ERROR");
    EXPECT_FALSE(Device().SendCommand("SetGain=1"));
    DisconnectionNotice::ShowNotice();
    // The single message is the one from ShowNotice, so neither the paints nor the failed commands
    // opened a message box of their own.
    ASSERT_EQ(rig->dialogs.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig->dialogs.dialogs.messages[0].text, "Error! The sensor is disconnected, please reconnect");
    EXPECT_EQ(rig->dialogs.dialogs.messages[0].caption, "Error");
    // Closing must also work when the sensor at the other end is gone.
    Device().CloseDevice();
    EXPECT_FALSE(Device().IsDeviceOpened());
    EXPECT_EQ(Device().Buttons().ConnectCaption, "Connect");
    EXPECT_FALSE(Device().Buttons().ProcessEnabled);
}

TEST_F(CommandChannel, CameraPicturesAndSupportPackagesAreWrittenBySensor)
{
    Start();
    std::vector<unsigned char> image(64 * 48, 0);
    // No camera mode or acquisition has been set yet, so the call reports a wrong state and not an
    // empty picture.
    EXPECT_EQ(Device().ReadCameraImage(image.data(), static_cast<int>(image.size()), 3000), PL3D_ERR_WRONG_STATE);
    ASSERT_TRUE(Device().SendCommand("SetCameraMode=0"));
    ASSERT_TRUE(Device().SendCommand("SetAcquisitionStart=1"));
    EXPECT_EQ(Device().ReadCameraImage(image.data(), static_cast<int>(image.size()), 3000), 0);
    // The buffer started as zeros, so fewer zeros than pixels means that at least one pixel was
    // written.
    EXPECT_NE(std::count(image.begin(), image.end(), 0), static_cast<long>(image.size()));
    EXPECT_EQ(Device().ReadCameraImage(image.data(), 100, 3000), PL3D_ERR_BUFFER_TOO_SMALL);

    // The first bytes of each format show that the extension decides how the file is encoded.
    const struct {
        const char *name;
        std::string magic;
    } pictures[] = {{"picture.bmp", "BM"}, {"picture.png", "\x89PNG"}, {"picture.jpg", "\xff\xd8"}};
    for (const auto &p : pictures) {
        EXPECT_EQ(Device().WriteData("SaveCameraImage=" + (folder.path / p.name).string(), 0), 0) << p.name;
        std::ifstream in(folder.path / p.name, std::ios::binary);
        // Sized like the magic and filled with zeros, so a file that is too short fails the
        // comparison.
        std::string head(p.magic.size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, p.magic) << p.name;
    }
    EXPECT_NE(Device().WriteData("SaveCameraImage=" + (folder.path / "picture.gif").string(), 0), 0);

    // A cloud is taken first so that the support package has one to store in pointcloud.bin.
    EXPECT_TRUE(Device().SendCommand("SetCameraMode=1"));
    EXPECT_TRUE(Device().SendCommand("SetTriggerSoftware"));
    EXPECT_EQ(Device().WriteData("SetSaveServiceData=" + folder.path.string(), 5000), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "SL3D_ServiceData_1" / "user_descriptor.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "SL3D_ServiceData_1" / "pointcloud.bin"));
    EXPECT_NE(Device().WriteData("SetSaveServiceData=" + (folder.path / "missing").string(), 5000), 0);
}

TEST(Profilink3DLibrary, DisconnectWakesACallStillWaitingForTheSensor)
{
    SimProcess sim({"--grid", "32x16", "--slow-ms", "20000", "--slow-match", "SetTriggerSoftware"});
    ASSERT_TRUE(sim.Running());
    TProgramSettings settings;
    FacetorDevice device(settings);
    ASSERT_TRUE(device.InitSDK());
    const Profilink3DApi &api = device.Api();
    Profilink3DHandle handle = api.Connect("127.0.0.1", sim.PortText().c_str(), 5000);
    ASSERT_NE(handle, nullptr);
    std::atomic<int> code{1};
    // The call may wait 30 seconds and the sensor answers after 20, so neither can end it within
    // the two seconds allowed below.
    std::thread waiting([&] { code = api.WriteData(handle, "SetTriggerSoftware", 30000); });
    // Gives the thread time to get into its call before the handle is disconnected.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = platform::TickCountMs();
    EXPECT_EQ(api.Disconnect(handle), 0);
    // The join lies inside the measured time, so the limit covers the waiting call as well as
    // Disconnect.
    waiting.join();
    EXPECT_LT(platform::TickCountMs() - start, 2000u);
    // The code started at 1, so a negative value can only come from the call itself.
    EXPECT_LT(code.load(), 0);
}

// Answers that break the protocol end in an error code, never beyond the caller's buffer.
class MalformedAnswer : public ::testing::TestWithParam<const char *>
{
};

// Sends one query that gets a broken answer, then a status request on the same handle to see
// whether the connection survived.
TEST_P(MalformedAnswer, IsRefusedWithinTheBuffer)
{
    SimProcess sim({"--malformed", GetParam()});
    ASSERT_TRUE(sim.Running());
    TProgramSettings settings;
    FacetorDevice device(settings);
    ASSERT_TRUE(device.InitSDK());
    const Profilink3DApi &api = device.Api();
    Profilink3DHandle handle = api.Connect("127.0.0.1", sim.PortText().c_str(), 5000);
    ASSERT_NE(handle, nullptr);
    // A guard zone after the buffer proves nothing is written beyond the size passed.
    std::vector<char> buffer(4096 + 64, 'G');
    EXPECT_NE(api.ReadData(handle, "GetXmlDescriptor", buffer.data(), 4096, 1000), 0);
    EXPECT_EQ(std::string(buffer.data() + 4096, 64), std::string(64, 'G'));
    std::int32_t status = 0;
    const int code = api.GetSensorStatus(handle, &status);
    if (std::string(GetParam()) != "truncate") { // a truncated answer ends the connection
        EXPECT_EQ(code, 0);
    }
    api.Disconnect(handle);
}

// Runs the test once for each value, with a new simulator that is given the value as its option.
INSTANTIATE_TEST_SUITE_P(Sensor3D, MalformedAnswer, ::testing::Values("magic", "length", "truncate", "code"));

TEST(Profilink3DLibrary, RejectsBadArgumentsAndUnknownSensors)
{
    TProgramSettings settings;
    FacetorDevice device(settings);
    ASSERT_TRUE(device.InitSDK());
    const Profilink3DApi &api = device.Api();
    EXPECT_EQ(api.Connect("not an address", "32001", 500), nullptr);
    // A port above 65535 and, below, a number with a letter after it are refused; "32x" must not
    // be read as port 32.
    EXPECT_EQ(api.Connect("127.0.0.1", "99999", 500), nullptr);
    EXPECT_EQ(api.Connect("127.0.0.1", "32x", 500), nullptr);
    std::int32_t status = 0;
    EXPECT_EQ(api.GetSensorStatus(nullptr, &status), PL3D_ERR_INVALID_HANDLE);
    SimProcess sim({"--grid", "32x16"});
    ASSERT_TRUE(sim.Running());
    Profilink3DHandle handle = api.Connect("127.0.0.1", sim.PortText().c_str(), 5000);
    ASSERT_NE(handle, nullptr);
    char small[8] = {};
    EXPECT_EQ(api.ReadData(handle, "GetXmlDescriptor", small, sizeof(small), 1000), PL3D_ERR_BUFFER_TOO_SMALL);
    // A point takes 26 bytes, so 27 is no whole number of points and is refused as an argument,
    // before any cloud has been taken.
    EXPECT_EQ(api.GetPointCloud(handle, device.PointCloudBuffers, 27, 0, 0), PL3D_ERR_INVALID_ARGUMENT);
    // Mode, start and trigger in this order give the sensor a cloud, so the next refusal is about
    // the size and not about missing data.
    EXPECT_EQ(api.WriteData(handle, "SetCameraMode=1", 3000), 0);
    EXPECT_EQ(api.WriteData(handle, "SetAcquisitionStart=1", 3000), 0);
    EXPECT_EQ(api.WriteData(handle, "SetTriggerSoftware", 3000), 0);
    // A size that does not match the sensor's grid is refused, not half filled.
    EXPECT_NE(api.GetPointCloud(handle, device.PointCloudBuffers, 10 * 26, 0, 0), 0);
    EXPECT_EQ(api.GetPointCloud(handle, device.PointCloudBuffers, 32 * 16 * 26, 0, 0), 0);
    EXPECT_EQ(api.Disconnect(handle), 0);
}

} // namespace

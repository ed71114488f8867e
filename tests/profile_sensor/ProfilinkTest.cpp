// libprofilink against the real simulator process on loopback.
#include "devices/profilink/profilink.h"
#include "SimProcess.h"
#include "TestHelpers.h"
#include "devices/profilink/ProfilinkWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// The tests drive the library's C interface against a simulator process that is started with
// options for rate, scene and faults; the last test feeds hand-built frames from a bare loopback
// socket instead. The fixture starts the process, connects to its port, waits for the connected
// status and disconnects after the test. Profiles queue up inside the library while a test does
// other work, so a test that changes a setting first empties that queue and only then judges what
// arrives. Expected numbers follow from the options given. This constant is the number of points
// the shared buffers hold.
constexpr int Capacity = 4096;

// Holds the output arrays of one profile read. The arrays keep their contents between reads, so a
// test can mark entries beforehand and see whether a read touched them. In the threaded tests the
// reading thread makes its own instance.
struct ProfileBuffers {
    std::vector<double> x = std::vector<double>(Capacity), z = std::vector<double>(Capacity);
    std::vector<int32_t> intensity = std::vector<int32_t>(Capacity), width = std::vector<int32_t>(Capacity);
    uint32_t encoder = 0;
    uint8_t spare = 0;

    // Returns the library's result unchanged: the tests take a positive value as the number of
    // points, 0 as no profile within timeoutMs, and a negative value as failure. With a timeout of
    // 0 it takes only what is already queued, which is how the draining loops use it.
    int Read(ProfilinkHandle handle, int timeoutMs = 1000)
    {
        return Profilink_GetXZIExtended(handle, x.data(), z.data(), intensity.data(), width.data(), Capacity, &encoder,
                                        &spare, timeoutMs, nullptr, 0, nullptr);
    }
    // An intensity of 0 marks a point the sensor did not find. The count n must not exceed
    // Capacity, since the index is not checked; a negative n from a failed read counts as 0.
    int ValidPoints(int n) const
    {
        int valid = 0;
        for (int j = 0; j < n; ++j)
            valid += intensity[j] > 0;
        return valid;
    }
};

// The call's own result is ignored; the preset -1 comes back if the call fails without writing a
// status.
int Status(ProfilinkHandle handle)
{
    int status = -1;
    Profilink_GetConnectStatus(handle, &status);
    return status;
}

// The buffer starts zeroed, so a failed read that writes nothing returns no characters instead of
// stack contents. Pass code where the difference between a failure and an answer matters.
std::string ReadProperty(ProfilinkHandle handle, const char *name, int *code = nullptr)
{
    char buffer[255] = {};
    const int result = Profilink_ReadData(handle, name, buffer, sizeof(buffer), -1);
    if (code)
        *code = result;
    return buffer;
}

// A failed ASSERT leaves only this helper: the test is marked as failed but runs on. A result of 0
// says the library took the bytes, not that the sensor has applied them.
void Send(ProfilinkHandle handle, const std::string &bytes)
{
    ASSERT_EQ(Profilink_WriteData(handle, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
}

// Builds the eight-byte register command: first in byte 0, the register in byte 5, data in byte 7.
// Register(4, 0, 1) gives 01 00 00 00 00 04 00 00. The character list is needed because building
// from a C string would stop at the first zero byte.
std::string Register(int reg, int data, int first = 0)
{
    return std::string{static_cast<char>(first), 0, 0, 0, 0, static_cast<char>(reg), 0, static_cast<char>(data)};
}

// A connected handle to a simulator started with the given options.
class ProfilinkTest : public ::testing::Test
{
protected:
    // Its assertions leave only this method, so a test goes on after a failed connect, with handle
    // possibly still null.
    void Connect(const std::vector<std::string> &args)
    {
        ASSERT_TRUE(sim.Start(args));
        handle = Profilink_Connect("127.0.0.1", sim.PortText().c_str(), 0);
        ASSERT_NE(handle, nullptr);
        // A handle is returned before the link is up, and even when no sensor listens, so the
        // status has to be polled before a test may expect profiles or answers.
        ASSERT_TRUE(WaitUntil([&] { return Status(handle) == PROFILINK_STATUS_CONNECTED; }, 2000));
    }
    // This runs after a failed assertion too. A test that disconnects by itself must set handle to
    // null, or the same handle would be closed twice.
    void TearDown() override
    {
        if (handle)
            Profilink_Disconnect(handle);
    }
    // After a round trip every command sent before has been applied, and every profile sent before
    // the answer is queued: dropping the queue leaves only profiles made with the new settings.
    void Settle(ProfileBuffers &buffers)
    {
        char text[100];
        ASSERT_GE(Profilink_ReadData(handle, "ScannerState", text, sizeof(text), -1), 0);
        while (buffers.Read(handle, 0) > 0) {
        }
    }
    // Each profile has the default second to arrive; the first miss ends the loop and fails the
    // test.
    void SkipProfiles(ProfileBuffers &buffers, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_GT(buffers.Read(handle), 0);
    }

    SimProcess sim;
    ProfilinkHandle handle = nullptr;
};

TEST_F(ProfilinkTest, ProfilesFlowWithAdvancingEncoder)
{
    Connect({"--rate", "1000", "--points", "1000", "--encoder-speed", "7"});
    ProfileBuffers buffers;
    ASSERT_EQ(buffers.Read(handle), 1000);
    uint32_t previous = buffers.encoder;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(buffers.Read(handle), 1000);
        // Each profile adds one step of 7, so a profile lost between two reads would show up here
        // as 14. The unsigned difference stays right across an overflow.
        EXPECT_EQ(buffers.encoder - previous, 7u);
        previous = buffers.encoder;
    }
    EXPECT_GT(buffers.ValidPoints(1000), 900);
    for (int j = 0; j < 1000; ++j)
        if (buffers.intensity[j] > 0) {
            // The limits are the simulator's measuring range: z from z_start 100 to 100 + 120 =
            // 220, and x within half of the 100 wide far end, so 50 to either side.
            EXPECT_GE(buffers.z[j], 100.0);
            EXPECT_LE(buffers.z[j], 220.0);
            EXPECT_LE(std::abs(buffers.x[j]), 50.0);
        }
}

struct EncoderCase {
    const char *pattern;
    // Expected change of the encoder from one profile to the next, negative when it runs backward.
    int32_t step;
};

class EncoderPatterns : public ProfilinkTest, public ::testing::WithParamInterface<EncoderCase>
{
};

TEST_P(EncoderPatterns, StepPerProfile)
{
    Connect({"--encoder-pattern", GetParam().pattern, "--encoder-speed", "7", "--rate", "1000", "--points", "64"});
    ProfileBuffers buffers;
    ASSERT_GT(buffers.Read(handle), 0);
    uint32_t previous = buffers.encoder;
    for (int i = 0; i < 10; ++i) {
        ASSERT_GT(buffers.Read(handle), 0);
        // The counter is unsigned: a step back from 100 to 93 gives 4294967289, which the cast
        // turns into -7.
        EXPECT_EQ(static_cast<int32_t>(buffers.encoder - previous), GetParam().step);
        previous = buffers.encoder;
    }
}

// The back-and-forth pattern is expected to step by 7 as well, so the ten steps examined have to
// lie in its first forward stretch. Reading more profiles here could reach the turn.
INSTANTIATE_TEST_SUITE_P(Patterns, EncoderPatterns,
                         ::testing::Values(EncoderCase{"forward", 7}, EncoderCase{"backward", -7},
                                           EncoderCase{"backforth", 7}));

TEST_F(ProfilinkTest, EncoderWrapsPast32Bits)
{
    Connect({"--encoder-pattern", "wrap", "--encoder-speed", "10", "--rate", "2000"});
    ProfileBuffers buffers;
    bool wrapped = false;
    uint32_t previous = 0;
    ASSERT_GT(buffers.Read(handle), 0);
    previous = buffers.encoder;
    // 200 steps of 10 cover 2000 counts, so the pattern has to start within that distance of the
    // 32-bit limit for the wrap to be seen.
    for (int i = 0; i < 200 && !wrapped; ++i) {
        ASSERT_GT(buffers.Read(handle), 0);
        // Holds at the wrap too: from 4294967290 to 4 the unsigned difference is still 10.
        EXPECT_EQ(buffers.encoder - previous, 10u);
        // With a forward step, a smaller value than before can only come from the wrap.
        wrapped = buffers.encoder < previous;
        previous = buffers.encoder;
    }
    EXPECT_TRUE(wrapped);
}

TEST(ProfilinkConnect, RejectsUnusableAddressesAndReportsAbsentSensor)
{
    // Text that cannot be an address or port, such as an octet of 300, port 0 or trailing letters,
    // gives no handle at all. An absent sensor is different: below, it gives a valid handle that
    // stays disconnected.
    EXPECT_EQ(Profilink_Connect("", "32001", 0), nullptr);
    EXPECT_EQ(Profilink_Connect("300.1.1.1", "32001", 0), nullptr);
    EXPECT_EQ(Profilink_Connect("127.0.0.1", "0", 0), nullptr);
    EXPECT_EQ(Profilink_Connect("127.0.0.1", "12ab", 0), nullptr);
    EXPECT_EQ(Profilink_Connect(nullptr, "1", 0), nullptr);

    SimProcess sim; // find a port nobody listens on
    ASSERT_TRUE(sim.Start({}));
    const std::string port = sim.PortText();
    sim.Stop();
    ProfilinkHandle handle = Profilink_Connect("127.0.0.1", port.c_str(), 0);
    ASSERT_NE(handle, nullptr);
    // Leaves time for connection attempts to be made and to fail, so the status is judged after
    // them and not before the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_DISCONNECTED);
    ProfileBuffers buffers;
    // Without a link a profile read ends like a quiet sensor, with 0, while a property read
    // reports failure. Callers need the status to tell a quiet sensor from a missing one.
    EXPECT_EQ(buffers.Read(handle, 50), 0);
    char text[64];
    EXPECT_LT(Profilink_ReadData(handle, "ScannerState", text, sizeof(text), -1), 0);
    EXPECT_EQ(Profilink_Disconnect(handle), 0);
    // A closed handle is unknown from then on.
    int status = 7;
    // The old handle value must be recognised as closed by both calls, instead of being used
    // again.
    EXPECT_EQ(Profilink_GetConnectStatus(handle, &status), -1);
    EXPECT_EQ(Profilink_Disconnect(handle), -1);
}

TEST_F(ProfilinkTest, InformationTextInBothModesAndNeverPastTheBuffer)
{
    Connect({});
    char text[1024];
    ASSERT_EQ(Profilink_GetInfo(handle, text, sizeof(text), ""), 1);
    const std::string info = text;
    EXPECT_NE(info.find("[Sensor]"), std::string::npos);
    EXPECT_NE(info.find("z_range=120"), std::string::npos);
    EXPECT_NE(info.find("x_range_at_end=100"), std::string::npos);
    EXPECT_NE(info.find("z_start=100"), std::string::npos);
    ASSERT_EQ(Profilink_GetInfo(handle, text, sizeof(text), "TEXT"), 1);
    EXPECT_EQ(info, text);

    // The call is told of 40 bytes while the array has 48. The last eight keep their '#' only if
    // nothing is written past the stated size.
    char small[40 + 8];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(Profilink_GetInfo(handle, small, 40, ""), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(small[40 + i], '#');
}

TEST_F(ProfilinkTest, LinearizationRecordWithTables)
{
    Connect({"--columns", "1280"});
    TLinDat record;
    // The fill pattern makes a field that the library leaves unset stand out from one it sets to
    // zero.
    std::memset(&record, 0xCD, sizeof(record));
    EXPECT_EQ(Profilink_GetLinDatType(handle, &record, 151), 0); // too small for the record
    ASSERT_EQ(Profilink_GetLinDatType(handle, &record, sizeof(record)), 1);
    // Compares exactly eight bytes, so the field needs no terminator.
    EXPECT_EQ(std::memcmp(record.SerialBlock, "SIM00001", 8), 0);
    EXPECT_EQ(record.MatrixWidth, 1280);
    EXPECT_EQ(record.MatrixHeight, 1024);
    // Exact comparison works for these floats because whole numbers of this size have an exact
    // binary form.
    EXPECT_EQ(record.ZStart, 100.0f);
    EXPECT_EQ(record.ZRange, 120.0f);
    EXPECT_EQ(record.XRangeAtStart, 60.0f);
    EXPECT_EQ(record.XRangeAtEnd, 100.0f);
    for (const TLinMatrix *table : {&record.X, &record.Z}) {
        ASSERT_NE(table->Present, 0);
        // 32 intervals need 33 knots, so index 32 is the last one. It lies on the last pixel: 1280
        // - 1 = 1279 across and 1024 - 1 = 1023 down.
        ASSERT_EQ(table->Nu, 32);
        ASSERT_EQ(table->Nv, 32);
        EXPECT_EQ(table->KnotsU[0], 0.0);
        EXPECT_EQ(table->KnotsU[32], 1279.0);
        EXPECT_EQ(table->KnotsV[32], 1023.0);
        // Rows points into the one coefficient block: row 1 begins 33 * 16 = 528 entries after row
        // 0. Code that walks the block directly has to use this stride, with 33 and not 32 places
        // to a row.
        EXPECT_EQ(table->Rows[1], table->Coefficients + 33 * 16);
    }
    // Asking again gives the same tables, not a second copy.
    TLinDat again;
    ASSERT_EQ(Profilink_GetLinDatType(handle, &again, sizeof(again)), 1);
    EXPECT_EQ(again.X.Rows, record.X.Rows);
}

// One way to spoil the record and the call's expected result: 0 when the record is refused, 1 when
// it is accepted without tables.
struct LinDatFaultCase {
    const char *fault;
    int result;
};

class LinDatFaults : public ProfilinkTest, public ::testing::WithParamInterface<LinDatFaultCase>
{
};

TEST_P(LinDatFaults, BadRecordsAreRefusedWhole)
{
    Connect({"--lindat-fault", GetParam().fault});
    TLinDat record;
    std::memset(&record, 0xCD, sizeof(record));
    ASSERT_EQ(Profilink_GetLinDatType(handle, &record, sizeof(record)), GetParam().result);
    // A refusal must leave the caller's record as it was, down to the last byte, so the whole fill
    // pattern has to survive. An accepted record without tables must instead clear the table
    // fields, as a pointer left at the pattern would look usable.
    if (GetParam().result == 0) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
        for (std::size_t i = 0; i < sizeof(record); ++i)
            ASSERT_EQ(bytes[i], 0xCD);
    } else {
        EXPECT_EQ(record.X.Present, 0);
        EXPECT_EQ(record.X.Rows, nullptr);
    }
    // A bad record costs only this call; the connection stays up.
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Faults, LinDatFaults,
                         ::testing::Values(LinDatFaultCase{"descending", 0}, LinDatFaultCase{"truncated", 0},
                                           LinDatFaultCase{"notables", 1}));

TEST_F(ProfilinkTest, PropertyReadsWithTheirResultCodes)
{
    Connect({"--rate", "500"});
    int code = 99;
    EXPECT_EQ(ReadProperty(handle, "ScannerState", &code), "3"); // laser on, measuring, rate met
    EXPECT_EQ(code, 1);
    // The line time is in microseconds: 1,000,000 / 500 Hz = 2000. This property answers with code
    // 0, while the state above answers with 1, so success has to be tested as not negative.
    EXPECT_EQ(ReadProperty(handle, "GetAcquisitionLineTime", &code), "2000");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadProperty(handle, "GetROI1HeightZ", &code), "1088");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadProperty(handle, "NoSuchProperty", &code), "");
    EXPECT_LT(code, 0);

    // One byte is offered to the call and four more guard what follows it.
    char tiny[1 + 4]; // "3" and its terminator do not fit into one byte
    std::memset(tiny, '#', sizeof(tiny));
    EXPECT_LT(Profilink_ReadData(handle, "ScannerState", tiny, 1, -1), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tiny[1 + i], '#');
}

TEST_F(ProfilinkTest, CommandsChangeWhatTheSensorDelivers)
{
    // A flat scene without dropouts or noise gives every column a point, so the counts below can
    // be exact and brightness depends on the exposure alone.
    Connect({"--rate", "1000", "--points", "512", "--scene", "flat", "--dropouts", "0", "--noise", "0"});
    ProfileBuffers buffers;
    auto meanIntensity = [&] {
        Settle(buffers);
        const int n = buffers.Read(handle);
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += buffers.intensity[j];
        // If no profile came, n is 0 and the result is not a number, which fails the comparison
        // below.
        return sum / n;
    };
    Send(handle, "SetExposureTime=50\r");
    const double at50 = meanIntensity();
    Send(handle, "SetExposureTime=150\r");
    const double at150 = meanIntensity();
    // Intensity follows exposure in proportion: 150 / 50 = 3, with a tenth of that allowed either
    // way.
    EXPECT_NEAR(at150 / at50, 3.0, 0.3);
    EXPECT_EQ(ReadProperty(handle, "GetExposureTime"), "150");

    Send(handle, Register(4, 0, 1)); // laser off
    Settle(buffers);
    // With the laser off, profiles keep coming at full length, but without a single valid point.
    ASSERT_EQ(buffers.Read(handle), 512);
    EXPECT_EQ(buffers.ValidPoints(512), 0);
    // The state drops from 3 to 2: bit 0 follows the laser, while bit 1 stays set because the
    // sensor still measures.
    EXPECT_EQ(ReadProperty(handle, "ScannerState"), "2");
    // The laser has to be on again before the window is tested, or the next count of 0 would prove
    // nothing about the window.
    Send(handle, Register(4, 1, 1));

    // The flat scene lies at 148 mm, row 364 of 1088: a window below it loses every point.
    Send(handle, "SetROI1OffsetZ=500\r");
    Settle(buffers);
    ASSERT_EQ(buffers.Read(handle), 512);
    EXPECT_EQ(buffers.ValidPoints(512), 0);
    Send(handle, "SetROI1OffsetZ=300\r");
    // Rows 300 to 399 are now inside the window, and row 364 is among them, so all 512 points
    // return.
    Send(handle, "SetROI1HeightZ=100\r");
    Settle(buffers);
    ASSERT_EQ(buffers.Read(handle), 512);
    EXPECT_EQ(buffers.ValidPoints(512), 512);
    EXPECT_EQ(ReadProperty(handle, "GetROI1OffsetZ"), "300");
    EXPECT_EQ(ReadProperty(handle, "GetROI1HeightZ"), "100");

    Send(handle, "SetAcquisitionLineTime=100\r");          // 10 kHz asked, more than the sensor can
    EXPECT_EQ(ReadProperty(handle, "ScannerState"), "35"); // bit 5: rate not met
    Send(handle, "SetAcquisitionLineTime=1000\r");
    EXPECT_EQ(ReadProperty(handle, "ScannerState"), "3");
}

TEST_F(ProfilinkTest, LineTimeSetsTheRate)
{
    Connect({"--rate", "200", "--points", "64"});
    ProfileBuffers buffers;
    auto profilesIn = [&](int ms) {
        // The first profiles may still have been made at the old rate; skipping five and emptying
        // the queue keeps them and any backlog out of the count.
        SkipProfiles(buffers, 5);
        while (buffers.Read(handle, 0) > 0) {
        }
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The short timeout keeps the loop from running far past its end, yet is longer than the 5
        // ms between profiles at 200 Hz. The comparison adds 1 for a profile and 0 otherwise.
        while (std::chrono::steady_clock::now() < end)
            count += buffers.Read(handle, 20) > 0;
        return count;
    };
    const int slow = profilesIn(400);
    Send(handle, "SetAcquisitionLineTime=500\r"); // 2000 Hz
    const int fast = profilesIn(400);
    // 200 Hz over 0.4 s gives 80 profiles. At 2000 Hz it would be 800, but the next check asks
    // only for more than three times the slow count, so a busy machine still passes.
    EXPECT_NEAR(slow, 80, 30);
    EXPECT_GT(fast, 3 * slow);
}

TEST_F(ProfilinkTest, EncoderResetAndSecondSignal)
{
    Connect({"--rate", "1000", "--points", "400", "--encoder-speed", "5", "--dropouts", "0"});
    ProfileBuffers buffers;
    SkipProfiles(buffers, 50);
    // Fifty profiles at 5 counts each leave the encoder well above the limit of 100 checked after
    // the reset; otherwise that check could pass without any reset.
    ASSERT_GT(buffers.encoder, 200u);
    Send(handle, Register(0x9A, 1));
    ReadProperty(handle, "ScannerState"); // round trip: the reset has been applied
    // Profiles sent before the answer are queued already; the next one counts from zero.
    while (buffers.Read(handle, 0) > 0) {
    }
    ASSERT_GT(buffers.Read(handle), 0);
    // Less than 100 means fewer than 20 profiles since the reset.
    EXPECT_LT(buffers.encoder, 100u);

    // Signals 1 and 2: every odd entry is the second signal, found only on objects, weaker and behind.
    Send(handle, Register(0x95, 3));
    EXPECT_EQ(ReadProperty(handle, "GetSignalEnable"), "3");
    Settle(buffers);
    bool secondSeen = false;
    // The second signal appears only while an object is in view, so many profiles may pass without
    // one. The search stops at the first profile that has a pair.
    for (int p = 0; p < 400 && !secondSeen; ++p) {
        const int n = buffers.Read(handle);
        ASSERT_EQ(n, 400);
        for (int j = 1; j < n; j += 2)
            if (buffers.intensity[j] > 0 && buffers.intensity[j - 1] > 0) {
                secondSeen = true;
                EXPECT_NEAR(buffers.z[j] - buffers.z[j - 1], 3.0, 0.5);
                EXPECT_LT(buffers.intensity[j], buffers.intensity[j - 1]);
            }
    }
    EXPECT_TRUE(secondSeen);
}

TEST_F(ProfilinkTest, ResetSettingsRestoresDefaultsAfterADelay)
{
    Connect({"--rate", "500"});
    Send(handle, "SetExposureTime=321\r");
    EXPECT_EQ(ReadProperty(handle, "GetExposureTime"), "321");
    Send(handle, "SetResetSettings\r");
    // The command returns before the defaults apply, so a read straight after it still gives the
    // old value. Code that needs the defaults has to poll for them, as the next line does.
    EXPECT_EQ(ReadProperty(handle, "GetExposureTime"), "321");
    EXPECT_TRUE(WaitUntil([&] { return ReadProperty(handle, "GetExposureTime") == "100"; }, 2000));
}

TEST_F(ProfilinkTest, ProfileLargerThanTheCallersBuffersIsDroppedUncopied)
{
    Connect({"--points", "2048"});
    // The call is told of 100 entries and the arrays hold 108, all marked with -1. Checking all of
    // them shows both that nothing was cut to fit and that nothing ran over.
    std::vector<double> x(100 + 8, -1.0), z(100 + 8, -1.0);
    std::vector<int32_t> intensity(100 + 8, -1), width(100 + 8, -1);
    uint32_t encoder = 0;
    const int result = Profilink_GetXZIExtended(handle, x.data(), z.data(), intensity.data(), width.data(), 100,
                                                &encoder, nullptr, 1000, nullptr, 0, nullptr);
    EXPECT_LT(result, 0);
    for (int i = 0; i < 108; ++i) {
        EXPECT_EQ(x[i], -1.0);
        EXPECT_EQ(intensity[i], -1);
    }
    ProfileBuffers buffers;
    EXPECT_EQ(buffers.Read(handle), 2048); // the link goes on
}

TEST_F(ProfilinkTest, MalformedFramesAreSkippedAndTheStreamGoesOn)
{
    // Every third frame is broken: too many points, count against length, oversized, unknown type.
    Connect({"--rate", "2000", "--points", "300", "--bad-frames", "3"});
    ProfileBuffers buffers;
    // The library is told of 4096 entries, so extra points from a broken frame would land in the
    // buffer from index 300 on and replace this mark.
    std::fill(buffers.x.begin() + 300, buffers.x.end(), -7.0);
    for (int i = 0; i < 200; ++i) {
        // A read never reports a broken frame; it moves on to the next good one. With every third
        // frame broken, 200 good profiles mean about 100 were skipped on the way.
        ASSERT_EQ(buffers.Read(handle), 300) << "profile " << i;
        for (int j = 0; j < 300; ++j)
            ASSERT_TRUE(buffers.intensity[j] >= 0 && buffers.intensity[j] <= 1200 && std::isfinite(buffers.x[j]));
    }
    EXPECT_EQ(buffers.x[300], -7.0);
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_CONNECTED);
}

TEST_F(ProfilinkTest, BytesOutOfStepDropTheLinkWhichComesBack)
{
    Connect({"--rate", "1000", "--points", "100", "--garbage-after", "50"});
    ProfileBuffers buffers;
    // After the garbage the library reconnects; the simulator counts anew, so this repeats.
    int profiles = 0;
    bool sawDisconnect = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // With garbage after every 50 profiles, 150 need at least three connections. The deadline ends
    // the loop if the library does not come back.
    while (profiles < 150 && std::chrono::steady_clock::now() < deadline) {
        if (buffers.Read(handle, 20) == 100)
            ++profiles;
        sawDisconnect |= Status(handle) == PROFILINK_STATUS_DISCONNECTED;
    }
    EXPECT_GE(profiles, 150);
    // The loop can end in the middle of a reconnect, so the status is waited for instead of read
    // once.
    EXPECT_TRUE(WaitUntil([&] { return Status(handle) == PROFILINK_STATUS_CONNECTED; }, 2000));
}

TEST_F(ProfilinkTest, SensorKilledAndRestartedComesBackOnTheSameHandle)
{
    Connect({"--rate", "1000", "--points", "200"});
    ProfileBuffers buffers;
    SkipProfiles(buffers, 20);
    // The handle keeps the port it was opened with, so the restarted simulator must listen on the
    // same one. It is read before the process stops.
    const int port = sim.Port();
    sim.Stop();
    EXPECT_TRUE(WaitUntil([&] { return Status(handle) == PROFILINK_STATUS_DISCONNECTED; }, 2000));
    while (buffers.Read(handle, 0) > 0) { // what arrived before the loss
    }
    EXPECT_EQ(buffers.Read(handle, 200), 0);
    char text[100];
    EXPECT_LT(Profilink_ReadData(handle, "ScannerState", text, sizeof(text), -1), 0);

    ASSERT_TRUE(sim.Start({"--rate", "1000", "--points", "200"}, port));
    EXPECT_TRUE(WaitUntil([&] { return Status(handle) == PROFILINK_STATUS_CONNECTED; }, 3000));
    EXPECT_EQ(buffers.Read(handle, 2000), 200);
    EXPECT_EQ(Profilink_ReadData(handle, "ScannerState", text, sizeof(text), -1), 1);
}

TEST_F(ProfilinkTest, DroppedConnectionAndRefusingSensorRecover)
{
    // The fixture's Connect is not used here: it would wait until the link is up, and the refused
    // phase of 400 ms would be over before it could be observed.
    ASSERT_TRUE(sim.Start({"--rate", "1000", "--points", "100", "--drop-after", "40", "--refuse-ms", "400"}));
    handle = Profilink_Connect("127.0.0.1", sim.PortText().c_str(), 0);
    ASSERT_NE(handle, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_DISCONNECTED); // still refused
    ProfileBuffers buffers;
    int profiles = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // Reads return 0 while the link is down, which adds nothing, so the loop simply runs on across
    // reconnects.
    while (profiles < 120 && std::chrono::steady_clock::now() < deadline)
        profiles += buffers.Read(handle, 50) == 100;
    EXPECT_GE(profiles, 120); // three connections' worth
}

TEST_F(ProfilinkTest, StalledSensorStaysConnectedAndResumes)
{
    Connect({"--rate", "1000", "--points", "100", "--stall-after", "20", "--stall-ms", "2600"});
    ProfileBuffers buffers;
    int code = 0;
    EXPECT_EQ(ReadProperty(handle, "ScannerState", &code), "3");
    SkipProfiles(buffers, 20);
    while (buffers.Read(handle, 0) > 0) {
    }
    // The wait is far shorter than the stall of 2600 ms. Silence alone must not count as a lost
    // link, as the status check after it shows.
    EXPECT_EQ(buffers.Read(handle, 300), 0);
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_CONNECTED);
    // The state the profiles carried is not served once they stopped: the sensor itself is asked.
    ReadProperty(handle, "ScannerState", &code);
    EXPECT_LT(code, 0);
    // A timeout of 3000 ms outlasts the whole stall, so this read is still waiting when the sensor
    // resumes.
    EXPECT_EQ(buffers.Read(handle, 3000), 100);
}

TEST_F(ProfilinkTest, TwoThreadsOnOneHandle)
{
    Connect({"--rate", "2000", "--points", "1000"});
    std::atomic<bool> done{false};
    std::atomic<int> profiles{0}, badProfiles{0};
    std::thread acquisition([&] {
        ProfileBuffers buffers;
        while (!done) {
            const int n = buffers.Read(handle, 100);
            // A result of 0 is only a timeout and is allowed. A negative result or a different
            // length would mean that the other thread's calls disturbed the stream.
            if (n == 1000)
                ++profiles;
            else if (n != 0)
                ++badProfiles;
        }
    });
    int reads = 0, infos = 0;
    // Property reads, text requests and commands share the connection with 2000 profiles a second,
    // so each answer has to reach the call that asked for it.
    for (int i = 0; i < 40; ++i) {
        char text[1024];
        reads += Profilink_ReadData(handle, "GetExposureTime", text, 255, -1) == 0;
        infos += Profilink_GetInfo(handle, text, sizeof(text), "TEXT");
        Send(handle, "SetExposureTime=120\r");
    }
    // EXPECT is needed here: an ASSERT would return while the thread is still joinable, and its
    // destructor would end the whole program.
    EXPECT_TRUE(WaitUntil([&] { return profiles > 100; }, 3000));
    // Must come before the join. The reader sees it after its current read, at most about 100 ms
    // later.
    done = true;
    acquisition.join();
    EXPECT_EQ(badProfiles, 0);
    EXPECT_EQ(reads, 40);
    EXPECT_EQ(infos, 40);
}

TEST_F(ProfilinkTest, DisconnectWakesACallerWaitingForAProfile)
{
    Connect({"--rate", "1000", "--points", "100", "--stall-after", "1", "--stall-ms", "5000"});
    std::atomic<int> result{1};
    std::thread waiter([&] {
        ProfileBuffers buffers;
        buffers.Read(handle, 2000); // the one profile before the stall
        result = buffers.Read(handle, 3000);
    });
    // Gives the waiter time to take the single profile and to block in its second read before the
    // handle is closed under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    Profilink_Disconnect(handle);
    handle = nullptr;
    waiter.join();
    // The second read would otherwise wait up to 3000 ms, so returning within a second shows that
    // the disconnect woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_LE(result, 0);
}

// Each point's place on the sensor matrix comes along when the caller asks for it.
class ProfilinkPixels : public ProfilinkTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ProfilinkPixels, MatrixPixelsOnlyWhenTheSensorSendsThem)
{
    const bool pixels = GetParam();
    Connect({"--points", "1280", "--columns", "1280", "--pixels", pixels ? "on" : "off"});
    std::vector<double> x(1280), z(1280);
    std::vector<int32_t> intensity(1280), width(1280);
    // Room for all 1280 pairs exists, but the call is offered only 1000 * 2 * 4 = 8000 bytes. The
    // floats from index 2000 on must keep their -1.
    std::vector<float> raw(2 * 1280 + 2, -1.0f);
    // Room for 1000 pairs only: the rest is left alone.
    int n = 0;
    for (int tries = 0; tries < 5 && n <= 0; ++tries)
        n = Profilink_GetXZIExtended(handle, x.data(), z.data(), intensity.data(), width.data(), 1280, nullptr, nullptr,
                                     1000, raw.data(), 1000 * 2 * sizeof(float), nullptr);
    ASSERT_EQ(n, 1280);
    int withSignal = 0;
    for (int j = 0; j < 1000; ++j) {
        // Points without signal, and profiles without pixels, get a written 0 pair and do not keep
        // the -1, so a caller can tell them from real positions.
        if (intensity[j] <= 0 || !pixels) {
            EXPECT_EQ(raw[2 * j], 0.0f);
            EXPECT_EQ(raw[2 * j + 1], 0.0f);
            continue;
        }
        ++withSignal;
        EXPECT_NEAR(raw[2 * j], j, 0.01); // one entry per column
        EXPECT_GT(raw[2 * j + 1], 0.0f);
        EXPECT_LT(raw[2 * j + 1], 1024.0f);
    }
    EXPECT_EQ(raw[2000], -1.0f);
    if (pixels) {
        EXPECT_GT(withSignal, 900);
    }
}

// The state word and the pixels share the profile header: with either layout a state read right after a
// profile is answered from that profile, even while the sensor itself answers nothing.
TEST_P(ProfilinkPixels, StateTravelsWithProfilesOfEitherLayout)
{
    Connect({"--rate", "200", "--points", "300", "--pixels", GetParam() ? "on" : "off", "--stall-after", "60",
             "--stall-ms", "2500"});
    int code = 0;
    ASSERT_EQ(ReadProperty(handle, "ScannerState", &code), "3");
    ProfileBuffers buffers;
    SkipProfiles(buffers, 60); // the last one before the sensor goes silent
    const auto t0 = std::chrono::steady_clock::now();
    // The sensor is silent for 2500 ms at this point, so an answer within 100 ms cannot have come
    // from it.
    EXPECT_EQ(ReadProperty(handle, "ScannerState", &code), "3");
    EXPECT_EQ(code, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}
INSTANTIATE_TEST_SUITE_P(OnAndOff, ProfilinkPixels, ::testing::Bool());

// Crafted frames from a bare loopback server: the pixels flag must agree with the length, bits the
// library does not know are ignored, and a frame that is not right leaves the next one intact.
TEST(ProfilinkFrames, PixelsFlagAndLengthMustAgree)
{
    namespace wire = profilink::wire;
    // The close-on-exec flag keeps the socket out of child processes, where a copy would hold the
    // port open.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The port was left at 0, so the system picks a free one, and getsockname below reads it back.
    // Listening starts before the library connects, so the connection succeeds even before accept
    // runs.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);

    constexpr std::uint32_t n = 3;
    // Takes flags and length separately so that they can contradict each other, while the point
    // count stays 3.
    const auto frame = [](std::uint8_t flags, std::uint32_t length, float firstColumn) {
        std::vector<char> bytes(sizeof(wire::FrameHeader) + length, 0);
        const wire::FrameHeader header = wire::MakeHeader(wire::Profile, 0, length);
        wire::ProfileHeader profile{};
        profile.encoder = 7;
        profile.flags = flags;
        profile.count = n;
        profile.scannerState = 35;
        std::memcpy(bytes.data(), &header, sizeof(header));
        std::memcpy(bytes.data() + sizeof(header), &profile, sizeof(profile));
        char *points = bytes.data() + sizeof(header) + sizeof(profile);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::int32_t intensity = 100;
            std::memcpy(points + 16 * n + 4 * j, &intensity, 4);
        }
        // The length decides whether pixels are written, not the flag, so the frame without the
        // flag still carries them. For 3 points the intensities start at byte 48, the columns at
        // 72 and the rows at 84.
        if (length == wire::ProfilePayloadSize(n, wire::ProfileHasPixels))
            for (std::uint32_t j = 0; j < n; ++j) {
                const float column = firstColumn + j, row = 500.0f + j;
                std::memcpy(points + 24 * n + 4 * j, &column, 4);
                std::memcpy(points + 28 * n + 4 * j, &row, 4);
            }
        return bytes;
    };
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        // All four frames go out in one piece, so the library has to find each frame's start from
        // the length of the one before.
        std::vector<char> out;
        for (const auto &part : {frame(wire::ProfileHasPixels, wire::ProfilePayloadSize(n), 0),    // too short
                                 frame(0, wire::ProfilePayloadSize(n, wire::ProfileHasPixels), 0), // too long
                                 frame(wire::ProfileHasPixels | 0x80, wire::ProfilePayloadSize(n, 1), 10),
                                 frame(0, wire::ProfilePayloadSize(n), 0)})
            out.insert(out.end(), part.begin(), part.end());
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        // Reading on keeps the connection open. Closing right after the send would look like a
        // lost sensor and spoil the status check at the end.
        char drain[64];
        while (::recv(fd, drain, sizeof(drain), 0) > 0) { // until the library disconnects
        }
        ::close(fd);
    });

    const std::string port = std::to_string(ntohs(address.sin_port));
    ProfilinkHandle handle = Profilink_Connect("127.0.0.1", port.c_str(), 0);
    ASSERT_NE(handle, nullptr);
    ProfileBuffers buffers;
    std::vector<float> pixels(2 * n, -1.0f);
    const auto read = [&](int timeoutMs = 2000) {
        return Profilink_GetXZIExtended(handle, buffers.x.data(), buffers.z.data(), buffers.intensity.data(),
                                        buffers.width.data(), Capacity, nullptr, nullptr, timeoutMs, pixels.data(),
                                        static_cast<int32_t>(pixels.size() * sizeof(float)), nullptr);
    };
    ASSERT_EQ(read(), static_cast<int>(n)); // the two bad frames were skipped
    // The frame holds all columns and then all rows; the caller gets them interleaved as column
    // and row for each point.
    EXPECT_EQ(pixels, (std::vector<float>{10, 500, 11, 501, 12, 502}));
    ASSERT_EQ(read(), static_cast<int>(n));
    // The buffer still held the previous profile's pixels, so these zeros must have been written
    // by this read.
    EXPECT_EQ(pixels, std::vector<float>(2 * n, 0.0f));
    EXPECT_EQ(read(200), 0);
    EXPECT_EQ(Status(handle), PROFILINK_STATUS_CONNECTED); // skipped frames keep the connection
    // Has to come before the join: the server thread leaves its receive loop only once the library
    // closes the connection.
    Profilink_Disconnect(handle);
    server.join();
    ::close(listener);
}

} // namespace

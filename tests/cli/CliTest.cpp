// lumetra-cli as a user runs it: a real process against the real simulators on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NonRegularFiles.h"
#include "cli/CliProcess.h"
#include "profile_sensor/SimProcess.h"
#include "sensor3d/SimProcess.h"
#include "stream/ServerProcess.h"

namespace
{

using clitest::Cli;
using CliRun = clitest::ProcessRun;
using clitest::ReadAll;
using clitest::TempDir;
using clitest::WriteAll;

// One point as the recorded text gives it: x lies across the profile, y is the travel and z the
// height, all in mm. A file without an intensity column yields 255, the value ReadCloud fills in.
struct TextPoint {
    double x, y, z;
    int intensity;
};

// Lines of a point-cloud text file ("x   y   z[   i]").
std::vector<TextPoint> ReadCloud(const std::string &path)
{
    // One entry is added per line whether its fields parse or not, so the vector's size is the
    // file's line count. A file that cannot be opened gives an empty vector, which is why callers
    // check for emptiness before they compare points.
    std::vector<TextPoint> points;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // Streams read integers in base 10 by default, so the zero-padded column "0010" becomes 10
        // and is not taken as octal.
        std::istringstream fields(line);
        TextPoint p{0, 0, 0, 255};
        fields >> p.x >> p.y >> p.z;
        // A failed read can leave 0 in the field when the text is not a number, so the default is
        // set again here and does not rest on the initialiser above.
        if (!(fields >> p.intensity))
            p.intensity = 255;
        points.push_back(p);
    }
    return points;
}

// The distinct y values in rising order, one per stacked profile. This works on exact equality:
// the points of one profile carry the same printed travel and so parse to the same double.
// Profiles that share a travel count as one, and a size equal to the profile count therefore also
// proves that no two fell on the same place.
std::vector<double> DistinctTravel(const std::vector<TextPoint> &points)
{
    std::set<double> travel;
    for (const TextPoint &p : points)
        travel.insert(p.y);
    return {travel.begin(), travel.end()};
}

} // namespace

// ---- record ----

TEST(CliRecord, ProfileSensorTimeSteppingStacksProfilesAtTheStep)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "1000"}));
    TempDir dir;
    // The loopback address and the port the simulator reports tie the command to this test's own
    // process. Cli returns once the command has ended, so the output file can be read straight
    // after.
    const CliRun run =
        Cli({"record", "--source", "profile", "--address", "127.0.0.1", "--port", sim.PortText(), "--out",
             dir.File("time.txt"), "--intensity", "--stepping", "time", "--step-mm", "0.5", "--profiles", "12"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("connected to the profile sensor"), std::string::npos);
    const std::vector<TextPoint> points = ReadCloud(dir.File("time.txt"));
    ASSERT_FALSE(points.empty());
    // Time stepping places profile k at k x MmStepTime.
    const std::vector<double> travel = DistinctTravel(points);
    // An ASSERT, as the loop below compares by index: with 12 profiles the expected travels run 0,
    // 0.5, 1.0 up to 5.5. Multiples of 0.5 survive the four printed decimals exactly, so no
    // tolerance beyond the rounding of a double is needed.
    ASSERT_EQ(travel.size(), 12u);
    for (std::size_t k = 0; k < travel.size(); ++k)
        EXPECT_DOUBLE_EQ(travel[k], 0.5 * k);
    // Intensity 0 marks "no point", so a written point must lie in 1..255; a 0 here would mean
    // that an empty place of the profile got into the file.
    for (const TextPoint &p : points) {
        EXPECT_GT(p.intensity, 0);
        EXPECT_LE(p.intensity, 255);
    }
    // The count the command reports must match the lines read back, which ties the message to what
    // is really in the file.
    EXPECT_NE(run.err.find("wrote " + std::to_string(points.size()) + " points (12 profiles)"), std::string::npos)
        << run.err;
}

TEST(CliRecord, ProfileSensorEncoderSteppingUsesTheEncoderFactor)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "1000", "--encoder-speed", "10"}));
    TempDir dir;
    // No --stepping is given: the travel still follows the encoder, so encoder stepping is what
    // record does unless told otherwise.
    const CliRun run = Cli({"record", "--source", "profile", "--address", "127.0.0.1", "--port", sim.PortText(),
                            "--out", dir.File("encoder.txt"), "--encoder-factor", "0.5", "--profiles", "8"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<double> travel = DistinctTravel(ReadCloud(dir.File("encoder.txt")));
    // The direction filter starts a new cloud once at the start; the cloud then holds the 8 profiles.
    ASSERT_EQ(travel.size(), 8u);
    // Only differences are compared, because the encoder count at which the cloud begins is not
    // fixed by the test. The encoder moves 10 steps per profile and the factor is 0.5 mm per step,
    // so neighbours lie 5 mm apart.
    for (std::size_t k = 1; k < travel.size(); ++k)
        EXPECT_DOUBLE_EQ(travel[k] - travel[k - 1], 10 * 0.5);
}

// Runs record twice against one server, which has to serve a second client after the first has
// left. The first run is limited by profiles and the second by points.
TEST(CliRecord, PointStreamProfilesAndPointLimit)
{
    streamtest::ServerProcess server;
    ASSERT_TRUE(server.Start({"--rate", "500", "--encoder-step", "2"}));
    TempDir dir;
    const std::string port = std::to_string(server.Port);
    CliRun run = Cli({"record", "--source", "stream", "--address", "127.0.0.1", "--port", port, "--out",
                      dir.File("stream.txt"), "--intensity", "--profiles", "10", "--encoder-factor", "0.25"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<TextPoint> points = ReadCloud(dir.File("stream.txt"));
    EXPECT_EQ(points.size(), 10u * 4096u); // the synthetic scene: 4096 points per profile, all valid
    const std::vector<double> travel = DistinctTravel(points);
    ASSERT_EQ(travel.size(), 10u);
    // Encoder step 2 times factor 0.25 gives 0.5 mm between neighbouring profiles. The start value
    // is left open, as in the encoder test above.
    for (std::size_t k = 1; k < travel.size(); ++k)
        EXPECT_DOUBLE_EQ(travel[k] - travel[k - 1], 2 * 0.25);

    // "Max amount of points" with auto stop: exactly that many, cut inside a profile.
    run = Cli({"record", "--source", "stream", "--address", "127.0.0.1", "--port", port, "--out", dir.File("limit.ply"),
               "--points", "5000"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The limit 5000 is no multiple of 4096: it takes the first profile whole and 904 points of
    // the second. The file is a PLY, which ReadCloud does not read, so the count is taken from the
    // info command.
    const CliRun info = Cli({"info", dir.File("limit.ply")});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("points: 5000\n"), std::string::npos) << info.out;
}

// Scans the same simulated scene twice, once in each coordinate system, and compares the two
// clouds point by point. This needs both scans to give the same points in the same order.
TEST(CliRecord, Sensor3DScanInStoreAndSensorCoordinates)
{
    // This simulator starts in its constructor, unlike the profile sensor's with its separate
    // Start call, so the test asks Running() before it goes on.
    testsupport::SimProcess sim({"--grid", "64x48"});
    ASSERT_TRUE(sim.Running());
    TempDir dir;
    // Arguments shared by both runs. Each run gets its own copy with its own output file added, so
    // the coordinate option is the only other difference between them.
    const std::vector<std::string> common = {"record",    "--source", "sensor3d",    "--address",
                                             "127.0.0.1", "--port",   sim.PortText()};
    std::vector<std::string> store = common, sensor = common;
    store.insert(store.end(), {"--out", dir.File("store.txt"), "--intensity"});
    sensor.insert(sensor.end(), {"--out", dir.File("sensor.txt"), "--intensity", "--sensor-coordinates"});
    const CliRun first = Cli(store);
    ASSERT_EQ(first.code, 0) << first.err;
    const CliRun second = Cli(sensor);
    ASSERT_EQ(second.code, 0) << second.err;

    const std::vector<TextPoint> a = ReadCloud(dir.File("store.txt"));
    const std::vector<TextPoint> b = ReadCloud(dir.File("sensor.txt"));
    // This and the equal-size check below have to stop the test on failure, since a[0] and b[0]
    // are read next.
    ASSERT_GT(a.size(), 0u);
    EXPECT_LT(a.size(), 64u * 48u); // the scene has holes, which are not points
    ASSERT_EQ(a.size(), b.size());
    // The store keeps the height E - distance; the sensor's system gives back the distance, so the
    // two heights of every point add up to the sensor's working-range end.
    const double workingRangeEnd = a[0].z + b[0].z;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].x, b[i].x);
        EXPECT_DOUBLE_EQ(a[i].y, b[i].y);
        // Each height is rounded to four decimals, an error of up to 0.00005. A sum of two heights
        // may be off by 0.0001, and so may the reference sum from the first pair, which makes
        // 0.0002 between them.
        EXPECT_NEAR(a[i].z + b[i].z, workingRangeEnd, 2e-4);
        EXPECT_EQ(a[i].intensity, b[i].intensity);
    }
}

// One source with the error text it must give when nothing answers. The text is matched as a part
// of the error line, and name becomes the test's suffix.
struct NoData {
    const char *name;
    const char *source;
    const char *expected;
};
class CliRecordFaults : public ::testing::TestWithParam<NoData>
{
};

TEST_P(CliRecordFaults, NobodyListeningFailsWithinTheTimeoutAndWritesNothing)
{
    TempDir dir;
    const std::string out = dir.File("none.txt");
    // Port 9 (discard) on loopback has no listener here.
    const CliRun run = Cli({"record", "--source", GetParam().source, "--address", "127.0.0.1", "--port", "9", "--out",
                            out, "--timeout", "1"});
    // Exit code 1 stands for a command that was understood but failed; a wrong command line gives
    // 2, as the table of CliErrors shows.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find(GetParam().expected), std::string::npos) << run.err;
    // The output path must stay free: a run without data may not leave even an empty file there.
    EXPECT_FALSE(std::filesystem::exists(out));
}
// The last argument turns each case's name into the test's name. GoogleTest accepts only letters,
// digits and underscores there and needs the names to be unique, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRecordFaults,
    ::testing::Values(NoData{"Profile", "profile", "no data from the profile sensor at 127.0.0.1:9 within 1 s"},
                      NoData{"Stream", "stream", "no data from the point-stream server at 127.0.0.1:9 within 1 s"},
                      NoData{"Sensor3D", "sensor3d", "could not open the 3D sensor at 127.0.0.1:9"}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Servers that accept the connection but deliver nothing that becomes a point. The recording fails at
// the time-out (or at its limit) and leaves the file that was there untouched.
struct NoPoints {
    // Suffix of the test's name.
    const char *name;
    std::vector<std::string> server; // "@NAME": a file of the test's folder
    // Part of the error line. It separates servers whose data never forms a usable profile from
    // one whose profiles arrive but hold no points.
    const char *expected;
};
class CliRecordNoPoints : public ::testing::TestWithParam<NoPoints>
{
};

TEST_P(CliRecordNoPoints, FailsAndKeepsTheOldFile)
{
    TempDir dir;
    // Two points per travel position, each with intensity 0 ("no point"). The count is even: with 4-byte
    // intensities an odd count leaves the last one outside the block, and the client refuses the packet.
    WriteAll(dir.File("dark.txt"), "0 0 5 0\n1 0 5 0\n0 1 5 0\n1 1 5 0\n0 2 5 0\n1 2 5 0\n");
    std::vector<std::string> options;
    // rfind with position 0 tests for a prefix, as it can match only at the very start.
    // "@dark.txt" becomes the path of dark.txt in the test's folder and other options pass
    // unchanged. The folder is new for each test, so the table cannot hold the path itself.
    for (const std::string &o : GetParam().server)
        options.push_back(o.rfind("@", 0) == 0 ? dir.File(o.substr(1)) : o);
    streamtest::ServerProcess server;
    ASSERT_TRUE(server.Start(options));
    const std::string out = dir.File("cloud.txt");
    // Stands for an earlier recording under the same name. Its text is compared unchanged at the
    // end, so the command may replace the file only once it has points to write.
    WriteAll(out, "1.0000   2.0000   3.0000\n");
    // The 1 s time-out is shorter than the 3 s limit, so a server that sends nothing usable fails
    // by the time-out. Profiles that do arrive but hold no points keep the run going until the
    // limit, which leads to the other message.
    const CliRun run = Cli({"record", "--source", "stream", "--address", "127.0.0.1", "--port",
                            std::to_string(server.Port), "--out", out, "--timeout", "1", "--seconds", "3"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find(GetParam().expected), std::string::npos) << run.err;
    // The message of a successful save must not appear beside the error.
    EXPECT_EQ(run.err.find("wrote"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(out), "1.0000   2.0000   3.0000\n");
    // Only cloud.txt and dark.txt: no half-written file left beside the output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 2);
}
// The "1 s" in this text comes from the --timeout 1 the test passes; change both together.
const char *const NoUsableProfiles = "but no usable profiles arrived within 1 s";
// The four servers fail in different ways: nothing is sent, bytes arrive that are no profiles,
// profiles hold zero points, and profiles hold points of intensity 0. Only the last gets as far as
// "no points recorded".
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRecordNoPoints,
    ::testing::Values(NoPoints{"Silent", {"--silent"}, NoUsableProfiles},
                      NoPoints{"Garbage", {"--garbage", "5000", "--garbage-only", "--rate", "200"}, NoUsableProfiles},
                      NoPoints{"EmptyProfiles", {"--points", "0", "--rate", "200"}, NoUsableProfiles},
                      NoPoints{"DarkProfiles", {"--file", "@dark.txt", "--rate", "200"}, "no points recorded"}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// The counterpart to the test above: here points did arrive before the failure, so they must be
// saved although the exit code is 1.
TEST(CliRecord, SensorThatGoesAwayKeepsTheCloudAndFails)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "500"}));
    TempDir dir;
    // The sensor loses power while the recording runs.
    std::thread powerCut([&] {
        // The delay leaves time to start the command, connect and stack some profiles. If it were
        // too short, no points would be there to keep and the last check would fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sim.Stop();
    });
    // The limit of 20 s lies far behind the cut at 2.5 s, so the recording can end in time only by
    // noticing the lost sensor. --timeout 1 sets how long it waits for data.
    const CliRun run = Cli({"record", "--source", "profile", "--address", "127.0.0.1", "--port", sim.PortText(),
                            "--out", dir.File("lost.txt"), "--stepping", "time", "--seconds", "20", "--timeout", "1"});
    // Joined before any check: the thread uses sim by reference, and destroying a std::thread that
    // was not joined ends the whole test program.
    powerCut.join();
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find("lost the connection to the profile sensor"), std::string::npos) << run.err;
    EXPECT_FALSE(ReadCloud(dir.File("lost.txt")).empty());
}

TEST(CliRecord, UnwritableOutputFailsBeforeConnecting)
{
    // Nothing listens on port 9, so a command that connected first would report the missing server
    // instead. The error about the file shows that the output is checked first.
    const CliRun run = Cli({"record", "--source", "stream", "--address", "127.0.0.1", "--port", "9", "--out",
                            "/nonexistent-folder/cloud.txt"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find("/nonexistent-folder/cloud.txt: cannot write the file"), std::string::npos) << run.err;
    // The progress message must be missing too, which proves that no attempt to connect was
    // announced before the failure.
    EXPECT_EQ(run.err.find("connecting"), std::string::npos);
}

// ---- record --raw and replay ----

namespace
{

// One of the three simulators, running for one test.
class AnySimulator
{
public:
    // Starts the simulator that belongs to source and stores its port as text, ready for the
    // command line. A name other than "profile" or "stream" selects the 3D sensor. The port is
    // stored even when the start fails, so callers must go by the result. Meant to be called once
    // per object.
    bool Start(const std::string &source, const std::vector<std::string> &options)
    {
        if (source == "profile") {
            profile = std::make_unique<SimProcess>();
            const bool started = profile->Start(options);
            port = profile->PortText();
            return started;
        }
        if (source == "stream") {
            stream = std::make_unique<streamtest::ServerProcess>();
            const bool started = stream->Start(options);
            port = std::to_string(stream->Port);
            return started;
        }
        // The constructor takes the options and starts the process, so success is read from
        // Running() afterwards.
        sensor3d = std::make_unique<testsupport::SimProcess>(options);
        port = sensor3d->PortText();
        return sensor3d->Running();
    }
    // Empty until Start has run.
    std::string port;

private:
    // Start fills just the one of these that it chose. The pointer keeps that simulator's object
    // alive until the test ends, so the recording has a server for its whole length.
    std::unique_ptr<SimProcess> profile;
    std::unique_ptr<streamtest::ServerProcess> stream;
    std::unique_ptr<testsupport::SimProcess> sensor3d;
};

// The vertex count and the vertex bytes of a binary PLY file.
struct PlyBody {
    // The count the header states. It is not checked against the length of data.
    std::size_t vertices = 0;
    std::string data;
};
// Reads just what the tests compare: the number behind "element vertex " and all bytes after the
// header. A text without either marker gives 0 vertices and no data, which the callers' checks for
// more than 0 vertices turn into a failure.
PlyBody ReadPly(const std::string &path)
{
    const std::string bytes = ReadAll(path);
    PlyBody body;
    const auto element = bytes.find("element vertex "), end = bytes.find("end_header\n");
    if (element == std::string::npos || end == std::string::npos)
        return body;
    // 15 is the length of "element vertex ", so the number starts right there; stoul stops at the
    // line end behind it.
    body.vertices = std::stoul(bytes.substr(element + 15));
    // 11 is the length of "end_header" with its newline. The newline belongs to the header, and
    // counting it as data would shift every vertex byte by one.
    body.data = bytes.substr(end + 11);
    return body;
}

// Where two files first differ, for a failure message.
std::string FirstDifference(const std::string &a, const std::string &b)
{
    // The first range is cut to the shorter length because this form of std::mismatch does not
    // check the end of b. When one text is the start of the other, the offset reported is the
    // shorter length: "abc" and "abcd" give 3.
    const auto at =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at.first - a.begin());
}

// Takes a by value so that a braced list or the result of another call can be extended without
// touching the caller's options. Calls can be nested to append several lists in order.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// One simulator set-up and the options of its recording. The options are split into two lists
// because the replay is given the limit in one pass and never the settled ones.
struct RawSource {
    const char *name;
    const char *source;
    // Options of the simulator's process, not of the command under test.
    std::vector<std::string> simulator;
    std::vector<std::string> limit;   // the same for the recording and the replay
    std::vector<std::string> settled; // the recording's only: the replay takes them from the file
};
class CliRawReplay : public ::testing::TestWithParam<RawSource>
{
};

// What a replay builds from a raw recording is the very cloud the live run built. The files are named
// relative to the folder the command runs in (the 3D sensor's device object changes the working folder).
TEST_P(CliRawReplay, ReplayWritesTheLiveCloudByteForByte)
{
    // The order is fixed: record live with both --raw and --out, then replay the raw file twice,
    // once with the limit and once without, comparing each result with the live cloud.
    const RawSource &c = GetParam();
    AnySimulator sim;
    ASSERT_TRUE(sim.Start(c.source, c.simulator));
    TempDir dir;
    // Passed to Cli as its working folder, so that "run.ldzrec", "live.ply" and "surface.ini" all
    // resolve inside the test's folder.
    const std::string here = dir.File("");
    // Written for every case, although only the one with --settings surface.ini reads it. The
    // replay is not told about it, so the setting has to come out of the recording.
    WriteAll(dir.File("surface.ini"), "[PROGRAM_SETTINGS]\nCalculateSurface=1\n");
    const CliRun live = Cli(Joined(Joined({"record", "--source", c.source, "--address", "127.0.0.1", "--port", sim.port,
                                           "--raw", "run.ldzrec", "--out", "live.ply"},
                                          c.limit),
                                   c.settled),
                            here);
    ASSERT_EQ(live.code, 0) << live.err;
    // Two empty clouds would compare equal as well, so the live one must hold points before the
    // comparison means anything.
    EXPECT_GT(ReadPly(dir.File("live.ply")).vertices, 0u);
    // The recording ends with the last profile stacked: a replay without the limit gives the same cloud.
    for (const auto &limit : {c.limit, std::vector<std::string>{}}) {
        // Both passes write the same replay.ply, and the exit code is checked before the file is
        // read. The settled options are left out on purpose: a step, factor or settings file the
        // recording failed to keep would show up as a difference.
        const CliRun replay = Cli(Joined({"replay", "run.ldzrec", "--out", "replay.ply"}, limit), here);
        ASSERT_EQ(replay.code, 0) << replay.err;
        const std::string a = ReadAll(dir.File("live.ply")), b = ReadAll(dir.File("replay.ply"));
        // Compared with == inside EXPECT_TRUE so that a failure prints the sizes and the first
        // differing byte, not two whole binary files.
        EXPECT_TRUE(a == b) << FirstDifference(a, b) << (limit.empty() ? " without" : " with")
                            << " the limit\nrecord: " << live.err << "replay: " << replay.err;
    }
}
// Covers each source plus the states a replay could lose: time stepping, the rotary factor,
// surface calculation and an encoder wrap. The wrap case records 140 profiles so that the wrap
// after 100 lies well inside the recording. The 3D sensor takes no limit, so its two replay passes
// are the same.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRawReplay,
    ::testing::Values(
        RawSource{"ProfileSensor", "profile", {"--rate", "1000", "--encoder-speed", "10"}, {"--profiles", "20"}, {}},
        RawSource{"ProfileSensorTimeStepping",
                  "profile",
                  {"--rate", "1000"},
                  {"--profiles", "20"},
                  {"--stepping", "time", "--step-mm", "0.3"}},
        // The encoder passes its 32-bit wrap after 100 profiles.
        RawSource{"ProfileSensorEncoderWrap",
                  "profile",
                  {"--rate", "2000", "--encoder-pattern", "wrap", "--points", "256"},
                  {"--profiles", "140"},
                  {}},
        RawSource{"PointStream", "stream", {"--rate", "500", "--encoder-step", "2"}, {"--profiles", "10"}, {}},
        RawSource{"PointStreamRotary",
                  "stream",
                  {"--rate", "500", "--encoder-step", "3"},
                  {"--profiles", "10"},
                  {"--stepping", "rotary", "--encoder-factor", "0.01"}},
        RawSource{"Sensor3D", "sensor3d", {"--grid", "64x48"}, {}, {}},
        RawSource{"Sensor3DSurface", "sensor3d", {"--grid", "64x48"}, {}, {"--settings", "surface.ini"}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(CliReplay, AnotherEncoderFactorScalesTheTravelOnly)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "1000", "--encoder-speed", "10"}));
    TempDir dir;
    const std::string raw = dir.File("run.ldzrec");
    // Only --raw is given: a recording needs no cloud file of its own, and the check below makes
    // sure that none appears.
    const CliRun live = Cli({"record", "--source", "profile", "--address", "127.0.0.1", "--port", sim.PortText(),
                             "--raw", raw, "--encoder-factor", "0.5", "--profiles", "8"});
    ASSERT_EQ(live.code, 0) << live.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("live.ply")));
    // Without the option the replay takes the recorded factor.
    for (const auto &[out, factor] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"recorded.txt", {}}, {"doubled.txt", {"--encoder-factor", "1"}}}) {
        // The same recording is replayed with two factors, so the differences below can come only
        // from the factor and not from the sensor's data.
        const CliRun replay = Cli(Joined({"replay", raw, "--out", dir.File(out), "--profiles", "8"}, factor));
        ASSERT_EQ(replay.code, 0) << replay.err;
    }
    const std::vector<TextPoint> recorded = ReadCloud(dir.File("recorded.txt"));
    const std::vector<TextPoint> doubled = ReadCloud(dir.File("doubled.txt"));
    ASSERT_FALSE(recorded.empty());
    ASSERT_EQ(recorded.size(), doubled.size());
    ASSERT_EQ(DistinctTravel(recorded).size(), 8u);
    // Doubling a travel of 0 changes nothing, so at least the last profile must have moved for the
    // comparison of y to prove anything.
    EXPECT_NE(DistinctTravel(recorded).back(), 0.0);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(doubled[i].x, recorded[i].x) << i;
        // Exact equality holds here: the recorded factor is 0.5, so whole encoder counts become
        // multiples of 0.5 mm, which four decimals and a double both carry without rounding. A
        // profile at 5 mm must come out at 10 mm.
        EXPECT_EQ(doubled[i].y, 2 * recorded[i].y) << i;
        EXPECT_EQ(doubled[i].z, recorded[i].z) << i;
    }
}

// Where each record of a recording begins: after the header (its length at byte 12), each record a
// 12-byte frame with its payload length at frame byte 4.
std::vector<std::size_t> RecordStarts(const std::string &bytes)
{
    // Reads four bytes as a little-endian number, from the highest byte down: bytes 18 01 00 00
    // (hex) give 0x118, that is 280. The cast to unsigned char matters, since a plain char above
    // 127 could be negative and would fill the upper bits with ones.
    const auto u32 = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (int k = 3; k >= 0; --k)
            value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
        return std::size_t{value};
    };
    std::vector<std::size_t> starts;
    // Each step adds the frame's 12 bytes and its payload length. With a header of 64 bytes and a
    // first payload of 100 the records start at 64 and 176. The loop ends when less than a whole
    // frame is left. The text must hold at least 16 bytes for the header length, and the walk
    // trusts the lengths it finds, so it is meant for an undamaged recording.
    for (std::size_t at = u32(12); at + 12 <= bytes.size(); at += 12 + u32(at + 4))
        starts.push_back(at);
    return starts;
}

// A recording cut off or damaged is replayed up to the damage: its cloud is the start of the whole
// recording's cloud, and the exit code and standard error say the file was damaged and where.
TEST(CliReplay, DamagedRecordingGivesTheIntactPartAndFails)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "1000", "--points", "512"}));
    TempDir dir;
    const std::string raw = dir.File("run.ldzrec");
    const CliRun live = Cli({"record", "--source", "profile", "--address", "127.0.0.1", "--port", sim.PortText(),
                             "--raw", raw, "--profiles", "30"});
    ASSERT_EQ(live.code, 0) << live.err;
    // The replay of the undamaged file is the reference: every damaged copy must give the start of
    // this cloud, or all of it.
    const CliRun whole = Cli({"replay", raw, "--out", dir.File("whole.ply")});
    ASSERT_EQ(whole.code, 0) << whole.err;
    const PlyBody all = ReadPly(dir.File("whole.ply"));
    ASSERT_GT(all.vertices, 0u);
    const std::string bytes = ReadAll(raw);
    const std::vector<std::size_t> starts = RecordStarts(bytes);
    ASSERT_GE(starts.size(), 32u); // the profiles, the index and the end record
    // The command counts the data records only, so the index and the end record are taken off the
    // number found in the file.
    EXPECT_NE(live.err.find(std::to_string(starts.size() - 2) + " records written to " + raw), std::string::npos)
        << live.err;
    // A profile record holds the sensor's 512 points, not the driver's whole 4096-point buffer.
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        EXPECT_LE(starts[k + 1] - starts[k], 12u + 24u + 17u * 512u) << "record " << k;
    // The index is the last record but one, with the end record behind it. As records are counted
    // from 0, this position is also the number of data records before it, and is used so in the
    // expected info text.
    const std::size_t indexRecord = starts.size() - 2;
    const CliRun info = Cli({"info", raw});
    EXPECT_EQ(info.code, 0) << info.err;
    // Several entries are only the beginning of a line, since the port, the settings and the
    // record sizes change from run to run.
    for (const std::string &line :
         {std::string("recording: profile sensor (format 1.0)\n"), std::string("sensor: profile sensor at 127.0.0.1:"),
          std::string("settings: HeightRange="), "records: " + std::to_string(indexRecord) + " (",
          std::string("index: yes\n")})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;

    // Describes one way to damage the copy, given by record and offset so that the test can work
    // out the byte from RecordStarts whatever the record sizes are.
    struct Damage {
        const char *name;
        std::size_t record; // the first record damaged
        std::size_t into;   // bytes into it
        bool flip;          // four bytes flipped there, else the file cut off there
    };
    // The cuts fall 5 bytes into a 12-byte frame, 88 bytes into a payload and inside the index.
    // The flip hits a payload 38 bytes in and leaves the file's length and every record length
    // right, so the command has to notice the changed content itself.
    for (const Damage &d :
         {Damage{"cut in a frame", 12, 5, false}, Damage{"cut in a payload", 20, 100, false},
          Damage{"cut in the index", indexRecord, 20, false}, Damage{"flipped payload bytes", 16, 50, true}}) {
        SCOPED_TRACE(d.name);
        // Byte offset of the damage in the whole file. The messages checked below name
        // starts[d.record] instead: the damaged record's beginning, where the intact part ends.
        const std::size_t at = starts[d.record] + d.into;
        // A cut keeps only the bytes before the offset; a flip starts from the complete recording.
        std::string damaged = bytes.substr(0, d.flip ? bytes.size() : at);
        // d.flip stands in the loop's condition, so a cut copy, which ends at this offset, is
        // never written past its end. Inverting all bits changes each byte whatever its value was.
        for (std::size_t k = at; d.flip && k < at + 4; ++k)
            damaged[k] = static_cast<char>(~damaged[k]);
        WriteAll(dir.File("damaged.ldzrec"), damaged);
        // Without this, the cloud of the round before could pass for the result of a replay that
        // wrote nothing.
        std::filesystem::remove(dir.File("part.ply"));
        const CliRun run = Cli({"replay", dir.File("damaged.ldzrec"), "--out", dir.File("part.ply")});
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(run.OneErrorLine()) << run.err;
        EXPECT_NE(run.err.find("stopped at byte offset " + std::to_string(starts[d.record]) + ": "), std::string::npos)
            << run.err;
        // info reads the same records and names the same place.
        const CliRun damagedInfo = Cli({"info", dir.File("damaged.ldzrec")});
        EXPECT_EQ(damagedInfo.code, 1) << damagedInfo.err;
        EXPECT_NE(damagedInfo.err.find("stopped at byte offset " + std::to_string(starts[d.record]) + ": "),
                  std::string::npos)
            << damagedInfo.err;
        // The replay writes what it could read even though it exits with 1, so the file must be
        // there and hold points.
        const PlyBody part = ReadPly(dir.File("part.ply"));
        EXPECT_GT(part.vertices, 0u);
        // With only the index damaged, all profiles stand before the damage and the cloud must be
        // complete. In the other cases at least the damaged profile and those after it are
        // missing.
        if (d.record == indexRecord)
            EXPECT_EQ(part.data, all.data) << "every profile is intact";
        else
            EXPECT_LT(part.vertices, all.vertices);
        // Compares the partial cloud with the same number of bytes at the front of the whole one.
        // The headers are left out of this, as their vertex counts differ.
        EXPECT_EQ(all.data.compare(0, part.data.size(), part.data), 0) << "the intact part is the start";
    }
}

// ---- convert and info ----

TEST(CliConvert, TextToPlyToTextIsIdentical)
{
    TempDir dir;
    // Written in the very layout the command prints, with three spaces, four decimals and a
    // four-digit intensity. Only such a text can come back byte for byte, and the negative, zero
    // and smallest printable values test the formatting.
    const std::string xyzi = "1.5000   300.0000   20.2500   0255\n-3.1250   0.0000   7.0000   0001\n"
                             "511.9999   -12.5000   0.0001   0128\n";
    const std::string xyz = "1.5000   300.0000   20.2500\n-3.1250   0.0000   7.0000\n";
    // The order of the two matters: mid.ply is overwritten in each round, and the step after the
    // loop needs the one left by the file without intensity.
    for (const auto &[name, text] : {std::pair{"xyzi", xyzi}, std::pair{"xyz", xyz}}) {
        const std::string in = dir.File(std::string(name) + ".txt");
        WriteAll(in, text);
        ASSERT_EQ(Cli({"convert", in, dir.File("mid.ply")}).code, 0);
        const CliRun back = Cli({"convert", dir.File("mid.ply"), dir.File("back.txt")});
        ASSERT_EQ(back.code, 0) << back.err;
        EXPECT_EQ(ReadAll(dir.File("back.txt")), text) << name;
    }
    // The X Y Z file's PLY carries no intensity; --intensity adds the column on the way back.
    ASSERT_EQ(Cli({"convert", dir.File("mid.ply"), dir.File("forced.txt"), "--intensity"}).code, 0);
    // Points that never had an intensity are written with 255, the same value ReadCloud assumes
    // for a missing column.
    EXPECT_EQ(ReadAll(dir.File("forced.txt")),
              "1.5000   300.0000   20.2500   0255\n-3.1250   0.0000   7.0000   0255\n");
}

// A text cloud streams into PLY or text: memory stays far below the file's size (the whole cloud in a
// store would take 28 bytes a point), every point arrives, and a fault on the last line leaves no output.
TEST(CliConvert, TextStreamsInBoundedMemory)
{
    TempDir dir;
    const std::string in = dir.File("big.txt");
#ifdef LUMETRA_SANITIZED
    constexpr int Points = 300'000; // the sanitizers' own memory hides the figure: the paths only
    constexpr bool MeasureMemory = false;
#else
    // Large enough that the cloud outweighs the program's own memory. The text comes to about 102
    // million bytes, so the limit of half the file is about 51 million, while a store at 28 bytes
    // a point would need 84 million and fail the check.
    constexpr int Points = 3'000'000;
    constexpr bool MeasureMemory = true;
#endif
    {
        // Written line by line through stdio, so the test does not build the whole text in memory.
        std::FILE *out = std::fopen(in.c_str(), "w");
        ASSERT_NE(out, nullptr);
        // X runs 0 to 99.9 within a row of 1000 points and Y grows by 0.05 per row. The intensity
        // runs 1 to 255 and never reaches 0, which would mean "no point" and upset the count.
        for (int i = 0; i < Points; ++i)
            std::fprintf(out, "%0.4f   %0.4f   %0.4f   %04d\n", (i % 1000) * 0.1, (i / 1000) * 0.05, (i % 37) * 0.25,
                         1 + i % 255);
        std::fclose(out);
    }
    // In kilobytes, to match the unit of peakKilobytes, and taken now because a faulty line is
    // added to the file later on.
    const long fileKilobytes = static_cast<long>(std::filesystem::file_size(in) / 1024);
    // Both output kinds are tried, as each has its own way of being written from the stream.
    for (const char *name : {"out.ply", "out.txt"}) {
        const CliRun run = Cli({"convert", in, dir.File(name)});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.err.find("wrote " + std::to_string(Points) + " points"), std::string::npos) << run.err;
        if (MeasureMemory) {
            EXPECT_LT(run.peakKilobytes, fileKilobytes / 2) << name << ": peak " << run.peakKilobytes << " KB";
        }
    }
    // The input is already in the command's own text layout, so the copy must have exactly its
    // size. The contents are compared below, after the way through PLY.
    EXPECT_EQ(std::filesystem::file_size(dir.File("out.txt")), std::filesystem::file_size(in));
    // And back from the binary PLY, as a stream too: the very text it came from.
    const CliRun back = Cli({"convert", dir.File("out.ply"), dir.File("back.txt")});
    ASSERT_EQ(back.code, 0) << back.err;
    if (MeasureMemory) {
        EXPECT_LT(back.peakKilobytes, fileKilobytes / 2) << "ply to text: peak " << back.peakKilobytes << " KB";
    }
    // EXPECT_TRUE on == keeps a failure from printing two files of this size.
    EXPECT_TRUE(ReadAll(dir.File("back.txt")) == ReadAll(in));
    const CliRun info = Cli({"info", dir.File("out.ply")});
    EXPECT_NE(info.out.find("points: " + std::to_string(Points) + "\n"), std::string::npos) << info.out;

    {
        // Adds one bad line behind millions of good ones, so the fault is met only after nearly
        // all points have been converted. From here on the input is no longer the clean text, so
        // the comparisons with it have to come first.
        std::FILE *out = std::fopen(in.c_str(), "a");
        std::fputs("1 2 three 4\n", out);
        std::fclose(out);
    }
    const CliRun faulty = Cli({"convert", in, dir.File("fault.ply")});
    EXPECT_EQ(faulty.code, 1);
    // The appended line has the number Points + 1, and the message must name exactly that line.
    EXPECT_NE(faulty.err.find("(line " + std::to_string(Points + 1) + ")"), std::string::npos) << faulty.err;
    // The output has to vanish although nearly all of it could have been written before the fault
    // was met.
    EXPECT_FALSE(std::filesystem::exists(dir.File("fault.ply")));

    // A PLY cut short is refused before anything is written.
    std::filesystem::resize_file(dir.File("out.ply"), std::filesystem::file_size(dir.File("out.ply")) - 7);
    // The PLY lost its last 7 bytes just above, so its header promises more than the file holds.
    // That can be found by comparing sizes, before the first point is read.
    const CliRun cut = Cli({"convert", dir.File("out.ply"), dir.File("cut.txt")});
    EXPECT_EQ(cut.code, 1);
    EXPECT_NE(cut.err.find("shorter than its"), std::string::npos) << cut.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.txt")));
}

TEST(CliConvert, DelimitedTextThroughPcdAndAsciiPlyToText)
{
    TempDir dir;
    // Semicolons, a heading line and Windows line ends in one file: all three must be handled for
    // the values to arrive clean.
    WriteAll(dir.File("in.txt"), "x;y;z;i\r\n1.5;300;20.25;255\r\n-3.125;0;7;1\r\n");
    ASSERT_EQ(Cli({"convert", dir.File("in.txt"), dir.File("mid.pcd"), "--delimited"}).code, 0);
    const CliRun ply = Cli({"convert", dir.File("mid.pcd"), dir.File("mid.ply"), "--ply-ascii"});
    ASSERT_EQ(ply.code, 0) << ply.err;
    // The 22 characters are the "ply" line (4), the format line (17) and the first letter of the
    // line after it. They show that --ply-ascii took effect, while the rest of the header is left
    // open.
    EXPECT_EQ(ReadAll(dir.File("mid.ply")).substr(0, 22), "ply\nformat ascii 1.0\nc");
    ASSERT_EQ(Cli({"convert", dir.File("mid.ply"), dir.File("back.txt")}).code, 0);
    // Only the layout differs from the input: the heading is gone, decimals are filled up to four
    // and intensities to four digits.
    EXPECT_EQ(ReadAll(dir.File("back.txt")), "1.5000   300.0000   20.2500   0255\n-3.1250   0.0000   7.0000   0001\n");
}

TEST(CliConvert, StlAndSurfaceIntoPlyWithNormalsAndInfo)
{
    TempDir dir;
    // LUMETRA_TEST_DATA is a string literal set by the build, which the compiler joins with the
    // path that follows it.
    const std::string stl = std::string(LUMETRA_TEST_DATA "/viewer/tetra_binary.stl");
    ASSERT_EQ(Cli({"convert", stl, dir.File("tetra.ply")}).code, 0);
    CliRun info = Cli({"info", dir.File("tetra.ply")});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("points: 12\n"), std::string::npos) << info.out; // 4 facets, 3 vertices each
    EXPECT_NE(info.out.find("normals: yes\n"), std::string::npos) << info.out;

    // The surface goes through two conversions and is then compared with the original by means of
    // info, so no vertex values have to be written into the test.
    const std::string sur = std::string(LUMETRA_TEST_DATA "/viewer/surface_four.sur");
    ASSERT_EQ(Cli({"convert", sur, dir.File("surface.ply")}).code, 0);
    ASSERT_EQ(Cli({"convert", dir.File("surface.ply"), dir.File("surface.txt")}).code, 0);
    info = Cli({"info", dir.File("surface.txt")});
    ASSERT_EQ(info.code, 0);
    const CliRun original = Cli({"info", sur});
    ASSERT_EQ(original.code, 0);
    // Same points, bounds and intensities through PLY and text (the text file has no normals).
    auto withoutFileAndNormals = [](std::string text) {
        // Drops the first line, which names the file and so differs between the two outputs.
        text = text.substr(text.find('\n') + 1);
        // Cuts from the normals line on, since the text format cannot carry normals.
        return text.substr(0, text.find("normals:"));
    };
    EXPECT_EQ(withoutFileAndNormals(info.out), withoutFileAndNormals(original.out));
}

TEST(CliInfo, PrintsCountBoundsAndIntensityRange)
{
    TempDir dir;
    // The extremes are spread over both points: X has its lowest value in the second, Z in the
    // second and Y in the first. Bounds taken from one point alone would not pass.
    WriteAll(dir.File("c.txt"), "1.0000   2.0000   3.0000   0010\n-1.0000   5.0000   0.5000   0200\n");
    const CliRun run = Cli({"info", dir.File("c.txt")});
    ASSERT_EQ(run.code, 0) << run.err;
    // The whole output is compared, so the order of the lines, the number of decimals and the
    // unpadded intensities are all fixed by this test.
    EXPECT_EQ(run.out, "file: " + dir.File("c.txt") +
                           "\npoints: 2\nx: -1.0000 .. 1.0000\ny: 2.0000 .. 5.0000\nz: 0.5000 .. 3.0000\n"
                           "intensity: 10 .. 200\nnormals: no\n");
}

// ---- measure ----

// Point-cloud text of a floor (height 0) from 0 to `size` mm both ways at `pitch`, with the top of a box
// 40 x 60 x 12 mm on it at X 80..120, Y 70..130 when `box`.
std::string FloorText(double size, double pitch, bool box)
{
    std::string text;
    char line[96];
    // Rounded rather than cut off, because a quotient such as 0.3 / 0.1 can fall just below the
    // whole number and would lose a row. Both edges are included: size 200 at pitch 0.5 gives 401
    // x 401 = 160801 points.
    const int steps = static_cast<int>(std::lround(size / pitch));
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const double x = i * pitch, y = j * pitch;
            // The upper edges are left out so that the count of top points times the pitch gives
            // the box's true size: at 0.5 mm, 80 x 120 points stand for 40 x 60 mm.
            const bool top = box && x >= 80 && x < 120 && y >= 70 && y < 130;
            // snprintf returns the length and fills the buffer while the arguments are worked out,
            // so append copies the finished line. The same pattern is used in the other text
            // builders below.
            text.append(line, std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", x, y, top ? 12.0 : 0.0));
        }
    return text;
}

using clitest::PrintedRow;

// Indexes the printed table by row name. A name printed twice would keep only its last row, so the
// tests that care about order walk the output itself.
std::map<std::string, PrintedRow> PrintedRows(const std::string &out)
{
    std::map<std::string, PrintedRow> rows;
    for (const PrintedRow &row : clitest::PrintedTable(out)) {
        EXPECT_FALSE(row.name.empty()) << row.value;
        rows[row.name] = row;
    }
    return rows;
}

double PrintedNumber(const std::map<std::string, PrintedRow> &rows, const std::string &name)
{
    const auto found = rows.find(name);
    return found == rows.end() ? std::nan("") : std::stod(found->second.value);
}

TEST(CliMeasure, BoxOnAFloorGivesItsVolumeAndStepHeightInTableAndCsv)
{
    TempDir dir;
    WriteAll(dir.File("box.txt"), FloorText(200, 0.5, true));
    // The plane box ends at X 55, clear of the box that starts at 80, so the plane is fitted to
    // floor alone. The volume box reaches past the box on all sides and takes in its whole volume.
    const CliRun run =
        Cli({"measure", dir.File("box.txt"), "--plane-box", "2,3,55,190", "--volume-box", "62,52,138,148", "--section",
             "20,100.25,180,100.25", "--cursors", "30,80", "--out", dir.File("results.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = PrintedRows(run.out);
    // At 0.5 mm pitch that is 107 columns times 375 rows, 40125 points.
    EXPECT_EQ(rows.at("Plane points").value, "40125"); // X 2 .. 55 and Y 3 .. 190, edges included
    EXPECT_EQ(rows.at("Plane outliers").value, "0");
    EXPECT_EQ(rows.at("Plane normal z").value, "1.000000") << "the height is the file's Z";
    EXPECT_EQ(rows.at("Plane RMS residual").value, "0.0000");
    // The box's volume is 28800 mm3; half a percent allows 144 either way for the edge cells.
    EXPECT_NEAR(PrintedNumber(rows, "Volume above plane"), 40 * 60 * 12, 0.005 * 40 * 60 * 12);
    EXPECT_EQ(rows.at("Volume above plane").unit, "mm3");
    EXPECT_NEAR(PrintedNumber(rows, "Volume below plane"), 0, 1e-3);
    EXPECT_EQ(rows.at("Volume cells without points").value, "0");
    // The section starts at X 20, so the cursors at 30 and 80 mm stand at X 50 on the floor and X
    // 100 on the box. The difference is the second height less the first, here +12.
    EXPECT_NEAR(PrintedNumber(rows, "Cursor height difference"), 12, 1e-3);
    EXPECT_NEAR(PrintedNumber(rows, "Cursor width"), 50, 1e-3);
    // This row prints a reason instead of a number when the points do not fit a circle, so its
    // text is checked by prefix and not through PrintedNumber.
    EXPECT_EQ(rows.at("Radius between cursors").value.rfind("not a circle: residual ", 0), 0u)
        << "a step is no arc: " << rows.at("Radius between cursors").value;
    EXPECT_EQ(rows.at("Deviation colour range").unit, "+/- mm");

    // The report holds the printed rows in their order, each with the cloud's size and one time.
    std::istringstream csv(ReadAll(dir.File("results.csv")));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "Measurement,Value,Unit,Cloud points,Time");
    // 160801 is the number of points in the cloud, 401 x 401. The groups take the name, value,
    // unit and time; the unit may be empty, the name and value may not.
    static const std::regex field("^([^,]+),([^,]+),([^,]*),160801,(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)$");
    std::istringstream printed(run.out);
    std::set<std::string> times;
    // Walks the table and the report side by side, so a missing, extra or reordered row is found
    // at its place.
    for (std::string printedLine; std::getline(printed, printedLine);) {
        ASSERT_TRUE(std::getline(csv, line)) << "no report line for: " << printedLine;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, field)) << line;
        // The two spaces behind the name make sure the whole name matches, not just the beginning
        // of a longer one.
        EXPECT_EQ(printedLine.rfind(m[1].str() + "  ", 0), 0u) << printedLine << " / " << line;
        EXPECT_EQ(rows.at(m[1]).value, m[2]);
        EXPECT_EQ(rows.at(m[1]).unit, m[3]);
        times.insert(m[4]);
    }
    // Nothing may follow the last printed row in the report.
    EXPECT_FALSE(std::getline(csv, line)) << line;
    // All rows must carry the same time, so it has to be taken once for the report and not once
    // per row.
    EXPECT_EQ(times.size(), 1u);
}

// A floor rising 0.02 mm per mm of travel (Y) with every 50th point a 3 mm spike. By default the spikes
// are left out and counted and the floor's own plane remains; --least-squares takes them in. Either
// way the normal is given in the file's axes: Y the travel, Z the height.
TEST(CliMeasure, SpikesAreLeftOutUnlessLeastSquaresIsAskedAndTheNormalIsInTheFilesAxes)
{
    TempDir dir;
    std::string text;
    char line[96];
    int spikes = 0;
    for (int i = 0; i <= 80; ++i)
        for (int j = 0; j <= 80; ++j) {
            const double x = 0.5 * i, y = 0.5 * j;
            // The grid has 81 x 81 = 6561 points numbered from 0; every number divisible by 50 is
            // a spike, which makes 132 of them.
            const bool spike = (i * 81 + j) % 50 == 0;
            spikes += spike ? 1 : 0;
            text.append(line, std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", x, y, 0.02 * y + (spike ? 3 : 0)));
        }
    WriteAll(dir.File("spikes.txt"), text);

    const CliRun robust = Cli({"measure", dir.File("spikes.txt"), "--plane-box", "0,0,40,40"});
    ASSERT_EQ(robust.code, 0) << robust.err;
    const auto rows = PrintedRows(robust.out);
    // 6561 - 132 = 6429 points remain on the floor. As used points and outliers are both checked,
    // no point may be lost or counted twice.
    EXPECT_EQ(rows.at("Plane points").value, std::to_string(81 * 81 - spikes));
    EXPECT_EQ(rows.at("Plane outliers").value, std::to_string(spikes));
    EXPECT_EQ(rows.at("Plane RMS residual").value, "0.0000");
    EXPECT_EQ(rows.at("Plane tilt").value, "1.1458"); // atan(0.02)
    EXPECT_EQ(rows.at("Plane normal x").value, "0.000000");
    // For a slope of 0.02 the unit normal is (0, -0.02, 1) divided by the square root of 1.0004,
    // that is -0.019996 and 0.999800. Swapped axes would put the slope into X.
    EXPECT_EQ(rows.at("Plane normal y").value, "-0.019996");
    EXPECT_EQ(rows.at("Plane normal z").value, "0.999800");

    const CliRun plain = Cli({"measure", dir.File("spikes.txt"), "--plane-box", "0,0,40,40", "--least-squares"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const auto plainRows = PrintedRows(plain.out);
    EXPECT_EQ(plainRows.at("Plane points").value, std::to_string(81 * 81));
    // With plain least squares nothing is sorted out, so the row must be absent instead of showing
    // 0.
    EXPECT_EQ(plainRows.count("Plane outliers"), 0u);
    const double share = static_cast<double>(spikes) / (81 * 81);
    // With a share p of the points raised by 3 mm, the spread around the mean is 3 x sqrt(p(1 -
    // p)). Here p is 132 / 6561, about 0.0201, which gives about 0.42 mm.
    EXPECT_NEAR(PrintedNumber(plainRows, "Plane RMS residual"), 3 * std::sqrt(share * (1 - share)), 0.01);
    // The tolerance is wide because the spikes are not spread quite evenly and may tilt the fitted
    // plane a little.
    EXPECT_NEAR(PrintedNumber(plainRows, "Plane normal y"), -0.02, 0.002);
}

// Half a pipe of radius 25 mm lying along the travel on a floor strip; the section across it with
// the default cursors (10 % and 90 % of the line) finds the radius, and its points go to a file.
TEST(CliMeasure, SectionAcrossAPipeGivesTheRadiusAndItsPoints)
{
    TempDir dir;
    const double cx = 100, cz = 10, radius = 25;
    // The strip ends at X 40 and the pipe begins at X 75, so the plane box sees floor only. That
    // plane lies at height 0, and the section's heights therefore equal the file's Z.
    std::string text = FloorText(40, 1, false);
    char line[96];
    // 201 rows at 0.5 mm along the travel, each a half circle of 315 points about 0.25 mm apart.
    // The section at Y 50.25 runs midway between two rows.
    for (int k = 0; k <= 200; ++k)
        for (int i = 0; i <= 314; ++i) {
            const double a = M_PI * i / 314;
            text.append(line, std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", cx + radius * std::cos(a), 0.5 * k,
                                            cz + radius * std::sin(a)));
        }
    WriteAll(dir.File("pipe.txt"), text);
    const CliRun run = Cli({"measure", dir.File("pipe.txt"), "--plane-box", "0,0,40,40", "--section",
                            "72,50.25,128,50.25", "--section-out", dir.File("section.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = PrintedRows(run.out);
    EXPECT_NEAR(PrintedNumber(rows, "Radius between cursors"), radius, 0.005 * radius);
    // The section is 56 mm long, so the default cursors stand at 5.6 and 50.4 mm, a width of 44.8
    // mm. That is X 77.6 and 122.4, both 22.4 mm from the pipe's axis, and so at the same height.
    EXPECT_NEAR(PrintedNumber(rows, "Cursor width"), 0.8 * 56, 1e-3);
    EXPECT_NEAR(PrintedNumber(rows, "Cursor height difference"), 0, 0.05) << "the cursors lie symmetric";
    // Without --volume-box there must be no volume rows at all.
    EXPECT_EQ(rows.count("Volume above plane"), 0u);

    std::istringstream csv(ReadAll(dir.File("section.csv")));
    std::string header;
    ASSERT_TRUE(std::getline(csv, header));
    EXPECT_EQ(header, "along_mm,height_mm");
    double previous = 0;
    long long points = 0;
    for (std::string point; std::getline(csv, point); ++points) {
        const double along = std::stod(point), height = std::stod(point.substr(point.find(',') + 1));
        EXPECT_GE(along, previous);
        // Along the section the pipe's axis lies at 100 - 72 = 28 mm, so each exported point must
        // be 25 mm away from (28, 10).
        EXPECT_NEAR(std::hypot(along - 28, height - cz), radius, 1e-3) << point;
        previous = along;
    }
    // The pipe's far edge is at X 125, which is 53 mm along the section.
    EXPECT_GE(previous, 53) << "the points reach across the pipe";
    // The file must hold exactly the points the table says were used for the section.
    EXPECT_EQ(std::to_string(points), rows.at("Section points").value);
}

// A box 10 mm high on a floor tilted by 20 degrees about the travel: the section across it is measured
// in the fitted plane, so the box reads 10 mm, the line its length in the plane (100 mm, 94 mm on the
// floor) and a cursor may sit beyond the floor length.
TEST(CliMeasure, SectionOnATiltedPartIsMeasuredAboveItsPlane)
{
    TempDir dir;
    const double tilt = 20 * M_PI / 180;
    std::string text;
    char line[96];
    for (int j = 0; j <= 240; ++j)
        for (int i = 0; i <= 240; ++i) {
            // s and t run along the tilted floor, h is the height above it. At 0.5 mm steps the
            // box covers 80 columns, s 50 to 89.5; the line below turns (s, h) by the tilt into
            // the file's X and Z.
            const double s = 0.5 * i, t = 0.5 * j, h = s >= 50 && s < 90 && t >= 40 && t < 80 ? 10 : 0;
            text.append(line,
                        std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", s * std::cos(tilt) - h * std::sin(tilt), t,
                                      s * std::sin(tilt) + h * std::cos(tilt)));
        }
    WriteAll(dir.File("tilted.txt"), text);
    // The command takes the section's ends in the file's X, so the distances 10.25 and 110.25
    // along the slope are multiplied by cos 20. They lie about 94 mm apart in X but 100 mm apart
    // in the plane.
    char sectionLine[96];
    std::snprintf(sectionLine, sizeof sectionLine, "%.6f,60.25,%.6f,60.25", 10.25 * std::cos(tilt),
                  110.25 * std::cos(tilt));
    // The plane box ends at X 35, about 37 mm up the slope and short of the box at 50. The cursors
    // at 60 and 99 mm stand at s 70.25 on the box and 109.25 on the floor; 99 would be refused if
    // the line were measured in X.
    const CliRun run = Cli({"measure", dir.File("tilted.txt"), "--plane-box", "1,1,35,119", "--section", sectionLine,
                            "--cursors", "60,99", "--section-out", dir.File("section.csv")});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = PrintedRows(run.out);
    EXPECT_NEAR(PrintedNumber(rows, "Plane tilt"), 20, 1e-3);
    EXPECT_EQ(rows.at("Section heights").value, "above the reference plane");
    EXPECT_NEAR(PrintedNumber(rows, "Section length"), 100, 1e-3);
    EXPECT_NEAR(PrintedNumber(rows, "Cursor width"), 39, 1e-3);
    EXPECT_NEAR(PrintedNumber(rows, "Cursor height difference"), -10, 0.005) << "the box's top, then the floor";
    EXPECT_EQ(rows.at("Radius between cursors").value.rfind("not a circle: residual ", 0), 0u)
        << rows.at("Radius between cursors").value;
    EXPECT_EQ(rows.at("Circle residual limit").value, "0.0500");

    std::istringstream csv(ReadAll(dir.File("section.csv")));
    std::string point;
    ASSERT_TRUE(std::getline(csv, point));
    EXPECT_EQ(point, "along_mm,height_mm");
    long long onTop = 0, points = 0;
    for (; std::getline(csv, point); ++points) {
        const double height = std::stod(point.substr(point.find(',') + 1));
        // Each point must lie on the floor or on the box's top. Heights taken straight from the
        // file's Z would climb along the slope and fail.
        EXPECT_TRUE(std::fabs(height) <= 0.005 || std::fabs(height - 10) <= 0.005) << point;
        // Adds 1 for a point on the top and 0 for one on the floor.
        onTop += height > 5;
    }
    EXPECT_EQ(points, 2 * 200) << "two rows of the band, columns 10.5 .. 110";
    EXPECT_EQ(onTop, 2 * 80) << "the box's top columns 50 .. 89.5";
}

// A text and a binary PLY are measured as they stream in, other kinds through the store: every kind
// of the same cloud gives the same rows.
TEST(CliMeasure, EveryFileKindOfOneCloudGivesTheSameRows)
{
    TempDir dir;
    WriteAll(dir.File("box.txt"), FloorText(200, 1, true));
    const std::vector<std::string> box = {"--plane-box",   "2,3,55,190", "--volume-box",
                                          "62,52,138,148", "--section",  "20,100.25,180,100.25"};
    // Runs measure with the same boxes and section for each file, so the outputs can differ only
    // through the way the file was read. The more argument carries --delimited for the file that
    // needs it.
    const auto measure = [&](const std::string &file, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"measure", dir.File(file)};
        args.insert(args.end(), box.begin(), box.end());
        args.insert(args.end(), more.begin(), more.end());
        return Cli(args);
    };
    const CliRun text = measure("box.txt");
    ASSERT_EQ(text.code, 0) << text.err;
    for (const auto &[file, convertOptions] : {std::pair<std::string, std::vector<std::string>>{"box.ply", {}},
                                               {"ascii.ply", {"--ply-ascii"}},
                                               {"box.pcd", {}}}) {
        std::vector<std::string> convert{"convert", dir.File("box.txt"), dir.File(file)};
        convert.insert(convert.end(), convertOptions.begin(), convertOptions.end());
        ASSERT_EQ(Cli(convert).code, 0) << file;
        const CliRun other = measure(file);
        ASSERT_EQ(other.code, 0) << file << ": " << other.err;
        // The printed tables are compared as text, so a difference in the last printed digit
        // between the two ways of reading counts as a failure.
        EXPECT_EQ(other.out, text.out) << file;
    }
    std::string commas = FloorText(200, 1, true);
    // FloorText separates its values by single spaces, so replacing each of them gives a clean
    // comma-separated file.
    std::replace(commas.begin(), commas.end(), ' ', ',');
    WriteAll(dir.File("box.csv"), commas);
    const CliRun delimited = measure("box.csv", {"--delimited"});
    ASSERT_EQ(delimited.code, 0) << delimited.err;
    EXPECT_EQ(delimited.out, text.out);
}

// ---- errors ----

// Two profiles 0.02 mm apart in the travel (Y 5 and 5.02) over a floor at height 1 with a box 20 mm high
// at X 40..50: every point in a wall seen from above.
std::string TwoProfilesOverABox()
{
    // 31 points per profile, X 0 to 60 in steps of 2, six of them on the box. The area is 60 mm
    // long but only 0.02 mm wide, the very figures the PlaneBoxOnAScanLine case expects in its
    // message.
    std::string text;
    char line[96];
    for (const double y : {5.0, 5.02})
        for (int i = 0; i <= 30; ++i) {
            const double x = 2.0 * i;
            const double z = 1 + 0.1 * std::sin(x) + (x >= 40 && x <= 50 ? 20 : 0);
            text.append(line, std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n", x, y, z));
        }
    return text;
}

// One call that must fail. Calls that need a file name it as args[1] with a leading "@", as the
// test strips that first character to find the path for the content.
struct BadCall {
    const char *name;
    std::vector<std::string> args;
    std::string file;    // content written to the first file argument "IN" (when not empty)
    const char *message; // part of the error line
    // 2 for a mistake in the command line, 1 for a command that failed on its files or its
    // connection.
    int code;
};
class CliErrors : public ::testing::TestWithParam<BadCall>
{
};

TEST_P(CliErrors, OneErrorLineAndANonZeroExit)
{
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string &a : GetParam().args)
        args.push_back(a.rfind("@", 0) == 0 ? dir.File(a.substr(1)) : a);
    // Runs after the arguments were translated but writes by the original name, so the content
    // lands at the path the command was given. Cases without content leave the file missing, which
    // some of them rely on.
    if (!GetParam().file.empty())
        WriteAll(dir.File(GetParam().args[1].substr(1)), GetParam().file);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.code, GetParam().code);
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // Errors go to standard error alone; a script reading the standard output must not receive
    // half a result.
    EXPECT_TRUE(run.out.empty());
}

// Promises 3 vertices of three 4-byte floats, 36 bytes. The TruncatedPly case adds only 30.
const std::string PlyHead = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                            "property float y\nproperty float z\nend_header\n";

const std::string PlyAsciiHead = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                 "property float y\nproperty float z\nend_header\n";

// Names without "@" are files the test does not create, so those cases also show that the mistake
// is reported before a missing input is. Some figures follow from the input: the section from 0,0
// to 30,40 is 50 mm long, so a cursor at 50.5 lies beyond it; a cell of 0.004 on a 20 mm box would
// make 5000 x 5000 cells; "0,0,1,5,2" with a decimal comma reads as five numbers.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliErrors,
    ::testing::Values(
        BadCall{"NoCommand", {}, "", "no command given", 2},
        BadCall{"UnknownCommand", {"scan"}, "", "unknown command \"scan\"", 2},
        BadCall{"UnknownOption", {"record", "--colour"}, "", "record: unknown option \"--colour\"", 2},
        BadCall{
            "MissingSource", {"record", "--address", "a", "--port", "1", "--out", "x.txt"}, "", "needs --source", 2},
        BadCall{"MissingValue", {"record", "--source"}, "", "option --source needs a value", 2},
        BadCall{"BadPort", {"record", "--port", "70000"}, "", "--port needs a port from 1 to 65535", 2},
        BadCall{"BadStepping", {"record", "--stepping", "sideways"}, "", "encoder, rotary or time", 2},
        BadCall{"BadNumber", {"record", "--step-mm", "1,5"}, "", "--step-mm needs a number", 2},
        BadCall{"ZeroProfiles", {"record", "--profiles", "0"}, "", "--profiles needs a whole number", 2},
        BadCall{"TwoLimits", {"record", "--profiles", "5", "--seconds", "1"}, "", "only one of", 2},
        BadCall{
            "LimitFor3D",
            {"record", "--source", "sensor3d", "--address", "a", "--port", "1", "--out", "x.txt", "--profiles", "1"},
            "",
            "do not apply to the 3D sensor",
            2},
        BadCall{"RecordNoOutput",
                {"record", "--source", "profile", "--address", "a", "--port", "1"},
                "",
                "record needs --out FILE or --raw FILE",
                2},
        BadCall{"UnwritableRaw",
                {"record", "--source", "stream", "--address", "127.0.0.1", "--port", "9", "--raw",
                 "/nonexistent-folder/run.ldzrec"},
                "",
                "/nonexistent-folder/run.ldzrec: ",
                1},
        BadCall{"ReplayNoRecording", {"replay", "--out", "x.ply"}, "", "replay needs the recording to read", 2},
        BadCall{"ReplayNoOut", {"replay", "run.ldzrec"}, "", "replay needs --out FILE", 2},
        BadCall{"ReplayUnknownOption",
                {"replay", "run.ldzrec", "--out", "x.ply", "--seconds", "1"},
                "",
                "replay: unknown option \"--seconds\"",
                2},
        BadCall{"ReplayTwoRecordings", {"replay", "a.ldzrec", "b.ldzrec"}, "", "replay takes one recording", 2},
        BadCall{"ReplayMissingRecording", {"replay", "@missing.ldzrec", "--out", "@x.ply"}, "", "cannot open", 1},
        BadCall{"ReplayNotARecording",
                {"replay", "@cloud.ldzrec", "--out", "@x.ply"},
                "1 2 3\n",
                "cloud.ldzrec: not a recording",
                1},
        BadCall{"ReplayIntoStl", {"replay", "run.ldzrec", "--out", "x.stl"}, "", "can be read, not written", 1},
        BadCall{"ConvertOneFile", {"convert", "a.txt"}, "", "convert needs two files", 2},
        BadCall{"InfoTwoFiles", {"info", "a.txt", "b.txt"}, "", "info needs one file", 2},
        BadCall{"MissingInput", {"info", "@missing.ply"}, "", "cannot open the file", 1},
        BadCall{"UnknownKind", {"info", "@cloud.xyz"}, "1 2 3\n", "unknown file kind", 1},
        BadCall{"FiveFields", {"info", "@five.txt"}, "1 2 3 4 5\n", "", 1},
        BadCall{
            "AsciiPly", {"info", "@ascii.ply"}, PlyAsciiHead + "1 2 3\n4 5 x\n", "\"x\" is not a number (line 9)", 1},
        BadCall{"BrokenPcd",
                {"info", "@c.pcd"},
                "VERSION 0.7\nFIELDS x y z\nSIZE 4 4\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nPOINTS 1\nDATA ascii\n1 2 3\n",
                "FIELDS lists 3 names but SIZE has 2 (line 3)",
                1},
        BadCall{"CsvLine", {"info", "@c.csv"}, "x,y,z\n1,2,3\n1,2\n", "holds 2 values", 1},
        BadCall{"CsvOutput", {"convert", "@in.txt", "@out.csv"}, "1 2 3\n", "can be read, not written", 1},
        BadCall{"TruncatedPly", {"info", "@short.ply"}, PlyHead + std::string(30, '\0'), "shorter than its 3", 1},
        BadCall{"BrokenStl", {"convert", "@bad.stl", "@out.ply"}, std::string(84, '\0'), "", 1},
        BadCall{"StlOutput", {"convert", "@in.txt", "@out.stl"}, "1 2 3\n", "can be read, not written", 1},
        BadCall{"UnwritableOutput",
                {"convert", "@in.txt", "/nonexistent-folder/out.ply"},
                "1 2 3\n",
                "/nonexistent-folder/out.ply: cannot write the file",
                1},
        BadCall{"MeasureNoFile", {"measure", "--plane-box", "0,0,1,1"}, "", "measure needs one file: IN", 2},
        BadCall{"MeasureNoPlane", {"measure", "c.txt"}, "", "measure needs --plane-box", 2},
        BadCall{"MeasureUnknownOption", {"measure", "c.txt", "--box", "1"}, "", "measure: unknown option \"--box\"", 2},
        BadCall{"MeasureMissingValue", {"measure", "c.txt", "--plane-box"}, "", "option --plane-box needs a value", 2},
        BadCall{"ThreeNumbers",
                {"measure", "c.txt", "--plane-box", "0,0,1"},
                "",
                "--plane-box needs four numbers X0,Y0,X1,Y1, not \"0,0,1\"",
                2},
        BadCall{"FiveNumbers", {"measure", "c.txt", "--plane-box", "0,0,1,1,1"}, "", "needs four numbers", 2},
        BadCall{"EmptyNumber", {"measure", "c.txt", "--volume-box", "0,,1,1"}, "", "--volume-box needs four", 2},
        BadCall{"TrailingComma", {"measure", "c.txt", "--section", "0,0,1,1,"}, "", "--section needs four", 2},
        BadCall{"NotFinite", {"measure", "c.txt", "--plane-box", "0,0,inf,1"}, "", "needs four numbers", 2},
        BadCall{"Semicolons", {"measure", "c.txt", "--plane-box", "0;0;1;1"}, "", "needs four numbers", 2},
        BadCall{"DecimalComma", {"measure", "c.txt", "--plane-box", "0,0,1,5,2"}, "", "needs four numbers", 2},
        BadCall{"OneCursor",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,9,0", "--cursors", "3"},
                "",
                "--cursors needs two numbers A,B",
                2},
        BadCall{"ZeroCell",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--volume-box", "0,0,1,1", "--cell", "0"},
                "",
                "--cell needs a cell size",
                2},
        BadCall{"CellWithoutVolume",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--cell", "2"},
                "",
                "--cell applies to --volume-box only",
                2},
        BadCall{"CursorsWithoutSection",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--cursors", "1,2"},
                "",
                "apply to --section only",
                2},
        BadCall{"NegativeBand",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,9,0", "--band", "-1"},
                "",
                "--band needs a width",
                2},
        BadCall{"SectionWithoutLength",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "5,5,5,5"},
                "",
                "--section needs two different points",
                2},
        BadCall{"CursorBeyondTheLine",
                {"measure", "@floor.txt", "--plane-box", "0,0,20,20", "--section", "0,0,30,40", "--cursors", "10,50.5"},
                FloorText(60, 1, false),
                "--cursors must lie on the section line, from 0 to 50.0000 mm",
                2},
        BadCall{"NegativeCursor",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,30,40", "--cursors", "-0.5,20"},
                "",
                "--cursors must lie on the section line, from 0 to its length",
                2},
        BadCall{"ZeroCircleLimit",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,30,40", "--circle-limit", "0"},
                "",
                "--circle-limit needs a residual in mm above 0",
                2},
        BadCall{"CircleLimitWithoutSection",
                {"measure", "c.txt", "--plane-box", "0,0,1,1", "--circle-limit", "0.1"},
                "",
                "apply to --section only",
                2},
        BadCall{"MeasureMissingInput", {"measure", "@missing.txt", "--plane-box", "0,0,1,1"}, "", "cannot open", 1},
        BadCall{"EmptyPlaneBox",
                {"measure", "@floor.txt", "--plane-box", "30,30,40,40"},
                FloorText(20, 1, false),
                "reference plane in --plane-box 30,30,40,40: the area holds fewer than 3 points",
                1},
        BadCall{"PlaneBoxOnAScanLine",
                {"measure", "@profile.txt", "--plane-box", "0,0,60,60"},
                TwoProfilesOverABox(),
                "lie nearly on a line: 0.02 mm across, 60 mm along; the plane's tilt across them is not determined",
                1},
        BadCall{"PlaneBoxOnALine",
                {"measure", "@line.txt", "--plane-box", "0,0,10,10"},
                "0 0 0\n1 1 0.5\n2 2 1\n3 3 1.5\n",
                "the points of the area lie on a line",
                1},
        BadCall{"TooManyCells",
                {"measure", "@floor.txt", "--plane-box", "0,0,20,20", "--volume-box", "0,0,20,20", "--cell", "0.004"},
                FloorText(20, 1, false),
                "volume in --volume-box 0,0,20,20: the cell size is too small",
                1},
        BadCall{"CellsFinerThanThePoints",
                {"measure", "@floor.txt", "--plane-box", "0,0,20,20", "--volume-box", "0,0,20,20", "--cell", "0.5"},
                FloorText(20, 1, false),
                "volume in --volume-box 0,0,20,20: cell smaller than the point spacing: 0.5 mm cells, points about 1 "
                "mm apart",
                1},
        BadCall{"EmptyVolumeBox",
                {"measure", "@floor.txt", "--plane-box", "0,0,20,20", "--volume-box", "50,50,60,60"},
                FloorText(20, 1, false),
                "the area holds no points",
                1},
        BadCall{"UnwritableResults",
                {"measure", "@floor.txt", "--plane-box", "0,0,20,20", "--out", "/nonexistent-folder/r.csv"},
                FloorText(20, 1, false),
                "/nonexistent-folder/r.csv: cannot write the file",
                1}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// ---- files that are no regular files ----

struct NonRegularInput {
    // Suffix of the test's name, joined with the kind's name.
    const char *name;
    std::vector<std::string> args; // "@NAME" is a file in the test's folder; the first is made a non-regular file
};
// One kind of path that is no regular file, with the words the error line must use for it.
struct NonRegularCase {
    const char *name;
    test_files::NonRegularKind kind;
    const char *reason;
};
class CliNonRegularInputs : public ::testing::TestWithParam<std::tuple<NonRegularInput, NonRegularCase>>
{
};

// A named pipe would hold the command in its open for good, deaf to SIGTERM and SIGINT; a device's reads
// never end. Each is refused at once with the reason, and nothing is written.
TEST_P(CliNonRegularInputs, AreRefusedAtOnceWithTheReason)
{
    const auto &[input, kind] = GetParam();
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string &a : input.args)
        args.push_back(a.rfind("@", 0) == 0 ? dir.File(a.substr(1)) : a);
    // The input is the second argument in every case of the table; a new case must keep it there,
    // since this is the path that is made non-regular.
    const std::string notRegularPath = args[1];
    test_files::MakeNonRegularFile(kind.kind, notRegularPath);
    // The third argument ends the wait after 20 s, so a command stuck on the path fails this test
    // instead of hanging the whole run.
    const CliRun run = Cli(args, {}, 20);
    EXPECT_EQ(run.code, 1) << "-1: still running after 20 s";
    EXPECT_TRUE(run.OneErrorLine()) << run.err;
    EXPECT_NE(run.err.find(kind.reason), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    // Matters for the replay and convert cases, which name out.ply as their output.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.ply")));
}

// Every input is combined with every kind, 8 x 3 = 24 tests. The inputs cover the different ways a
// file is opened: by info, by replay, as a stream, as a whole and by measure.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliNonRegularInputs,
    ::testing::Combine(
        ::testing::Values(NonRegularInput{"InfoPly", {"info", "@cloud.ply"}},
                          NonRegularInput{"InfoText", {"info", "@cloud.txt"}},
                          NonRegularInput{"InfoRecording", {"info", "@run.ldzrec"}},
                          NonRegularInput{"Replay", {"replay", "@run.ldzrec", "--out", "@out.ply"}},
                          NonRegularInput{"ConvertStreamed", {"convert", "@cloud.txt", "@out.ply"}},
                          NonRegularInput{"ConvertWhole", {"convert", "@cloud.pcd", "@out.ply"}},
                          NonRegularInput{"MeasureText", {"measure", "@cloud.txt", "--plane-box", "0,0,1,1"}},
                          NonRegularInput{"MeasurePly", {"measure", "@cloud.ply", "--plane-box", "0,0,1,1"}}),
        ::testing::Values(
            NonRegularCase{"Fifo", test_files::NonRegularKind::Fifo, "a named pipe (FIFO), not a regular file"},
            NonRegularCase{"Folder", test_files::NonRegularKind::Folder, "a folder, not a regular file"},
            NonRegularCase{"Device", test_files::NonRegularKind::Device, "a device, not a regular file"})),
    [](const auto &paramInfo) {
        // Gives names such as "InfoPlyFifo"; both parts are needed to keep the combinations
        // unique.
        return std::string(std::get<0>(paramInfo.param).name) + std::get<1>(paramInfo.param).name;
    });

// Asking for help is no error: the text goes to standard output with code 0 and nothing on
// standard error. "--help", "-h" and "help COMMAND" must all lead there.
TEST(CliHelp, EachCommandDescribesItself)
{
    for (const auto &[args, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--help"}, "usage: lumetra-cli COMMAND"},
             {{"record", "--help"}, "usage: lumetra-cli record --source"},
             {{"convert", "-h"}, "usage: lumetra-cli convert IN OUT"},
             {{"help", "info"}, "usage: lumetra-cli info FILE"},
             {{"measure", "--help"}, "usage: lumetra-cli measure IN --plane-box"}}) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.code, 0);
        // Only the beginning is fixed, so options can be added to the help without touching this
        // test.
        EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;
        EXPECT_TRUE(run.err.empty());
    }
}

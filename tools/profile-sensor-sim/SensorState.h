#pragma once
#include "SimOptions.h"
#include "TriangulationModel.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace profilesim
{

// What the sensor is set to; copied whole for each profile.
struct SensorSettings {
    int exposureTime = 100; // us
    int exposureTime2 = 0;
    int lineTime = 2000; // us
    int roiOffset = 0;   // first matrix row of the Z window
    int roiHeight = 0;   // rows of the Z window
    int signalSelection = 0;
    int signalEnable = 1; // register 0x95: 1 signal 1, 3 signals 1 and 2
    bool laserOn = true;
    bool hdr = false;

    double RequestedRate() const { return 1e6 / lineTime; }
    double Rate() const { return RequestedRate() < MaxRate ? RequestedRate() : MaxRate; }
    // The sensor meets the requested rate when it is within its maximum and the exposure fits the line.
    bool RateMet() const { return RequestedRate() <= MaxRate && exposureTime <= lineTime; }
    // "ScannerState": bit 0 laser on, bit 1 measuring, bit 5 the requested rate is NOT met (the program
    // shows a set bit 5 as the bad measuring-rate picture).
    int ScannerState() const { return (laserOn ? 1 : 0) | 2 | (RateMet() ? 0 : 32); }
};

// The sensor's settings, encoder and command handling, shared by all connections.
// Owner: every connection thread calls it; all members are guarded by one lock.
class SensorState
{
public:
    SensorState(const SimOptions &simOptions, const TriangulationModel &sensorModel);
    ~SensorState();

    // A text command or register packet; recorded when recording is on.
    void HandleWrite(const char *bytes, std::size_t length);
    // Answer to a property read: result code (1 state variable, 0 parameter, -1 unknown) and value text.
    int ReadProperty(std::string_view name, std::string &value);
    const std::string &InfoText() const { return infoText; }
    const std::vector<char> &LinDatAnswer() const { return linDatAnswer; }

    SensorSettings Snapshot();
    // Advances the encoder by one profile; returns the raw 32-bit count and the travel in counts.
    std::uint32_t NextEncoder(std::int64_t &travelCounts);

    bool Open(std::string &error); // opens the record file and reads the info file

private:
    void HandleText(std::string_view command);
    void HandleRegister(int reg, int data, bool laserPacket);
    void Record(const char *bytes, std::size_t length);
    SensorSettings Defaults() const;
    void ApplyDueReset();

    const SimOptions &options;
    const TriangulationModel &model;
    std::mutex lock;
    SensorSettings settings;
    std::uint8_t registers[256] = {};
    std::int64_t encoderPosition = 0;
    std::int64_t profileIndex = 0;
    bool resetPending = false;
    std::chrono::steady_clock::time_point resetAt;
    std::FILE *record = nullptr;
    std::string infoText;
    std::vector<char> linDatAnswer;
};

} // namespace profilesim

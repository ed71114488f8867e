#pragma once
#include <cstdint>
#include <string>

namespace profilesim
{

enum class EncoderPattern { Forward, Backward, BackAndForth, Wrap };
enum class SceneKind { Conveyor, Flat };
enum class LinDatFault { None, NoTables, Descending, Truncated };

struct SimOptions {
    std::string address = "127.0.0.1";
    int port = 32001;
    double rate = 500.0; // profiles per second at start; the line time command changes it
    int points = 0;      // entries per profile; 0 = one per matrix column
    int columns = 2048;
    SceneKind scene = SceneKind::Conveyor;
    int encoderSpeed = 10; // counts per profile
    EncoderPattern encoderPattern = EncoderPattern::Forward;
    double noise = 0.02;    // mm, standard deviation
    double dropouts = 0.01; // fraction of points without signal
    std::uint32_t seed = 1;
    // Faults, per connection; 0 = off.
    long dropAfter = 0;  // close the connection after this many profiles
    long stallAfter = 0; // after this many profiles go silent for stallMs
    int stallMs = 0;
    int refuseMs = 0;       // refuse connections for this long after start
    long badFrameEvery = 0; // every Nth profile frame goes out malformed
    long garbageAfter = 0;  // after this many profiles send one header that is not a frame
    // After every skipEvery profiles sent, skipRun profiles are made (encoder and profile number move
    // on) but never sent, until skipTotal were skipped on the connection (0: no bound).
    long skipEvery = 0;
    long skipRun = 1;
    long skipTotal = 0;
    std::string recordFile; // log of every command and packet received, one hex line each
    std::string infoFile;   // information text to serve instead of the built-in one
    LinDatFault linDatFault = LinDatFault::None;
    bool pixels = true; // profiles carry each point's matrix column and row

    int EffectivePoints() const { return points > 0 ? points : columns; }
};

constexpr double MaxRate = 4000.0;

// Parses the command line; on failure returns false with a message in error.
bool ParseOptions(int argc, char **argv, SimOptions &options, std::string &error);
std::string UsageText();

} // namespace profilesim

#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cli
{

enum class CommandKind { None, Help, Record, Convert, Info, Measure, Replay };
enum class Source { Profile, Stream, Sensor3D };
enum class Stepping { Encoder, Rotary, Time };
enum class Limit { None, Profiles, Seconds, Points };

// One parsed command line of lumetra-cli.
struct Arguments {
    CommandKind Command = CommandKind::None;
    CommandKind HelpFor = CommandKind::None; // with Command == Help: the command asked about (None: general)

    // record
    Source From = Source::Profile;
    std::string Address;
    unsigned Port = 0;
    std::string Out;
    bool Intensity = false;
    bool SensorCoordinates = false;
    Stepping Step = Stepping::Encoder;
    bool SteppingGiven = false;
    bool StepMmGiven = false;
    double StepMm = 1.0;
    bool EncoderFactorGiven = false;
    double EncoderFactor = 1.0;
    Limit LimitKind = Limit::None;
    std::int64_t LimitCount = 0; // profiles or points
    double LimitSeconds = 0.0;
    double TimeoutSeconds = 5.0;
    std::string SettingsFile;
    // record: also write every profile or scan as it arrived to this raw recording
    std::string Raw;

    // replay (IN: the recording; Out, the stepping options and the limits as for record). Options not
    // given take the values the recording noted. 3D scans as surfaces: -1 as recorded, 0 no, 1 yes.
    int Surface = -1;

    // convert and info
    std::string In;
    bool Delimited = false; // read IN as delimited text (x,y,z[,i]) whatever its extension
    // convert: intensity column of a text output (-1 as the input has it, 0 no, 1 yes)
    int TextIntensity = -1;

    // record and convert: a PLY output in ascii instead of binary little-endian
    bool PlyAscii = false;

    // measure (IN, Delimited; Out: the results file). Floor coordinates are the file's X and Y (the
    // travel); heights are its Z. Boxes and lines are X0, Y0, X1, Y1 in mm.
    std::array<double, 4> PlaneBox{};
    bool LeastSquares = false; // the plane of every point in the box, outliers too
    bool VolumeBoxGiven = false;
    std::array<double, 4> VolumeBox{};
    double CellMm = 1.0;
    bool SectionGiven = false;
    std::array<double, 4> SectionLine{};
    double BandMm = 1.0;
    bool CursorsGiven = false;
    std::array<double, 2> Cursors{}; // distances along the section line in the reference plane, mm
    double CircleLimitMm = 0.05; // residual of the circle between the cursors for a radius (the window's default too)
    std::string SectionOut;
};

struct ParseResult {
    bool Ok = false;
    std::string Error; // one line, without the program name
    Arguments Args;
};

// Parses argv (argv[0] is the program name). Never throws; every value is checked.
ParseResult ParseArguments(const std::vector<std::string> &argv);

// Help texts.
std::string GeneralHelp();
std::string CommandHelp(CommandKind command);

} // namespace cli

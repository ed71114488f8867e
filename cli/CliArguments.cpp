#include "cli/CliArguments.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace cli
{

namespace
{

constexpr std::int64_t MaxPoints = 72000000;
constexpr double MaxSeconds = 1.0e6;

bool ParseCount(const std::string &text, std::int64_t max, std::int64_t &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.empty() && value >= 1 && value <= max;
}

bool ParseNumber(const std::string &text, double &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return ec == std::errc() && p == end && !text.empty() && std::isfinite(value);
}

bool IsHelp(const std::string &a)
{
    return a == "--help" || a == "-h" || a == "help";
}

struct Parser {
    const std::vector<std::string> &argv;
    std::size_t i;
    ParseResult result;

    bool fail(std::string text)
    {
        result.Ok = false;
        result.Error = std::move(text);
        return false;
    }
    // The value after option name; false (with the error set) when it is missing.
    bool value(const std::string &name, std::string &out)
    {
        if (i + 1 >= argv.size())
            return fail("option " + name + " needs a value");
        out = argv[++i];
        return true;
    }
    bool limit(Limit kind, const std::string &name)
    {
        Arguments &a = result.Args;
        if (a.LimitKind != Limit::None)
            return fail("give only one of --profiles, --seconds and --points");
        std::string text;
        if (!value(name, text))
            return false;
        a.LimitKind = kind;
        if (kind == Limit::Seconds) {
            if (!ParseNumber(text, a.LimitSeconds) || a.LimitSeconds <= 0.0 || a.LimitSeconds > MaxSeconds)
                return fail("--seconds needs a number of seconds above 0, not \"" + text + "\"");
            return true;
        }
        if (!ParseCount(text, MaxPoints, a.LimitCount))
            return fail(name + " needs a whole number from 1 to 72000000, not \"" + text + "\"");
        return true;
    }

    bool record()
    {
        Arguments &a = result.Args;
        bool sourceGiven = false, portGiven = false;
        for (++i; i < argv.size(); ++i) {
            const std::string &name = argv[i];
            std::string text;
            if (IsHelp(name)) {
                a.Command = CommandKind::Help;
                a.HelpFor = CommandKind::Record;
                return true;
            } else if (name == "--source") {
                if (!value(name, text))
                    return false;
                if (text == "profile")
                    a.From = Source::Profile;
                else if (text == "stream")
                    a.From = Source::Stream;
                else if (text == "sensor3d")
                    a.From = Source::Sensor3D;
                else
                    return fail("--source must be profile, stream or sensor3d, not \"" + text + "\"");
                sourceGiven = true;
            } else if (name == "--address") {
                if (!value(name, a.Address))
                    return false;
                if (a.Address.empty() || a.Address.size() > 255)
                    return fail("--address needs a host address");
            } else if (name == "--port") {
                std::int64_t port = 0;
                if (!value(name, text))
                    return false;
                if (!ParseCount(text, 65535, port))
                    return fail("--port needs a port from 1 to 65535, not \"" + text + "\"");
                a.Port = static_cast<unsigned>(port);
                portGiven = true;
            } else if (name == "--out") {
                if (!value(name, a.Out))
                    return false;
            } else if (name == "--intensity") {
                a.Intensity = true;
            } else if (name == "--sensor-coordinates") {
                a.SensorCoordinates = true;
            } else if (name == "--ply-ascii") {
                a.PlyAscii = true;
            } else if (name == "--stepping") {
                if (!value(name, text))
                    return false;
                if (text == "encoder")
                    a.Step = Stepping::Encoder;
                else if (text == "rotary")
                    a.Step = Stepping::Rotary;
                else if (text == "time")
                    a.Step = Stepping::Time;
                else
                    return fail("--stepping must be encoder, rotary or time, not \"" + text + "\"");
            } else if (name == "--step-mm") {
                if (!value(name, text))
                    return false;
                if (!ParseNumber(text, a.StepMm))
                    return fail("--step-mm needs a number, not \"" + text + "\"");
                a.StepMmGiven = true;
            } else if (name == "--encoder-factor") {
                if (!value(name, text))
                    return false;
                if (!ParseNumber(text, a.EncoderFactor))
                    return fail("--encoder-factor needs a number, not \"" + text + "\"");
                a.EncoderFactorGiven = true;
            } else if (name == "--profiles") {
                if (!limit(Limit::Profiles, name))
                    return false;
            } else if (name == "--seconds") {
                if (!limit(Limit::Seconds, name))
                    return false;
            } else if (name == "--points") {
                if (!limit(Limit::Points, name))
                    return false;
            } else if (name == "--timeout") {
                if (!value(name, text))
                    return false;
                if (!ParseNumber(text, a.TimeoutSeconds) || a.TimeoutSeconds <= 0.0 || a.TimeoutSeconds > 3600.0)
                    return fail("--timeout needs a number of seconds from above 0 to 3600, not \"" + text + "\"");
            } else if (name == "--settings") {
                if (!value(name, a.SettingsFile))
                    return false;
            } else {
                return fail("record: unknown option \"" + name + "\"");
            }
        }
        if (!sourceGiven)
            return fail("record needs --source profile|stream|sensor3d");
        if (a.Address.empty())
            return fail("record needs --address");
        if (!portGiven)
            return fail("record needs --port");
        if (a.Out.empty())
            return fail("record needs --out FILE");
        if (a.From == Source::Sensor3D && a.LimitKind != Limit::None)
            return fail("--profiles, --seconds and --points do not apply to the 3D sensor (one scan)");
        return true;
    }

    bool files(CommandKind kind, std::size_t wanted)
    {
        Arguments &a = result.Args;
        std::vector<std::string> names;
        for (++i; i < argv.size(); ++i) {
            const std::string &name = argv[i];
            if (IsHelp(name)) {
                a.Command = CommandKind::Help;
                a.HelpFor = kind;
                return true;
            } else if (kind == CommandKind::Convert && name == "--intensity") {
                a.TextIntensity = 1;
            } else if (kind == CommandKind::Convert && name == "--no-intensity") {
                a.TextIntensity = 0;
            } else if (kind == CommandKind::Convert && name == "--ply-ascii") {
                a.PlyAscii = true;
            } else if (name == "--delimited") {
                a.Delimited = true;
            } else if (name.size() > 1 && name[0] == '-' && name != "-") {
                return fail(std::string(kind == CommandKind::Convert ? "convert" : "info") + ": unknown option \"" +
                            name + "\"");
            } else {
                names.push_back(name);
            }
        }
        if (names.size() != wanted || names[0].empty() || (wanted == 2 && names[1].empty()))
            return fail(kind == CommandKind::Convert ? "convert needs two files: IN OUT" : "info needs one file");
        a.In = names[0];
        if (wanted == 2)
            a.Out = names[1];
        return true;
    }
};

} // namespace

ParseResult ParseArguments(const std::vector<std::string> &argv)
{
    Parser p{argv, 1, {}};
    Arguments &a = p.result.Args;
    if (argv.size() < 2)
        return p.fail("no command given (try --help)"), p.result;
    const std::string &command = argv[1];
    bool ok = false;
    if (IsHelp(command)) {
        a.Command = CommandKind::Help;
        ok = true;
        if (argv.size() > 2) {
            const std::string &topic = argv[2];
            if (topic == "record")
                a.HelpFor = CommandKind::Record;
            else if (topic == "convert")
                a.HelpFor = CommandKind::Convert;
            else if (topic == "info")
                a.HelpFor = CommandKind::Info;
        }
    } else if (command == "record") {
        a.Command = CommandKind::Record;
        ok = p.record();
    } else if (command == "convert") {
        a.Command = CommandKind::Convert;
        ok = p.files(CommandKind::Convert, 2);
    } else if (command == "info") {
        a.Command = CommandKind::Info;
        ok = p.files(CommandKind::Info, 1);
    } else {
        p.fail("unknown command \"" + command + "\" (try --help)");
    }
    p.result.Ok = ok;
    return p.result;
}

std::string GeneralHelp()
{
    return "usage: lumetra-cli COMMAND [options]\n"
           "\n"
           "Acquisition and point-cloud file work of Lumetra Duzu 3D without a window.\n"
           "\n"
           "commands:\n"
           "  record   connect to a sensor or point stream, acquire, write the cloud\n"
           "  convert  convert a point cloud between file formats\n"
           "  info     print point count, bounds and intensity range of a file\n"
           "\n"
           "File formats are picked by extension: .txt (X Y Z or X Y Z I text), .sur (surface),\n"
           ".stl (read only), .ply (reads ascii and binary, writes binary little-endian or, with\n"
           "--ply-ascii, ascii), .pcd (reads ascii, binary and binary_compressed, writes binary),\n"
           ".csv (read only: x,y,z[,i] separated by commas, semicolons or tabs; --delimited reads\n"
           "any input so).\n"
           "'lumetra-cli COMMAND --help' describes each command.\n";
}

std::string CommandHelp(CommandKind command)
{
    switch (command) {
    case CommandKind::Record:
        return "usage: lumetra-cli record --source profile|stream|sensor3d --address A --port P --out FILE\n"
               "                          [options] [--profiles N | --seconds S | --points N]\n"
               "\n"
               "Connects, acquires until the limit (or until interrupted) and writes the cloud to FILE\n"
               "(.txt, .ply, .pcd or .sur). Progress goes to standard error.\n"
               "\n"
               "  --source KIND          profile: laser profile sensor; stream: TCP point-stream server;\n"
               "                         sensor3d: structured-light 3D sensor (one scan)\n"
               "  --address A, --port P  where the device or server listens\n"
               "  --out FILE             the file to write\n"
               "  --intensity            text output: X Y Z I instead of X Y Z\n"
               "  --sensor-coordinates   height in the sensor's coordinate system\n"
               "  --ply-ascii            PLY output in ascii instead of binary little-endian\n"
               "  --stepping KIND        encoder (default), rotary or time\n"
               "  --step-mm S            travel between profiles in time stepping (mm)\n"
               "  --encoder-factor F     mm per encoder count\n"
               "  --profiles N           stop after N profiles entered the cloud\n"
               "  --seconds S            stop after S seconds of acquisition\n"
               "  --points N             stop when the cloud holds N points\n"
               "  --timeout S            give up when no usable profile comes for S seconds (5)\n"
               "  --settings INI         read the program settings from this ProgramSettings.ini\n";
    case CommandKind::Convert:
        return "usage: lumetra-cli convert IN OUT [--intensity | --no-intensity] [--ply-ascii] [--delimited]\n"
               "\n"
               "Reads IN (.txt, .sur, .stl, .ply, .pcd, .csv) and writes OUT (.txt, .sur, .ply, .pcd).\n"
               "A text output carries the intensity column when the input has intensities;\n"
               "--intensity or --no-intensity decide it instead. A PLY or PCD output carries the\n"
               "intensity as the input does and normals when the input has them.\n"
               "--ply-ascii writes a PLY output in ascii instead of binary little-endian.\n"
               "--delimited reads IN as delimited text (x,y,z[,i]) whatever its extension.\n";
    case CommandKind::Info:
        return "usage: lumetra-cli info FILE [--delimited]\n"
               "\n"
               "Prints the point count, the bounds of X, Y (travel) and Z (height) and the\n"
               "intensity range of a .txt, .sur, .stl, .ply, .pcd or .csv file.\n"
               "--delimited reads FILE as delimited text (x,y,z[,i]) whatever its extension.\n";
    default:
        return GeneralHelp();
    }
}

} // namespace cli

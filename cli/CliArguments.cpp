/*
 * Turns the words of a command line into one ParseResult: the filled Arguments, or an error text
 * with Ok false. ParseArguments picks the command from argv[1] and hands over to a Parser method,
 * which walks the remaining words with the shared index i and writes each option straight into
 * result.Args. The first error ends the walk, so Args may be half filled then and Ok has to be
 * looked at first. Rules that tie options together are checked after the walk, which lets options
 * come in any order. The help texts at the end are plain strings, kept in step with the parser by
 * hand.
 */
#include "cli/CliArguments.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace cli
{

namespace
{

// Upper end for both --profiles and --points. The error text in limit() spells the number out, so
// a change here has to be made there too.
constexpr std::int64_t MaxPoints = 72000000;
constexpr double MaxSeconds = 1.0e6;
// Largest --cell accepted, itself included; the error text of --cell repeats the number.
constexpr double MaxCellMm = 1000.0;

// Accepts text only if all of it is one decimal whole number from 1 to max. "12x" stops before the
// end and fails, "+5" and " 5" fail at the first character, and a number too large for 64 bits
// gives an error code. An out-of-range number such as "0" has already been written to value when
// false comes back, so value means nothing after a failure.
bool ParseCount(const std::string &text, std::int64_t max, std::int64_t &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.empty() && value >= 1 && value <= max;
}

// Like ParseCount, the whole text must be used up, but fractions, signs and exponents are taken:
// "-2" and "4e1" (40) pass, "1,5" stops at the comma and fails. from_chars ignores the locale, so
// the decimal sign is a point on every machine. It also reads "inf" and "nan", which is why
// isfinite is needed. Ranges are left to the caller.
bool ParseNumber(const std::string &text, double &value)
{
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return ec == std::errc() && p == end && !text.empty() && std::isfinite(value);
}

// The bare word counts as well, so a file called "help" can't be given as a plain argument;
// "./help" can. As the value of an option it is an ordinary word, because value() takes it before
// this test sees it.
bool IsHelp(const std::string &a)
{
    return a == "--help" || a == "-h" || a == "help";
}

// The state of one walk over the words. It keeps a reference to argv, so the vector must outlive
// the parser. The members are in the order ParseArguments initialises them in, so moving one means
// changing that line too.
struct Parser {
    const std::vector<std::string> &argv;
    // Index of the last word used up. It starts on the command, each loop steps it before reading,
    // and value() moves it onto the option's value, so the next step lands on the next option.
    std::size_t i;
    ParseResult result;

    // Returns false so that a bool method can leave with "return fail(...)". A second call
    // replaces the first text, which some callers use to give a more exact message.
    bool fail(std::string text)
    {
        result.Ok = false;
        result.Error = std::move(text);
        return false;
    }
    // The value after option name; false (with the error set) when it is missing.
    bool value(const std::string &name, std::string &out)
    {
        // The next word is taken whatever it looks like, even with a leading dash; without that
        // "--step-mm -0.5" could not be given.
        if (i + 1 >= argv.size())
            return fail("option " + name + " needs a value");
        out = argv[++i];
        return true;
    }
    // Takes the value of one of the three limits. They share LimitKind, so a second limit is
    // refused even when it is the same option again: "--points 5 --points 6" fails.
    bool limit(Limit kind, const std::string &name)
    {
        Arguments &a = result.Args;
        if (a.LimitKind != Limit::None)
            return fail("give only one of --profiles, --seconds and --points");
        std::string text;
        if (!value(name, text))
            return false;
        // Set before the number is checked. That does no harm, since a wrong number ends the whole
        // parse with an error.
        a.LimitKind = kind;
        // Seconds may be a fraction and go to LimitSeconds; profiles and points are whole and
        // share LimitCount, so a reader of LimitCount needs LimitKind to know what is counted.
        if (kind == Limit::Seconds) {
            if (!ParseNumber(text, a.LimitSeconds) || a.LimitSeconds <= 0.0 || a.LimitSeconds > MaxSeconds)
                return fail("--seconds needs a number of seconds above 0, not \"" + text + "\"");
            return true;
        }
        if (!ParseCount(text, MaxPoints, a.LimitCount))
            return fail(name + " needs a whole number from 1 to 72000000, not \"" + text + "\"");
        return true;
    }

    // An option of the cloud a recording or a replay builds and writes: 1 taken, 0 not one of them,
    // -1 taken but wrong (the error is set).
    int cloudOption(const std::string &name)
    {
        Arguments &a = result.Args;
        std::string text;
        if (name == "--out") {
            // An empty name passes here and counts as not given in the checks that record() and
            // replay() make after their loops.
            if (!value(name, a.Out))
                return -1;
        } else if (name == "--intensity") {
            a.Intensity = true;
        } else if (name == "--sensor-coordinates") {
            a.SensorCoordinates = true;
        } else if (name == "--ply-ascii") {
            a.PlyAscii = true;
        } else if (name == "--stepping") {
            // The ", -1" after fail() below matters: fail() gives false, which as an int would be
            // 0, "not one of them". The caller would then go on to its other branches and replace
            // this error with "unknown option".
            if (!value(name, text))
                return -1;
            if (text == "encoder")
                a.Step = Stepping::Encoder;
            else if (text == "rotary")
                a.Step = Stepping::Rotary;
            else if (text == "time")
                a.Step = Stepping::Time;
            else
                return fail("--stepping must be encoder, rotary or time, not \"" + text + "\""), -1;
            // Lets a later step tell a chosen stepping from a default one. The replay help
            // promises that options not given take the values the recording noted, and the two
            // other Given flags below serve the same rule.
            a.SteppingGiven = true;
        } else if (name == "--step-mm") {
            if (!value(name, text))
                return -1;
            // Any finite number passes, zero and negative ones included; no range is applied at
            // this point.
            if (!ParseNumber(text, a.StepMm))
                return fail("--step-mm needs a number, not \"" + text + "\""), -1;
            a.StepMmGiven = true;
        } else if (name == "--encoder-factor") {
            if (!value(name, text))
                return -1;
            if (!ParseNumber(text, a.EncoderFactor))
                return fail("--encoder-factor needs a number, not \"" + text + "\""), -1;
            a.EncoderFactorGiven = true;
        } else if (name == "--profiles" || name == "--points") {
            // --seconds is missing here on purpose of the shared set: a replay has no such limit,
            // so record() handles it alone and replay() reports it as unknown.
            if (!limit(name == "--profiles" ? Limit::Profiles : Limit::Points, name))
                return -1;
        } else {
            // Neither i nor the result has changed on this path, so the caller can go on testing
            // the same word.
            return 0;
        }
        return 1;
    }

    // Walks the options of a recording, then checks what is required. A help word ends the walk
    // with success and skips those checks, so "record --help" needs no source or address. An error
    // met earlier wins: "record --port 0 --help" fails.
    bool record()
    {
        Arguments &a = result.Args;
        bool sourceGiven = false, portGiven = false;
        for (++i; i < argv.size(); ++i) {
            const std::string &name = argv[i];
            std::string text;
            if (IsHelp(name)) {
                // Overwrites the Record that ParseArguments set before the call; HelpFor keeps
                // which command was asked about.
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
                // Kept apart from From, so the check after the loop doesn't depend on what From
                // holds when the option is absent.
                sourceGiven = true;
            } else if (name == "--address") {
                if (!value(name, a.Address))
                    return false;
                // One to 255 characters; whether the host exists is not looked at here.
                if (a.Address.empty() || a.Address.size() > 255)
                    return fail("--address needs a host address");
            } else if (name == "--port") {
                std::int64_t port = 0;
                if (!value(name, text))
                    return false;
                // Read into a 64-bit number and checked against 65535 first, so the cast to
                // unsigned below can't cut anything off: "70000" is refused, not wrapped.
                if (!ParseCount(text, 65535, port))
                    return fail("--port needs a port from 1 to 65535, not \"" + text + "\"");
                a.Port = static_cast<unsigned>(port);
                portGiven = true;
            } else if (name == "--raw") {
                // With no word after --raw, value() sets its general message and this fail()
                // replaces it, so a missing and an empty name read the same.
                if (!value(name, a.Raw) || a.Raw.empty())
                    return fail("--raw needs a file name");
            } else if (int taken = cloudOption(name); taken != 0) {
                // cloudOption() has already stored the option by the time its answer is tested.
                // Only -1 needs action, and its error text is already set.
                if (taken < 0)
                    return false;
            } else if (name == "--seconds") {
                // Has to stay a branch of its own, as cloudOption() answers 0 for this name.
                if (!limit(Limit::Seconds, name))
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
        // From here on the order decides which message a user sees when several things are
        // missing.
        if (!sourceGiven)
            return fail("record needs --source profile|stream|sensor3d");
        if (a.Address.empty())
            return fail("record needs --address");
        if (!portGiven)
            return fail("record needs --port");
        // One of the two outputs is enough, so a raw recording without a cloud file is valid.
        if (a.Out.empty() && a.Raw.empty())
            return fail("record needs --out FILE or --raw FILE");
        // Checked after the loop because --source may come after the limit: "--points 5 --source
        // sensor3d" must fail as well.
        if (a.From == Source::Sensor3D && a.LimitKind != Limit::None)
            return fail("--profiles, --seconds and --points do not apply to the 3D sensor (one scan)");
        return true;
    }

    // Same pattern as record(), with one word that is no option: the recording. It may stand
    // before, between or after the options.
    bool replay()
    {
        Arguments &a = result.Args;
        for (++i; i < argv.size(); ++i) {
            const std::string &name = argv[i];
            if (IsHelp(name)) {
                a.Command = CommandKind::Help;
                a.HelpFor = CommandKind::Replay;
                return true;
            } else if (name == "--surface" || name == "--no-surface") {
                // The last one given wins: "--surface --no-surface" leaves 0.
                a.Surface = name == "--surface" ? 1 : 0;
            } else if (int taken = cloudOption(name); taken != 0) {
                if (taken < 0)
                    return false;
            } else if (!name.empty() && name[0] == '-') {
                // A lone "-" is refused here too, while measure() and files() take it as a file
                // name.
                return fail("replay: unknown option \"" + name + "\"");
            } else if (a.In.empty()) {
                // An empty word lands here and leaves In empty, so it is caught by the check after
                // the loop unless a real name follows.
                a.In = name;
            } else {
                return fail("replay takes one recording, not also \"" + name + "\"");
            }
        }
        if (a.In.empty())
            return fail("replay needs the recording to read");
        if (a.Out.empty())
            return fail("replay needs --out FILE");
        return true;
    }

    // A list of exactly N finite numbers separated by commas, as "1.5,-2,30,4e1".
    template <std::size_t N> bool numbers(const std::string &name, const char *shape, std::array<double, N> &out)
    {
        std::string text;
        if (!value(name, text))
            return false;
        // n counts the fields read and start is where the next one begins. For "1.5,-2,30,4e1" and
        // N = 4 the fields start at 0, 4, 7 and 10, the last search finds no comma, and n ends at
        // 4.
        std::size_t n = 0, start = 0, comma = 0;
        bool good = true;
        do {
            comma = text.find(',', start);
            const std::string field = text.substr(start, comma == std::string::npos ? comma : comma - start);
            // n < N is tested first and keeps a surplus field from being written past the array:
            // with N = 2, "1,2,3" stops at the third field. An empty field, as in "1,,2" or after
            // a last comma, fails in ParseNumber.
            good = n < N && ParseNumber(field, out[n]);
            ++n;
            // After the last field comma is npos and this wraps to 0, but the loop ends before
            // start is used again.
            start = comma + 1;
        } while (good && comma != std::string::npos);
        // n != N catches a list that is too short: "1,2" for a box leaves n at 2. The wording
        // knows just four and two, so another N needs its own word here.
        if (!good || n != N)
            return fail(name + " needs " + (N == 4 ? "four" : "two") + " numbers " + shape + ", not \"" + text + "\"");
        return true;
    }

    // Collects options and file names first, then checks the count of names and which options need
    // which. An option without its partner is an error and not silently ignored, so a forgotten
    // --section or --volume-box is noticed.
    bool measure()
    {
        Arguments &a = result.Args;
        bool planeGiven = false, cellGiven = false, bandGiven = false, circleLimitGiven = false;
        std::vector<std::string> names;
        for (++i; i < argv.size(); ++i) {
            const std::string &name = argv[i];
            std::string text;
            if (IsHelp(name)) {
                a.Command = CommandKind::Help;
                a.HelpFor = CommandKind::Measure;
                return true;
            } else if (name == "--plane-box") {
                if (!numbers(name, "X0,Y0,X1,Y1", a.PlaneBox))
                    return false;
                // Stays local because a measurement can't go without the plane. The volume box,
                // section and cursors are optional, so their flags go out in Arguments.
                planeGiven = true;
            } else if (name == "--least-squares") {
                a.LeastSquares = true;
            } else if (name == "--volume-box") {
                if (!numbers(name, "X0,Y0,X1,Y1", a.VolumeBox))
                    return false;
                a.VolumeBoxGiven = true;
            } else if (name == "--section") {
                if (!numbers(name, "X0,Y0,X1,Y1", a.SectionLine))
                    return false;
                a.SectionGiven = true;
            } else if (name == "--cursors") {
                if (!numbers(name, "A,B", a.Cursors))
                    return false;
                a.CursorsGiven = true;
            } else if (name == "--cell") {
                if (!value(name, text))
                    return false;
                // The upper end is part of the range, zero is not: 1000 passes, 0 and 1000.5 fail.
                if (!ParseNumber(text, a.CellMm) || a.CellMm <= 0.0 || a.CellMm > MaxCellMm)
                    return fail("--cell needs a cell size in mm from above 0 to 1000, not \"" + text + "\"");
                cellGiven = true;
            } else if (name == "--band") {
                if (!value(name, text))
                    return false;
                if (!ParseNumber(text, a.BandMm) || a.BandMm <= 0.0)
                    return fail("--band needs a width in mm above 0, not \"" + text + "\"");
                bandGiven = true;
            } else if (name == "--circle-limit") {
                if (!value(name, text))
                    return false;
                if (!ParseNumber(text, a.CircleLimitMm) || a.CircleLimitMm <= 0.0)
                    return fail("--circle-limit needs a residual in mm above 0, not \"" + text + "\"");
                circleLimitGiven = true;
            } else if (name == "--out" || name == "--section-out") {
                // Both options write through one reference and so share the test for an empty
                // name. The check of --section-out after the loop relies on it: an empty
                // SectionOut there means the option was not given.
                std::string &path = name == "--out" ? a.Out : a.SectionOut;
                if (!value(name, path))
                    return false;
                if (path.empty())
                    return fail(name + " needs a file name");
            } else if (name == "--delimited") {
                a.Delimited = true;
            } else if (name.size() > 1 && name[0] == '-' && name != "-") {
                // The length test lets a lone "-" through to the names below. A file whose name
                // begins with a dash needs a path in front, as "./-a.txt".
                return fail("measure: unknown option \"" + name + "\"");
            } else {
                names.push_back(name);
            }
        }
        // The size is compared first, so names[0] is read only when it exists.
        if (names.size() != 1 || names[0].empty())
            return fail("measure needs one file: IN");
        a.In = names[0];
        if (!planeGiven)
            return fail("measure needs --plane-box X0,Y0,X1,Y1 (the floor area of the reference plane)");
        if (cellGiven && !a.VolumeBoxGiven)
            return fail("--cell applies to --volume-box only");
        // --section-out needs no flag of its own, its path tells; the others carry numbers, and a
        // number alone would not show whether it was given.
        if ((bandGiven || a.CursorsGiven || circleLimitGiven || !a.SectionOut.empty()) && !a.SectionGiven)
            return fail("--band, --cursors, --circle-limit and --section-out apply to --section only");
        if (a.SectionGiven) {
            const auto &[x0, y0, x1, y1] = a.SectionLine;
            const double length = std::hypot(x1 - x0, y1 - y0);
            // "0,0,3,4" has length 5 and passes; "2,2,2,2" has length 0 and no direction, so it is
            // refused. Finite ends can still be so far apart that the length overflows, as with
            // 1e308 and -1e308, hence the second test.
            if (!(length > 0.0) || !std::isfinite(length))
                return fail("--section needs two different points X0,Y0 and X1,Y1");
            // The line's length in the reference plane, the cursors' upper end, is known once it is fitted.
            for (const double cursor : a.Cursors)
                if (a.CursorsGiven && !(cursor >= 0.0))
                    return fail("--cursors must lie on the section line, from 0 to its length");
        }
        return true;
    }

    // Shared by convert (wanted 2) and info (wanted 1). The options tied to Convert fall through
    // to the unknown-option error when info gets them.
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
                // A different field from the Intensity of record: by the help text, convert
                // follows the input unless told otherwise, so "not given" has to stay distinct
                // from 0 and 1. The last of the two options wins.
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
        // The size test comes first and guards the reads of names[0] and names[1] behind it;
        // wanted must be at least 1 for that to hold.
        if (names.size() != wanted || names[0].empty() || (wanted == 2 && names[1].empty()))
            return fail(kind == CommandKind::Convert ? "convert needs two files: IN OUT" : "info needs one file");
        // The names count in the order given, wherever options stand between them.
        a.In = names[0];
        if (wanted == 2)
            a.Out = names[1];
        return true;
    }
};

} // namespace

// Entry point of the parser. argv[0] is skipped and argv[1] is the command; i starts there, so the
// first step of a command's loop reads argv[2].
ParseResult ParseArguments(const std::vector<std::string> &argv)
{
    Parser p{argv, 1, {}};
    Arguments &a = p.result.Args;
    // Must come before argv[1] is read. The comma runs fail() for its text and then returns the
    // result holding it.
    if (argv.size() < 2)
        return p.fail("no command given (try --help)"), p.result;
    const std::string &command = argv[1];
    bool ok = false;
    if (IsHelp(command)) {
        a.Command = CommandKind::Help;
        ok = true;
        // "help record" sets the topic. An unknown topic is no error: HelpFor keeps its initial
        // value and the parse still succeeds. Words after the topic are not read.
        if (argv.size() > 2) {
            const std::string &topic = argv[2];
            if (topic == "record")
                a.HelpFor = CommandKind::Record;
            else if (topic == "convert")
                a.HelpFor = CommandKind::Convert;
            else if (topic == "info")
                a.HelpFor = CommandKind::Info;
            else if (topic == "measure")
                a.HelpFor = CommandKind::Measure;
            else if (topic == "replay")
                a.HelpFor = CommandKind::Replay;
        }
    } else if (command == "record") {
        // Command is set before the options are read, here and in the branches below, because a
        // help word among them changes it to Help. Setting it afterwards would undo that.
        a.Command = CommandKind::Record;
        ok = p.record();
    } else if (command == "replay") {
        a.Command = CommandKind::Replay;
        ok = p.replay();
    } else if (command == "convert") {
        a.Command = CommandKind::Convert;
        ok = p.files(CommandKind::Convert, 2);
    } else if (command == "info") {
        a.Command = CommandKind::Info;
        ok = p.files(CommandKind::Info, 1);
    } else if (command == "measure") {
        a.Command = CommandKind::Measure;
        ok = p.measure();
    } else {
        // ok is still false here, so the result goes out as failed with this text.
        p.fail("unknown command \"" + command + "\" (try --help)");
    }
    // The command methods return true without touching Ok, so success is recorded here; on failure
    // it is false already.
    p.result.Ok = ok;
    return p.result;
}

// The list of commands and formats, also used by CommandHelp() as its fallback. A new command
// needs a line here, a case there, and a branch and help topic in ParseArguments.
std::string GeneralHelp()
{
    return "usage: lumetra-cli COMMAND [options]\n"
           "\n"
           "Acquisition and point-cloud file work of Lumetra Duzu 3D without a window.\n"
           "\n"
           "commands:\n"
           "  record   connect to a sensor or point stream, acquire, write the cloud\n"
           "  replay   build the cloud again from a raw recording\n"
           "  convert  convert a point cloud between file formats\n"
           "  info     print point count, bounds and intensity range of a file, or what a recording holds\n"
           "  measure  reference plane, volume and cross-section of a file's cloud\n"
           "\n"
           "File formats are picked by extension: .txt (X Y Z or X Y Z I text), .sur (surface),\n"
           ".stl (read only), .ply (reads ascii and binary, writes binary little-endian or, with\n"
           "--ply-ascii, ascii), .pcd (reads ascii, binary and binary_compressed, writes binary),\n"
           ".csv (read only: x,y,z[,i] separated by commas, semicolons or tabs; --delimited reads\n"
           "any input so).\n"
           "'lumetra-cli COMMAND --help' describes each command.\n";
}

// Returns the text for one command. The defaults it names, such as 5 seconds for --timeout or 1 mm
// for --cell, are not set by this parser, so a changed default has to be corrected here by hand.
std::string CommandHelp(CommandKind command)
{
    switch (command) {
    case CommandKind::Record:
        return "usage: lumetra-cli record --source profile|stream|sensor3d --address A --port P\n"
               "                          (--out FILE | --raw FILE | both)\n"
               "                          [options] [--profiles N | --seconds S | --points N]\n"
               "\n"
               "Connects, acquires until the limit (or until interrupted) and writes the cloud to FILE\n"
               "(.txt, .ply, .pcd or .sur). Progress goes to standard error.\n"
               "\n"
               "  --source KIND          profile: laser profile sensor; stream: TCP point-stream server;\n"
               "                         sensor3d: structured-light 3D sensor (one scan)\n"
               "  --address A, --port P  where the device or server listens\n"
               "  --out FILE             the file to write\n"
               "  --raw FILE             also write every profile or scan as it arrived to this raw\n"
               "                         recording (see 'lumetra-cli replay')\n"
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
    // --seconds is left out of this usage because replay() refuses it.
    case CommandKind::Replay:
        return "usage: lumetra-cli replay RECORDING --out FILE [options] [--profiles N | --points N]\n"
               "\n"
               "Stacks a raw recording (from 'record --raw' or the program's \"Record raw data...\")\n"
               "as fast as possible, as the program does with the same settings, and writes the cloud\n"
               "to FILE (.txt, .ply, .pcd or .sur). A damaged or cut recording is stacked up to the\n"
               "damage, and standard error says where it stopped. Options not given take the values\n"
               "the recording noted.\n"
               "\n"
               "  --out FILE             the file to write\n"
               "  --stepping KIND        encoder, rotary or time\n"
               "  --step-mm S            travel between profiles in time stepping (mm)\n"
               "  --encoder-factor F     mm per encoder count\n"
               "  --surface, --no-surface  3D scans converted into surfaces, or plain points\n"
               "  --profiles N           stop after N profiles entered the cloud\n"
               "  --points N             stop when the cloud holds N points\n"
               "  --intensity, --sensor-coordinates, --ply-ascii  as for record\n";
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
               "For a raw recording (.ldzrec) it prints the source, start time, sensor, settings and\n"
               "records, and fails where a damaged or cut recording stops.\n"
               "--delimited reads FILE as delimited text (x,y,z[,i]) whatever its extension.\n";
    case CommandKind::Measure:
        return "usage: lumetra-cli measure IN --plane-box X0,Y0,X1,Y1 [--least-squares]\n"
               "                           [--volume-box X0,Y0,X1,Y1] [--cell MM] [--section X0,Y0,X1,Y1]\n"
               "                           [--band MM] [--cursors A,B] [--circle-limit MM] [--out RESULTS.csv]\n"
               "                           [--section-out SECTION.csv] [--delimited]\n"
               "\n"
               "Fits a reference plane to the points of IN in a floor box and prints the measurements\n"
               "as a table (name, value, unit). X and Y are the file's X and Y (the travel), in mm;\n"
               "heights are its Z. Numbers in a list are separated by commas.\n"
               "\n"
               "  --plane-box X0,Y0,X1,Y1   floor box of the points the reference plane is fitted to;\n"
               "                            points far from the plane are left out of the fit as\n"
               "                            outliers and counted (\"Plane outliers\")\n"
               "  --least-squares           fit the plane to every point of the box, outliers too\n"
               "  --volume-box X0,Y0,X1,Y1  volume above and below the plane over this floor box\n"
               "  --cell MM                 cell size of the volume grid (1)\n"
               "  --section X0,Y0,X1,Y1     cross-section along the floor line from X0,Y0 to X1,Y1, measured\n"
               "                            in the reference plane (heights above it)\n"
               "  --band MM                 width of the band of points the section takes (1)\n"
               "  --cursors A,B             distances along the line in the plane for the height difference\n"
               "                            and the radius between them (10 % and 90 % of the length)\n"
               "  --circle-limit MM         largest RMS residual of the circle between the cursors for a\n"
               "                            radius to be given (0.05)\n"
               "  --out RESULTS.csv         write the measurements as CSV, with the point count and time\n"
               "  --section-out SECTION.csv write the section's points (along_mm,height_mm)\n"
               "  --delimited               read IN as delimited text (x,y,z[,i]) whatever its extension\n";
    // Reached for Help itself and any kind without a text, so the caller gets something to print
    // in each case.
    default:
        return GeneralHelp();
    }
}

} // namespace cli

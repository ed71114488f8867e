/*
 * Turns the command line into a SimOptions value for the simulator and holds the matching help
 * text. ParseOptions walks the arguments as name and value pairs, converts each value with
 * ParseNumber or by comparing words, and stops at the first one that does not fit. Fields that no
 * option names keep the defaults of the struct. Nothing is printed here: messages and the usage
 * text both go back through the error string, and main picks the stream and the exit code.
 */
#include "SimOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

namespace profilesim
{

namespace
{
// Accepts a number only when it fills the whole text, so "12ms" fails although from_chars reads
// the 12. from_chars takes no leading blank or plus sign and reports a number too large for T as
// an error; for an unsigned T such as the seed a minus sign fails too. The target may already hold
// the parsed prefix when false comes back, so callers must go by the result.
template <typename T> bool ParseNumber(std::string_view text, T &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}
} // namespace

// Defaults and limits are typed into this text by hand, so a change in SimOptions or ParseOptions
// needs the same change here. main compares the error string with this text to tell a request for
// help from a mistake, so repeated calls must return the same string.
std::string UsageText()
{
    return "usage: profile-sensor-sim [options]\n"
           "  --address A          listen address (default 127.0.0.1)\n"
           "  --port P             TCP port (default 32001)\n"
           "  --rate HZ            profile rate at start, up to 4000 (default 500)\n"
           "  --points N           entries per profile, 1..4096 (default: matrix width)\n"
           "  --columns W          matrix width, 1280 or 2048 (default 2048)\n"
           "  --scene S            conveyor | flat (default conveyor)\n"
           "  --encoder-speed N    encoder counts per profile (default 10)\n"
           "  --encoder-pattern P  forward | backward | backforth | wrap (default forward)\n"
           "  --noise MM           height noise, standard deviation (default 0.02)\n"
           "  --dropouts F         fraction of points without signal, 0..1 (default 0.01)\n"
           "  --seed N             random seed (default 1)\n"
           "  --drop-after N       close each connection after N profiles\n"
           "  --stall-after N      go silent after N profiles for --stall-ms\n"
           "  --stall-ms MS        length of the stall\n"
           "  --refuse-ms MS       refuse connections for MS after start\n"
           "  --bad-frames N       send every Nth profile frame malformed\n"
           "  --garbage-after N    after N profiles send bytes that are no frame\n"
           "  --skip-every N       after every N profiles sent, make --skip-run profiles and never send them\n"
           "  --skip-run R         profiles skipped at a time (default 1)\n"
           "  --skip-total T       skip at most T profiles per connection (default: no bound)\n"
           "  --record FILE        write every command received to FILE, one hex line each\n"
           "  --info-file FILE     serve FILE as the information text\n"
           "  --lindat-fault F     notables | descending | truncated linearization record\n"
           "  --pixels on|off      send each point's matrix column and row (default on)\n";
}

// When an option is repeated, the last one wins. After a failure options still holds what the
// earlier arguments stored, and perhaps part of the failing one, so the caller must not go on with
// it.
bool ParseOptions(int argc, char **argv, SimOptions &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Tested before the check for a value, since help takes none. main turns this false with
        // the bare usage text into standard output and exit code 0.
        if (name == "--help" || name == "-h") {
            error = UsageText();
            return false;
        }
        // The name has not been looked up yet, so an unknown word at the very end is reported as a
        // missing value.
        if (i + 1 >= argc) {
            error = "missing value for " + std::string(name);
            return false;
        }
        // Takes the next argument whatever it looks like and moves i past it, so a value may start
        // with a dash.
        const std::string_view value = argv[++i];
        bool ok = true;
        if (name == "--address") {
            in_addr parsed{};
            options.address = std::string(value);
            ok = ::inet_pton(AF_INET, options.address.c_str(), &parsed) == 1;
        } else if (name == "--port") {
            // Port 0 is allowed: the system then picks a free port, which Bind reads back.
            ok = ParseNumber(value, options.port) && options.port >= 0 && options.port <= 65535;
        } else if (name == "--rate") {
            // The text "nan" parses as a double but fails these comparisons, so it is refused like
            // a rate outside the range.
            ok = ParseNumber(value, options.rate) && options.rate > 0 && options.rate <= MaxRate;
        } else if (name == "--points") {
            ok = ParseNumber(value, options.points) && options.points >= 1 && options.points <= 4096;
        } else if (name == "--columns") {
            ok = ParseNumber(value, options.columns) && (options.columns == 1280 || options.columns == 2048);
        } else if (name == "--scene") {
            ok = value == "conveyor" || value == "flat";
            options.scene = value == "flat" ? SceneKind::Flat : SceneKind::Conveyor;
        } else if (name == "--encoder-speed") {
            ok = ParseNumber(value, options.encoderSpeed) && options.encoderSpeed >= 0;
        } else if (name == "--encoder-pattern") {
            if (value == "forward")
                options.encoderPattern = EncoderPattern::Forward;
            else if (value == "backward")
                options.encoderPattern = EncoderPattern::Backward;
            else if (value == "backforth")
                options.encoderPattern = EncoderPattern::BackAndForth;
            else if (value == "wrap")
                options.encoderPattern = EncoderPattern::Wrap;
            else
                ok = false;
        } else if (name == "--noise") {
            ok = ParseNumber(value, options.noise) && options.noise >= 0 && options.noise < 10;
        } else if (name == "--dropouts") {
            ok = ParseNumber(value, options.dropouts) && options.dropouts >= 0 && options.dropouts <= 1;
        } else if (name == "--seed") {
            ok = ParseNumber(value, options.seed);
        } else if (name == "--drop-after") {
            ok = ParseNumber(value, options.dropAfter) && options.dropAfter >= 0;
        } else if (name == "--stall-after") {
            ok = ParseNumber(value, options.stallAfter) && options.stallAfter >= 0;
        } else if (name == "--stall-ms") {
            ok = ParseNumber(value, options.stallMs) && options.stallMs >= 0;
        } else if (name == "--refuse-ms") {
            ok = ParseNumber(value, options.refuseMs) && options.refuseMs >= 0;
        } else if (name == "--bad-frames") {
            ok = ParseNumber(value, options.badFrameEvery) && options.badFrameEvery >= 0;
        } else if (name == "--garbage-after") {
            ok = ParseNumber(value, options.garbageAfter) && options.garbageAfter >= 0;
        } else if (name == "--skip-every") {
            ok = ParseNumber(value, options.skipEvery) && options.skipEvery >= 0;
        } else if (name == "--skip-run") {
            ok = ParseNumber(value, options.skipRun) && options.skipRun >= 1;
        } else if (name == "--skip-total") {
            ok = ParseNumber(value, options.skipTotal) && options.skipTotal >= 0;
        } else if (name == "--record") {
            options.recordFile = std::string(value);
        } else if (name == "--lindat-fault") {
            if (value == "notables")
                options.linDatFault = LinDatFault::NoTables;
            else if (value == "descending")
                options.linDatFault = LinDatFault::Descending;
            else if (value == "truncated")
                options.linDatFault = LinDatFault::Truncated;
            else
                ok = false;
        } else if (name == "--pixels") {
            ok = value == "on" || value == "off";
            options.pixels = value == "on";
        } else if (name == "--info-file") {
            options.infoFile = std::string(value);
        } else {
            error = "unknown option " + std::string(name) + "\n" + UsageText();
            return false;
        }
        if (!ok) {
            error = "bad value for " + std::string(name) + ": " + std::string(value);
            return false;
        }
    }
    return true;
}

} // namespace profilesim

/*
 * Splits the input into arguments behind a fixed program name, parses them once, and traps if an
 * accepted result lacks what its command needs.
 */
#include "cli/CliArguments.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Any command line (arguments separated by NUL bytes) parses without a crash into either a command
// or one error line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> argv = {"lumetra-cli"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            argv.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // No NUL follows the last argument, so it is added here: "a", NUL, "b" gives two arguments,
    // and empty input gives one empty argument.
    argv.push_back(current);
    const cli::ParseResult r = cli::ParseArguments(argv);
    if (!r.Ok && r.Error.empty())
        __builtin_trap();
    if (r.Ok && r.Args.Command == cli::CommandKind::Help && cli::CommandHelp(r.Args.HelpFor).empty())
        __builtin_trap();
    if (r.Ok && r.Args.Command == cli::CommandKind::Record &&
        (r.Args.Port < 1 || r.Args.Port > 65535 || (r.Args.Out.empty() && r.Args.Raw.empty()) ||
         r.Args.Address.empty()))
        __builtin_trap();
    if (r.Ok && r.Args.Command == cli::CommandKind::Replay && (r.Args.In.empty() || r.Args.Out.empty()))
        __builtin_trap();
    // The form !(x > 0) also traps on NaN, and one NaN or infinite box value is enough to make the
    // sum non-finite.
    if (r.Ok && r.Args.Command == cli::CommandKind::Measure &&
        (r.Args.In.empty() || !(r.Args.CellMm > 0) || !(r.Args.BandMm > 0) ||
         !std::isfinite(r.Args.PlaneBox[0] + r.Args.PlaneBox[1] + r.Args.PlaneBox[2] + r.Args.PlaneBox[3])))
        __builtin_trap();
    return 0;
}

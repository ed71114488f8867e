#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace cli
{

// Exit codes of lumetra-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // connection, device or file fault
inline constexpr int ExitUsage = 2;   // bad arguments

// Runs one command line; results go to standard output, progress and errors to standard error.
// interrupted (set by SIGINT/SIGTERM) ends a recording early; what was gathered is written.
int RunCli(const std::vector<std::string> &argv, const std::atomic<bool> &interrupted);

} // namespace cli

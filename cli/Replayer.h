#pragma once
#include "cli/CliArguments.h"
#include "cli/Recorder.h"

#include <atomic>
#include <cstdint>
#include <string>

class CData3D;

namespace cli
{

struct ReplayResult {
    bool Ok = false;
    std::string Error;         // one line when !Ok (the recording cannot be read at all)
    std::string Stopped;       // where a damaged or cut recording stopped; empty at a clean end
    std::int64_t Profiles = 0; // profiles in the cloud (3D sensor: scans)
    std::uint64_t Records = 0; // records read
    double HeightRange = 0.0;
    bool Normals = false;
    bool Scans = false; // a 3D-sensor recording
};

// Stacks the recording args.In into store as fast as possible, through the stacking of the source that
// recorded it, with the options given and the recording's own values for the rest.
ReplayResult Replay(const Arguments &args, CData3D &store, const ProgressSink &progress,
                    const std::atomic<bool> &interrupted);

} // namespace cli

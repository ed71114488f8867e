#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/CliArguments.h"
#include "viewer/Data3D.h"

class CDaxGLScanner;
class TProgramSettings;
namespace viewer
{
class ProfileAppender;
}

namespace cli
{

// What a recording produced.
struct RecordResult {
    bool Ok = false;
    std::string Error;         // one line when !Ok
    bool KeepCloud = false;    // with !Ok: the points gathered so far are worth writing
    std::int64_t Profiles = 0; // profiles in the cloud (3D sensor: scans)
    double HeightRange = 0.0;  // the height range the program would use for sensor coordinates
    bool Normals = false;      // the cloud carries normals (3D sensor surfaces)
    std::string RawProblem;    // --raw: why the raw recording is incomplete (records dropped, disk full)
};

// The settings of a cloud the tool builds: the operator's ProgramSettings.ini when given, then the
// options (encoder factor, time step, the point limit).
bool PrepareSettings(const Arguments &args, TProgramSettings &settings, CDaxGLScanner &driver, std::string &error);
// The appender as the program's stepping controls set it.
void SetUpAppender(const Arguments &args, const TProgramSettings &settings, viewer::ProfileAppender &appender);
int PointsIn(CData3D &store);

// Progress lines for standard error.
using ProgressSink = std::function<void(const std::string &line)>;

// Acquires into store from the source the arguments name, through the program's own driver,
// stream client, 3D-sensor device object and profile appender. Stops at the limit, when
// interrupted becomes true, or with an error (no usable profile within the time-out, device error).
// A recording that gathered no point fails.
RecordResult Record(const Arguments &args, CData3D &store, const ProgressSink &progress,
                    const std::atomic<bool> &interrupted);

} // namespace cli

#pragma once
#include "recording/RecordingFormat.h"

#include <string>

namespace replay
{

enum class RecordedStepping { Encoder, Rotary, Time };

// What a recording notes about its run beside the raw data, as key=value lines in its header: the
// sensor's ranges a replay needs to colour and place the cloud, and the stacking settings in force
// (shown to the operator, and the command-line replay's defaults).
struct RecordedRun {
    double HeightRange = 0.0;     // profile sources: the far end of the colour range, mm
    double WorkingRangeEnd = 0.0; // 3D sensor: the distance heights are measured from, mm
    double EncoderFactor = 1.0;
    RecordedStepping Stepping = RecordedStepping::Encoder;
    double MmStepTime = 1.0;
    bool Surface = false; // 3D sensor: scans converted into surfaces
};

std::string SettingsText(const RecordedRun &run);
// Reads what it knows; an unknown key, a missing one or a value that is no finite number keeps the default.
RecordedRun ReadSettingsText(const std::string &text);
// The same into a run read before: a note of key=value lines changes what it names from there on.
void UpdateFromText(const std::string &text, RecordedRun &run);

recording::RecordingHeader MakeHeader(recording::SourceKind source, const std::string &sensorInfo,
                                      const RecordedRun &run);

// "profile sensor", "point stream" or "3D sensor".
const char *SourceName(recording::SourceKind source);

} // namespace replay

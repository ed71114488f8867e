/*
 * Turns a run's settings into key=value lines for the header of a recording, and reads such lines
 * back. SettingsText and UpdateFromText spell the same keys and stepping names, so a change to one
 * needs the same change in the other. ReadSettingsText is UpdateFromText applied to a default run,
 * while MakeHeader joins the text with the source, the sensor info and the current time.
 */
#include "replay/RecordedRun.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace replay
{

namespace
{
const char *SteppingName(RecordedStepping stepping)
{
    switch (stepping) {
    case RecordedStepping::Rotary:
        return "rotary";
    case RecordedStepping::Time:
        return "time";
    case RecordedStepping::Encoder:
        break;
    }
    return "encoder";
}

// 17 significant digits bring a double back to exactly the same value: 0.1 is written as
// 0.10000000000000001.
std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void ReadNumber(const std::string &text, double &value)
{
    // Parsed into a local first, so value changes only when the whole text is one finite number;
    // "12mm", "inf" and an empty text leave it alone.
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(parsed))
        value = parsed;
}
} // namespace

std::string SettingsText(const RecordedRun &run)
{
    std::string text;
    text += "HeightRange=" + Number(run.HeightRange) + "\n";
    text += "WorkingRangeEnd=" + Number(run.WorkingRangeEnd) + "\n";
    text += "EncoderFactor=" + Number(run.EncoderFactor) + "\n";
    text += std::string("Stepping=") + SteppingName(run.Stepping) + "\n";
    text += "MmStepTime=" + Number(run.MmStepTime) + "\n";
    text += std::string("Surface=") + (run.Surface ? "1" : "0") + "\n";
    return text;
}

RecordedRun ReadSettingsText(const std::string &text)
{
    RecordedRun run;
    UpdateFromText(text, run);
    return run;
}

void UpdateFromText(const std::string &text, RecordedRun &run)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at the line feed only; a carriage return left behind would make "1\r"
        // differ from "1" and spoil the numbers.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Split at the first '=', so a value may itself contain one.
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "HeightRange")
            ReadNumber(value, run.HeightRange);
        else if (key == "WorkingRangeEnd")
            ReadNumber(value, run.WorkingRangeEnd);
        else if (key == "EncoderFactor")
            ReadNumber(value, run.EncoderFactor);
        else if (key == "MmStepTime")
            ReadNumber(value, run.MmStepTime);
        else if (key == "Surface")
            run.Surface = value == "1";
        else if (key == "Stepping")
            run.Stepping = value == "rotary" ? RecordedStepping::Rotary
                           : value == "time" ? RecordedStepping::Time
                                             : RecordedStepping::Encoder;
    }
}

recording::RecordingHeader MakeHeader(recording::SourceKind source, const std::string &sensorInfo,
                                      const RecordedRun &run)
{
    recording::RecordingHeader header;
    header.source = source;
    // The time of this call becomes the start time, so the header belongs to the moment the
    // recording begins.
    header.startTimeUs = recording::UtcMicrosNow();
    header.sensorInfo = sensorInfo.substr(0, recording::MaxSensorInfoBytes);
    header.settings = SettingsText(run);
    return header;
}

const char *SourceName(recording::SourceKind source)
{
    switch (source) {
    case recording::SourceKind::PointStream:
        return "point stream";
    case recording::SourceKind::Sensor3D:
        return "3D sensor";
    case recording::SourceKind::ProfileSensor:
        break;
    }
    return "profile sensor";
}

} // namespace replay

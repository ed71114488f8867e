/*
 * Reads a raw recording from front to back and turns it into a text report. SummariseRecording
 * copies the header, counts the records by type and keeps the time of the last profile or scan;
 * RecordingInfoText formats that summary without opening the file again. The probe result
 * separates a file that cannot be opened from one that is no recording.
 */
#include "cli/RecordingInfo.h"

#include "recording/RecordingReader.h"
#include "replay/RecordedRun.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <variant>

namespace cli
{

namespace
{

// "2026-12-16T14:51:03Z", as the program's replay bar shows it.
std::string UtcText(std::int64_t microseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm utc{};
    // The "?" remains when the time cannot be converted to a calendar date.
    char text[32] = "?";
    if (gmtime_r(&seconds, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The first line after the caption, the others indented below it.
std::string Block(const std::string &caption, const std::string &text)
{
    std::istringstream lines(text);
    std::string line, out;
    bool first = true;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        // Later lines align with the first text: "sensor" has 6 characters, so they are indented
        // by 8, the width of "sensor: ".
        out += (first ? caption + ": " : std::string(caption.size() + 2, ' ')) + line + "\n";
        first = false;
    }
    // Still true when the text was empty or held only empty lines.
    return first ? caption + ": none\n" : out;
}

std::string Counted(std::uint64_t count, const char *noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

bool NamedAsRecording(const std::string &path)
{
    // The comparison is exact, so an extension in capitals does not match.
    return std::filesystem::path(path).extension() == ".ldzrec";
}

RecordingProbe SummariseRecording(const std::string &path, RecordingSummary &summary, std::string &error)
{
    recording::RecordingReader reader;
    if (!reader.Open(path)) {
        // OpenFailure has text only when the file could not be opened; otherwise Error tells why
        // its content was not accepted.
        error = reader.OpenFailure().empty() ? reader.Error() : reader.OpenFailure();
        return reader.OpenFailure().empty() ? RecordingProbe::NotRecording : RecordingProbe::CannotOpen;
    }
    summary = RecordingSummary{};
    summary.Header = reader.Header();
    summary.FileIndex = reader.HasFileIndex();
    recording::RecordData record;
    while (reader.Next(record)) {
        if (const auto *profile = std::get_if<recording::ProfileRecord>(&record)) {
            ++summary.Profiles;
            summary.LastTimeUs = profile->timeUs;
        } else if (const auto *scan = std::get_if<recording::ScanRecord>(&record)) {
            ++summary.Scans;
            summary.LastTimeUs = scan->timeUs;
        } else {
            // Whatever is neither a profile nor a scan counts as a note and leaves LastTimeUs
            // unchanged.
            ++summary.Notes;
        }
    }
    // Reading that ends early still yields Recording with the counts so far; the reader's reason
    // goes into Stopped.
    summary.Stopped = reader.Stop().Message();
    return RecordingProbe::Recording;
}

std::string RecordingInfoText(const std::string &path, const RecordingSummary &summary)
{
    const recording::RecordingHeader &header = summary.Header;
    char line[256];
    std::string text = "file: " + path + "\n";
    std::snprintf(line, sizeof line, "recording: %s (format %u.%u)\n", replay::SourceName(header.source),
                  static_cast<unsigned>(header.versionMajor), static_cast<unsigned>(header.versionMinor));
    text += line;
    text += "started: " + UtcText(header.startTimeUs) + "\n";
    text += Block("sensor", header.sensorInfo);
    text += Block("settings", header.settings);
    text += "records: " + std::to_string(summary.Profiles + summary.Scans + summary.Notes) + " (" +
            Counted(summary.Profiles, "profile") + ", " + Counted(summary.Scans, "scan") + ", " +
            Counted(summary.Notes, "note") + ")";
    // Microseconds to seconds: 2500000 prints as "2.500 s".
    std::snprintf(line, sizeof line, " over %.3f s\n", static_cast<double>(summary.LastTimeUs) / 1e6);
    text += line;
    text +=
        summary.FileIndex ? "index: yes\n" : "index: none (the file was cut or not closed; its records were scanned)\n";
    return text;
}

} // namespace cli

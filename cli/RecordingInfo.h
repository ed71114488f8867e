#pragma once
#include "recording/RecordingFormat.h"

#include <cstdint>
#include <string>

namespace cli
{

// What `info` tells about a raw recording. Every record is read, which also finds where a damaged or
// cut file stops.
struct RecordingSummary {
    recording::RecordingHeader Header;
    bool FileIndex = false; // false: the file was not closed cleanly and was scanned record by record
    std::uint64_t Profiles = 0;
    std::uint64_t Scans = 0;
    std::uint64_t Notes = 0;
    std::int64_t LastTimeUs = 0;
    std::string Stopped; // where reading stopped; empty at a clean end
};

// True when the file claims to be a recording by its name.
bool NamedAsRecording(const std::string &path);
enum class RecordingProbe { Recording, NotRecording, CannotOpen };
// Summarises the file when it is a recording; else NotRecording with the reader's reason, or CannotOpen
// with why the file itself cannot be opened (missing, a named pipe, ...), which no other reader need try.
RecordingProbe SummariseRecording(const std::string &path, RecordingSummary &summary, std::string &error);
// The lines `info` prints, each ending in a newline.
std::string RecordingInfoText(const std::string &path, const RecordingSummary &summary);

} // namespace cli

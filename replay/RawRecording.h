#pragma once
#include "recording/RecordingTap.h"
#include "recording/RecordingWriter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace replay
{

// One raw recording in progress: its writer, attached to the tap of the running source.
// Owner: the UI thread of the program or the command-line tool's main thread.
class RawRecording
{
public:
    ~RawRecording() { Finish(); }

    // Creates the file and attaches it to the tap; false with Error() when the file cannot be written.
    bool Start(const std::string &path, recording::RecordingTap &tap, const recording::RecordingHeader &header);
    // Detaches from the source and completes the file (index, end record). False when records were
    // lost or the file could not be completed; Summary() says what the file holds either way.
    bool Finish();

    bool Active() const { return writer != nullptr; }
    const std::string &Path() const { return path; }
    std::string Error() const;
    // "N records written to PATH", with what was dropped and why the file is incomplete.
    const std::string &Summary() const { return summary; }
    // While it runs: records on disk and records dropped so far.
    std::uint64_t Flushed() const;
    std::uint64_t Dropped() const;

private:
    std::unique_ptr<recording::RecordingWriter> writer;
    recording::RecordingTap *tap = nullptr;
    std::string path;
    std::string error;
    std::string summary;
};

} // namespace replay

/*
 * Runs one recording from attaching to the closed file. Start opens the writer before the tap sees
 * it, and Finish detaches the tap before closing, so no push from the source meets a closed
 * writer.
 */
#include "replay/RawRecording.h"

#include <algorithm>

namespace replay
{

bool RawRecording::Start(const std::string &file, recording::RecordingTap &sourceTap,
                         const recording::RecordingHeader &header)
{
    // A recording still running is completed first; its summary and error are then cleared, and
    // its result is not reported.
    Finish();
    summary.clear();
    error.clear();
    auto opened = std::make_unique<recording::RecordingWriter>();
    if (!opened->Open(file, header)) {
        error = file + ": " + opened->Error();
        return false;
    }
    writer = std::move(opened);
    path = file;
    tap = &sourceTap;
    tap->Attach(writer.get());
    return true;
}

bool RawRecording::Finish()
{
    if (!writer)
        return true;
    tap->Attach(nullptr);
    tap = nullptr;
    const bool closed = writer->Close();
    const std::uint64_t dropped = writer->DroppedRecords();
    // The drop notes are records of the file too, but not of the source; the index and the end record
    // a clean close adds are neither.
    const std::uint64_t closing = closed ? 2 : 0;
    // After a clean close with 12 records flushed this says 10; std::min keeps the unsigned
    // subtraction from wrapping below 0.
    summary = std::to_string(writer->FlushedRecords() - std::min(closing, writer->FlushedRecords())) +
              " records written to " + path;
    if (dropped > 0)
        summary += "; " + std::to_string(dropped) + " records dropped because the disk fell behind";
    if (!closed) {
        error = path + ": " + writer->Error();
        summary += "; the file is incomplete: " + writer->Error();
    }
    // Released last, as the texts above come from it.
    writer.reset();
    return closed && dropped == 0;
}

std::string RawRecording::Error() const
{
    return writer ? writer->Error() : error;
}

std::uint64_t RawRecording::Flushed() const
{
    return writer ? writer->FlushedRecords() : 0;
}

std::uint64_t RawRecording::Dropped() const
{
    return writer ? writer->DroppedRecords() : 0;
}

} // namespace replay

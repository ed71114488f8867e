/*
 * Turns what a source reports into records for the attached writer: notes as short texts, scans as
 * float points. Each call first reads the atomic flag, so with no recording it returns without
 * locking, then checks the writer pointer again under the lock, because a detach may come in
 * between.
 */
#include "recording/RecordingTap.h"

#include <cstdio>

namespace recording
{

void RecordingTap::NoteHeightRange(double zEnd)
{
    if (!Attached())
        return;
    char text[64];
    // Seventeen significant digits bring back the same double when the text is parsed, so 0.1 is
    // written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "HeightRange=%.17g", zEnd);
    std::lock_guard guard(lock);
    if (current != nullptr)
        current->PushNote(current->MicrosSinceStart(), text);
}

void RecordingTap::NoteMissingProfiles(std::uint32_t missing, std::uint32_t before, std::uint32_t after)
{
    if (!Attached())
        return;
    char text[128];
    std::snprintf(text, sizeof text, "%u profiles missing: the sensor's profile number went from %u to %u", missing,
                  before, after);
    std::lock_guard guard(lock);
    if (current != nullptr)
        current->PushNote(current->MicrosSinceStart(), text);
}

void RecordingTap::Scan(std::uint32_t width, std::uint32_t height, const double (*points)[3],
                        const std::uint16_t *intensity)
{
    if (!Attached())
        return;
    std::lock_guard guard(lock);
    if (current == nullptr)
        return;
    // Widened first, since 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    const std::uint64_t n = std::uint64_t{width} * height;
    if (n > MaxScanPoints) {
        current->PushNote(current->MicrosSinceStart(), "a scan of " + std::to_string(width) + " x " +
                                                           std::to_string(height) + " points is too large to record");
        return;
    }
    // The cloud is built from the points as float32, so these are the values it used.
    scanPoints.resize(n);
    for (std::uint64_t i = 0; i < n; ++i)
        scanPoints[i] = {static_cast<float>(points[i][0]), static_cast<float>(points[i][1]),
                         static_cast<float>(points[i][2])};
    current->PushScan(current->MicrosSinceStart(), width, height, scanPoints.data(), intensity);
}

} // namespace recording

#pragma once
#include "recording/RecordingWriter.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>
#include <vector>

namespace recording
{

// Where a running source hands over its raw data, for a recording when one is attached. The source
// calls it for every profile or scan before it stacks anything, so the file holds what arrived, also
// while the view is closed or stacking is paused.
// Threads: the source's own thread pushes; any thread attaches and detaches. Detach waits for a push
// in progress, so the writer may be closed right after it.
class RecordingTap
{
public:
    // Null detaches.
    void Attach(RecordingWriter *writer)
    {
        std::lock_guard guard(lock);
        current = writer;
        attached = writer != nullptr;
    }
    bool Attached() const { return attached.load(std::memory_order_relaxed); }

    void Profile(std::int64_t encoder, std::uint32_t state, const std::complex<double> *xz,
                 const std::uint8_t *intensity, std::uint32_t count)
    {
        if (!Attached())
            return;
        std::lock_guard guard(lock);
        if (current != nullptr)
            current->PushProfile(current->MicrosSinceStart(), encoder, state, xz, intensity, count);
    }

    // The sensor's measuring range changed (a sensor connected after the recording began): a note of
    // "HeightRange=<mm>", which a replay takes from there on.
    void NoteHeightRange(double zEnd);

    // `missing` profiles the sensor made never arrived: its profile number went from `before` to `after`.
    // The note stands right before the profile numbered `after`.
    void NoteMissingProfiles(std::uint32_t missing, std::uint32_t before, std::uint32_t after);

    // A grid of x, y, z triples with its intensities, as the 3D sensor delivers it.
    void Scan(std::uint32_t width, std::uint32_t height, const double (*points)[3], const std::uint16_t *intensity);

private:
    std::mutex lock;
    RecordingWriter *current = nullptr;
    std::atomic<bool> attached{false};
    std::vector<ScanPoint> scanPoints; // kept between scans
};

} // namespace recording

#pragma once
#include "pointstream/ProfileSink.h"
#include "recording/RecordingTap.h"
#include "viewer/CloudSession.h"

#include <atomic>
#include <cstdint>

namespace cli
{

// The cloud as the acquisition loop and the stream client feed it in the program: the same cloud session,
// its view open for the whole recording. It also enforces --profiles, and a raw recording ends with the
// last profile stacked, so that its replay gives this very cloud.
// Threads: the acquisition or receive thread calls the append operations; the main thread reads
// Profiles() and Done().
class CloudTarget : public pointstream::IStreamSink
{
public:
    CloudTarget(viewer::CloudSession &cloudSession, std::int64_t profileCountLimit)
        : cloud(cloudSession), appender(cloudSession.Appender), profileLimit(profileCountLimit)
    {
        appender.OnStopGetting = [this] { done = true; };
        cloudSession.SetViewOpen(true);
    }
    ~CloudTarget() { appender.OnStopGetting = nullptr; }

    // The tap of the raw recording, detached when --profiles is reached (set before the source runs).
    void StopRecordingAtLimit(recording::RecordingTap &tap) { recordingTap = &tap; }

    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { appender.HeightRange = zEnd; }
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override
    {
        if (!done)
            Count(cloud.Append(xz, intensity, distance));
    }
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int encoderCount) override
    {
        if (!done)
            Count(cloud.AppendRotary(xz, intensity, encoderCount));
    }
    void ClearCloud() override
    {
        if (done)
            return;
        appender.Delete3DObject();
        profiles = 0;
    }

    void PutInto2DSlot(const std::complex<double> *, int) override {}
    void Set2DSlotCount(int) override {}

    std::int64_t Profiles() const { return profiles; }
    // Profiles that reached the cloud, also those a change of direction has cleared away since.
    std::uint64_t Arrived() const { return arrived; }
    bool Done() const { return done; }
    bool StoreFull() const { return storeFull; }

private:
    void Count(viewer::AppendResult result)
    {
        if (result == viewer::AppendResult::Ignored)
            return;
        ++arrived;
        ++profiles;
        if (result == viewer::AppendResult::Stopped)
            storeFull = true;
        if (profileLimit > 0 && profiles >= profileLimit) {
            done = true;
            // On the source's thread, between this profile's record and the next one's.
            if (recordingTap != nullptr)
                recordingTap->Attach(nullptr);
        }
    }

    viewer::CloudSession &cloud;
    viewer::ProfileAppender &appender;
    const std::int64_t profileLimit;
    recording::RecordingTap *recordingTap = nullptr;
    std::atomic<std::int64_t> profiles{0};
    std::atomic<std::uint64_t> arrived{0};
    std::atomic<bool> done{false};
    std::atomic<bool> storeFull{false};
};

} // namespace cli

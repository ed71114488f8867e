#pragma once
#include "pointstream/PacketFormat.h"
#include "pointstream/ProfileSink.h"
#include "recording/RecordingTap.h"
#include "viewer/PublishedProfile.h"

#include <atomic>
#include <complex>
#include <cstdint>

namespace viewer
{
struct ViewSettings;
}

namespace pointstream
{

// The acquisition window's stepping controls as the receive thread reads them. The UI thread sets
// them whenever the controls change.
struct StreamStepping {
    std::atomic<bool> UseEncoder{false}; // RadioButtonUseEncoder checked (else time stepping)
    std::atomic<bool> Rotary{false};     // RadioGroupEncoderType on "ROTARY" (else "LINEAR")
    std::atomic<bool> TimePaused{false}; // the Tag of ButtonPauseTime is non-zero
};

// Takes the profiles out of an accepted packet and hands each one on like the profile sensor's
// acquisition loop does, with this source's own direction filter.
// Owner: the receive thread. The UI thread sets Stepping, reads and resets StreamProfileCounter,
// and attaches/detaches the sink through Sink.
class StreamProfileProcessor
{
public:
    static constexpr int ProfilePoints = 4096;
    static constexpr int PositionsPerPacket = 100; // OldEncoderValue entries
    // A filter against the current direction flips it on the eleventh step.
    static constexpr int DirectionFilterSteps = 10;

    // profileXZ: the 4096-point working profile the receive thread fills; its owner keeps it.
    StreamProfileProcessor(viewer::ViewSettings &settings, std::complex<double> *profileXZ);

    void newPacketArrived(const std::uint8_t *packet, const PacketHeader &header);
    // A recorded profile, decoded as newPacketArrived decodes it: profile k of its packet, count points
    // (at most ProfilePoints) with their 8-bit intensities. Stacked and handed on like a live one.
    void ReplayProfile(int k, const std::complex<double> *xz, const std::uint8_t *intensity, int count,
                       std::int32_t encoder);

    // Every decoded profile with its encoder and its number in the packet (as the state word), for a
    // recording.
    recording::RecordingTap Tap;

    ProfileSinkGate Sink;
    StreamStepping Stepping;
    std::atomic<std::uint32_t> StreamProfileCounter{0};
    // The last profile of the latest packet, for "Save 2D point cloud" on the UI thread.
    viewer::PublishedProfile Latest;

    // The profile being processed.
    double StreamX[ProfilePoints] = {};
    double StreamZ[ProfilePoints] = {};
    std::int32_t StreamRawIntensity[ProfilePoints] = {};
    std::uint8_t StreamIntensity[ProfilePoints] = {};
    int StreamPointCount = 0;
    std::int32_t StreamEncoder = 0;

    // Direction filter state, kept for the whole run.
    double OldEncoderValue[PositionsPerPacket] = {};
    bool OldDistanceNegative = false;
    int FilterCounterDirection = 0;

private:
    void ProcessScannerData(int k, IStreamSink *sink);
    void StackProfile(int k, IStreamSink *sink);
    // Counts a step in `backward` direction; returns true when the direction flips.
    bool DirectionFlips(bool backward);

    viewer::ViewSettings &Settings;
    std::complex<double> *ProfileXZ;
};

} // namespace pointstream

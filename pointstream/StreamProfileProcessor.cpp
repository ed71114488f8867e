/*
 * Copies each profile of a packet into member buffers, converts it into the shared working
 * profile, offers it to the recording tap and then stacks it into the sink as the stepping
 * controls ask. Replayed profiles join at StackProfile and so bypass the tap. Both paths use the
 * same buffers and direction state, so their calls must not overlap.
 */
#include "pointstream/StreamProfileProcessor.h"

#include "viewer/ViewSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pointstream
{

StreamProfileProcessor::StreamProfileProcessor(viewer::ViewSettings &settings, std::complex<double> *profileXZ)
    : Settings(settings), ProfileXZ(profileXZ)
{
}

void StreamProfileProcessor::newPacketArrived(const std::uint8_t *packet, const PacketHeader &header)
{
    // The reassembler has checked the header, so every profile lies inside the packet. Beyond the
    // limits only the first profiles and points are used; the sender's N still places the fields.
    const std::size_t sent = header.PointsPerProfile;
    const std::size_t n = header.UsedPoints();
    // Held for the whole packet, so the sink stays the same for all its profiles and Detach waits
    // until the last one is through.
    auto held = Sink.Hold();
    for (std::uint32_t k = 0; k < header.UsedProfiles(); ++k) {
        const std::uint8_t *profile = packet + header.ProfileOffset(k);
        std::memcpy(StreamX, profile, 8 * n);
        // The fields follow each other at the sender's spacing: with 5000 points sent and 4096
        // used, z starts at byte 40000 although only 32768 bytes of x were copied.
        std::memcpy(StreamZ, profile + 8 * sent, 8 * n);
        std::memcpy(StreamRawIntensity, profile + 16 * sent, 4 * n);
        StreamEncoder = header.Encoder;
        StreamPointCount = static_cast<int>(n);
        ProcessScannerData(static_cast<int>(k), held.Sink());
    }
    Latest.Publish(ProfileXZ, StreamIntensity);
    if (held.Sink() != nullptr)
        held.Sink()->Set2DSlotCount(static_cast<int>(header.UsedProfiles()));
}

bool StreamProfileProcessor::DirectionFlips(bool backward)
{
    // One step in the current direction clears the count, so only an unbroken run of steps against
    // it can flip it.
    if (OldDistanceNegative == backward) {
        FilterCounterDirection = 0;
        return false;
    }
    if (++FilterCounterDirection <= DirectionFilterSteps)
        return false;
    OldDistanceNegative = backward;
    FilterCounterDirection = 0;
    return true;
}

void StreamProfileProcessor::ProcessScannerData(int k, IStreamSink *sink)
{
    for (int i = 0; i < StreamPointCount; ++i) {
        // Same rule as the profile sensor: divide by 4 toward zero, keep the low 8 bits.
        StreamIntensity[i] = static_cast<std::uint8_t>(StreamRawIntensity[i] / 4);
        ProfileXZ[i] = {StreamX[i], StreamZ[i]};
    }
    // Clears what a longer earlier profile left, since the sink gets no point count.
    for (int i = StreamPointCount; i < ProfilePoints; ++i) {
        ProfileXZ[i] = {0.0, 0.0};
        StreamIntensity[i] = 0;
    }
    Tap.Profile(StreamEncoder, static_cast<std::uint32_t>(k), ProfileXZ, StreamIntensity,
                static_cast<std::uint32_t>(StreamPointCount));
    StackProfile(k, sink);
}

void StreamProfileProcessor::ReplayProfile(int k, const std::complex<double> *xz, const std::uint8_t *intensity,
                                           int count, std::int32_t encoder)
{
    count = std::clamp(count, 0, ProfilePoints);
    // A packet holds at most MaxProfilesPerPacket profiles, and the 2D view as many slots.
    k = std::clamp(k, 0, static_cast<int>(MaxProfilesPerPacket) - 1);
    std::copy(xz, xz + count, ProfileXZ);
    std::copy(intensity, intensity + count, StreamIntensity);
    std::fill(ProfileXZ + count, ProfileXZ + ProfilePoints, std::complex<double>{});
    std::fill(StreamIntensity + count, StreamIntensity + ProfilePoints, std::uint8_t{0});
    StreamEncoder = encoder;
    StreamPointCount = count;
    // Taken after the buffers are filled, so the lock covers only the hand-over.
    auto held = Sink.Hold();
    StackProfile(k, held.Sink());
    Latest.Publish(ProfileXZ, StreamIntensity);
}

void StreamProfileProcessor::StackProfile(int k, IStreamSink *sink)
{
    const double encoder = static_cast<double>(StreamEncoder);
    Settings.SetCurrentEncoderValue(std::fabs(encoder));
    const double distance = encoder * Settings.GetEncoderFactor();
    StreamProfileCounter.fetch_add(1, std::memory_order_relaxed);

    if (sink != nullptr) {
        if (Stepping.UseEncoder.load()) {
            // Profile k is compared with profile k of the previous packet, not with its neighbour
            // k - 1. An unchanged distance appends nothing, so a standing encoder does not pile up
            // profiles.
            if (distance != OldEncoderValue[k]) {
                if (DirectionFlips(distance < OldEncoderValue[k]))
                    sink->ClearCloud();
                if (Stepping.Rotary.load())
                    sink->AppendAtEncoderCount(ProfileXZ, StreamIntensity, StreamEncoder);
                else
                    sink->AppendAtDistance(ProfileXZ, StreamIntensity, distance);
            }
        } else if (!Stepping.TimePaused.load()) {
            sink->AppendAtDistance(ProfileXZ, StreamIntensity, distance);
        }
        sink->PutInto2DSlot(ProfileXZ, k);
    }
    // Stored without a sink and in time stepping too, so a switch to encoder stepping compares
    // with the latest position.
    OldEncoderValue[k] = distance;
}

} // namespace pointstream

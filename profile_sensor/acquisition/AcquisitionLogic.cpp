/*
 * Keeps the live rate figures of the acquisition and decides what each profile does to the stacked
 * cloud. RateStatistics gathers counts and publishes them into AcquisitionState once a window
 * closes, where LiveInfoValue reads them as text. ProfileStacking asks DecideProfileAction, which
 * consults the DirectionFilter, and then clears or appends in the sink.
 */
#include "profile_sensor/acquisition/AcquisitionLogic.h"

#include "profile_sensor/acquisition/AcquisitionState.h"
#include "profile_sensor/acquisition/InfoText.h"
#include "viewer/ProfileSink.h"

#include <cmath>
#include <cstdio>

namespace acquisition
{

// Reads leading digits and ignores what follows: "12x" gives 12, while empty text, text without
// digits and negative numbers give 0.
int ParseMaxAmountOfProfiles(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > MaxStorePoints)
            value = MaxStorePoints + 1LL; // saturate: long digit runs must not overflow
    }
    if (negative)
        return 0;
    return static_cast<int>(value > MaxStorePoints ? MaxStorePoints : value);
}

void RateStatistics::BeginPass(std::uint32_t nowMs, AcquisitionState &state)
{
    if (nowMs - lastProfileMs >= NoProfileMs)
        state.MeasuringRateStatus = StatusNoData;
    if (nowMs - rateWindowStart >= 1000) {
        // The count is shown as Hz without dividing by the elapsed time, so passes must come often
        // enough to close the window close to 1000 ms.
        state.ScannerSpeed = profileCounter;
        rateWindowStart = nowMs;
        profileCounter = 0;
    }
    if (nowMs - encoderWindowStart > 1000) {
        const auto fps = static_cast<int>(encoderSum);
        state.GlobalEncoderFPS = fps;
        // While encoderWindowFull is false, a closing window shows its rate but cannot raise the
        // maximum.
        if (encoderWindowFull && fps > state.MaxEncoderRate.load())
            state.MaxEncoderRate = fps;
        encoderWindowFull = true;
        encoderSum = 0;
        encoderWindowStart = nowMs;
    }
}

void RateStatistics::EncoderMoved(double encoder)
{
    // Movement adds up in both directions: 10 to 15 to 12 counts 8. The cast drops the fraction of
    // each step.
    encoderSum += static_cast<std::int64_t>(std::fabs(lastEncoder - encoder));
    lastEncoder = encoder;
}

// Reports a reversal only at the sixth step in a row against the current direction (state 0 is
// forward); one step along it restarts the count, so jitter does not clear the cloud.
bool DirectionFilter::Step(double distance, double previousDistance)
{
    const bool forward = distance > previousDistance;
    const bool alongCurrent = forward ? state == 0 : state != 0;
    if (alongCurrent) {
        counter = 0;
        return false;
    }
    if (++counter <= 5)
        return false;
    state = forward ? 0 : 1;
    counter = 0;
    return true;
}

ProfileAction DecideProfileAction(const SteppingControls &controls, double distance, double previousDistance,
                                  DirectionFilter &filter)
{
    ProfileAction action;
    if (controls.UseEncoder) {
        if (distance == previousDistance)
            return action;
        action.ClearFirst = filter.Step(distance, previousDistance);
        if (controls.Rotary)
            action.AppendRotary = true;
        else
            action.AppendByDistance = true;
    } else {
        action.AppendByDistance = controls.PauseTag == 0;
    }
    return action;
}

void ProfileStacking::Stack(const SteppingControls &controls, double encoder, double distance,
                            const std::complex<double> *xz, const std::uint8_t *intensity, viewer::IProfileSink &sink,
                            bool sinkTakes)
{
    if (sinkTakes) {
        const ProfileAction action = DecideProfileAction(controls, distance, previousDistance, filter);
        // Clearing comes before appending, so the profile that confirms a reversal becomes the
        // first of the new cloud.
        if (action.ClearFirst)
            sink.ClearCloud();
        if (action.AppendByDistance)
            sink.AppendAtDistance(xz, intensity, distance);
        if (action.AppendRotary)
            sink.AppendAtEncoderCount(xz, intensity, static_cast<int>(encoder));
    }
    // Updated even when the sink takes nothing, so the next profile is compared with its direct
    // predecessor.
    previousDistance = distance;
}

bool LiveInfoValue(std::string_view caption, const AcquisitionState &state, std::string &value)
{
    char text[64];
    if (caption == RowMeasurementRate)
        std::snprintf(text, sizeof text, "%d Hz", state.ScannerSpeed.load());
    else if (caption == RowEncoder)
        std::snprintf(text, sizeof text, "%.3f", state.ProfileDistance[0].load());
    else if (caption == RowEncoderFreq)
        std::snprintf(text, sizeof text, "%d Hz", state.GlobalEncoderFPS.load());
    else if (caption == RowMaxEncoderFreq)
        std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(state.MaxEncoderRate.load()));
    else
        return false;
    value = text;
    return true;
}

} // namespace acquisition

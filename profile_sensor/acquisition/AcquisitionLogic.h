#pragma once
#include <complex>
#include <cstdint>
#include <string_view>

namespace viewer
{
class IProfileSink;
}

namespace acquisition
{

struct AcquisitionState;
struct SteppingControls;

// The encoder count arrives as an unsigned 32-bit word; counts above 2147483647 are negative.
inline double EncoderAsSigned(std::uint32_t raw)
{
    return static_cast<double>(static_cast<std::int32_t>(raw));
}

// Text of the "Max amount of points" edit as a count of points: leading blanks and decimal digits
// (anything after them is ignored), 0 without digits or for a negative number, at most 72,000,000.
int ParseMaxAmountOfProfiles(std::string_view text);

// Profile-rate and encoder-rate windows of one acquisition run.
// Owner: the acquisition thread; the figures go to the window's AcquisitionState.
class RateStatistics
{
public:
    // Without a profile for this long the measuring-rate picture shows "no data".
    static constexpr std::uint32_t NoProfileMs = 1000;

    explicit RateStatistics(std::uint32_t startMs)
        : rateWindowStart(startMs), encoderWindowStart(startMs), lastProfileMs(startMs)
    {
    }

    // Top of each loop pass: closes a one-second profile window (ScannerSpeed) and an encoder
    // window of more than a second (GlobalEncoderFPS, MaxEncoderRate). A sensor that stays connected
    // but sends nothing turns MeasuringRateStatus to StatusNoData after NoProfileMs.
    void BeginPass(std::uint32_t nowMs, AcquisitionState &state);
    // After an encoder reset the next encoder window does not count toward the maximum.
    void EncoderReset() { encoderWindowFull = false; }
    void CountProfile(std::uint32_t nowMs)
    {
        ++profileCounter;
        lastProfileMs = nowMs;
    }
    // Sensor 0 moved to a new distance: adds the counts travelled since the last change.
    void EncoderMoved(double encoder);

    int ProfileCounter() const { return profileCounter; }
    std::int64_t EncoderSum() const { return encoderSum; }

private:
    std::uint32_t rateWindowStart;
    std::uint32_t encoderWindowStart;
    std::uint32_t lastProfileMs;
    int profileCounter = 0;
    std::int64_t encoderSum = 0;
    bool encoderWindowFull = false;
    double lastEncoder = 0.0;
};

// Profiles the sensor made that never reached the acquisition loop, from the sensor's own profile
// numbers (one more per profile made). A number that does not move on (a new connection, a sensor
// that does not number its profiles) starts the count again from there.
// Owner: one acquisition thread.
class ProfileGapCounter
{
public:
    // The number of profiles missing right before the one numbered `number`.
    std::uint32_t Take(std::uint32_t number)
    {
        const auto step = static_cast<std::int32_t>(number - last);
        const bool follows = counting && step > 0;
        counting = true;
        last = number;
        return follows ? static_cast<std::uint32_t>(step - 1) : 0;
    }
    std::uint32_t Last() const { return last; }

private:
    bool counting = false;
    std::uint32_t last = 0;
};

// Encoder direction filter: after six steps against the current direction (with no step along it in
// between) the direction flips and the cloud is started anew. The start state (-1) counts as backward.
// Owner: one acquisition thread; the counter is process-wide and outlives the thread.
class DirectionFilter
{
public:
    explicit DirectionFilter(int &counterDirection) : counter(counterDirection) {}
    // One step from previous to distance (they differ); true when the cloud must be cleared.
    bool Step(double distance, double previousDistance);
    int DirectionState() const { return state; }

private:
    int &counter;
    int state = -1; // -1 start, 0 forward, 1 backward
};

// What the acquisition loop does with one profile for the 3D store.
struct ProfileAction {
    bool ClearFirst = false;       // the direction filter asks for a new cloud
    bool AppendByDistance = false; // linear encoder or time stepping
    bool AppendRotary = false;     // rotary encoder: by count, with the rotary flag
    bool operator==(const ProfileAction &) const = default;
};

// Decides the store action for one profile from the stepping controls. Encoder stepping acts only when
// the distance changed (and runs the direction filter); time stepping appends unless paused.
ProfileAction DecideProfileAction(const SteppingControls &controls, double distance, double previousDistance,
                                  DirectionFilter &filter);

// One profile into the cloud as the acquisition loop stacks it: the store action from the stepping
// controls and the distance, then the hand-over to the sink. A replay of a recorded run stacks through
// the same object, so it builds the cloud the live run built.
// Owner: one acquisition or replay thread.
class ProfileStacking
{
public:
    static constexpr double NoPreviousDistance = -1e11;

    explicit ProfileStacking(int &filterCounterDirection) : filter(filterCounterDirection) {}

    // sinkTakes: the sink takes profiles now (the 3D view is open); the distance is remembered either way.
    void Stack(const SteppingControls &controls, double encoder, double distance, const std::complex<double> *xz,
               const std::uint8_t *intensity, viewer::IProfileSink &sink, bool sinkTakes);
    double PreviousDistance() const { return previousDistance; }

private:
    DirectionFilter filter;
    double previousDistance = NoPreviousDistance;
};

// Rows of the info list that the one-second timer refreshes; nullptr-free text for a caption, or
// false when the caption is not one of them.
bool LiveInfoValue(std::string_view caption, const AcquisitionState &state, std::string &value);

} // namespace acquisition

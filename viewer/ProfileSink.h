#pragma once
#include <complex>
#include <cstdint>

namespace viewer
{

// Where every source delivers its profiles for the cloud: the program's acquisition window or the
// command-line recorder, both in front of the cloud session. Called on the source's own thread.
class IProfileSink
{
public:
    virtual ~IProfileSink() = default;
    // False while nothing takes profiles (no 3D view open); the source skips its stacking then.
    virtual bool TakesProfiles() = 0;
    // The far end of the colour range, in mm.
    virtual void SetHeightRange(double zEnd) = 0;
    // Appends a profile (4096 points, 4096 intensities) at the travel distance in mm.
    virtual void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) = 0;
    // Appends a profile by rotary encoder count.
    virtual void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity,
                                      int encoderCount) = 0;
    // Empties the cloud before the next append.
    virtual void ClearCloud() = 0;
};

} // namespace viewer

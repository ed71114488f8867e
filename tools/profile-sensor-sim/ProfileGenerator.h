#pragma once
#include "SensorState.h"
#include "SimOptions.h"
#include "TriangulationModel.h"

#include <cstdint>
#include <vector>

namespace profilesim
{

// Builds profile frames of the synthetic scene: objects on a conveyor passing under the laser line,
// moved by the encoder. One generator per connection; its frame buffer is allocated once.
class ProfileGenerator
{
public:
    ProfileGenerator(const SimOptions &simOptions, const TriangulationModel &sensorModel);

    // The complete frame (wire header included) of one profile.
    const std::vector<char> &Build(const SensorSettings &settings, std::uint32_t encoder, std::int64_t travelCounts,
                                   std::uint16_t profileNumber);
    // A frame that breaks the format in one of several ways, chosen by kind.
    const std::vector<char> &BuildMalformed(long kind);

    static constexpr double MmPerCount = 0.05;

private:
    struct Surface {
        double height;       // mm above the belt
        double reflectivity; // 0..1
    };
    Surface SceneAt(double x, double y) const; // y: travel within one scene period
    double Uniform();
    double Gaussian();

    const SimOptions &options;
    const TriangulationModel &model;
    std::vector<char> frame;
    std::uint64_t random;
    static constexpr int GaussianTableBits = 12;
    std::vector<double> gaussianTable;
};

} // namespace profilesim

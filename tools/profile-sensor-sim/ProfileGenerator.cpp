#include "ProfileGenerator.h"

#include "devices/profilink/ProfilinkWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace profilesim
{

namespace wire = profilink::wire;

namespace
{
constexpr double ScenePeriod = 300.0; // mm of travel after which the objects repeat
constexpr double MaxRawIntensity = 1200.0;
} // namespace

ProfileGenerator::ProfileGenerator(const SimOptions &simOptions, const TriangulationModel &sensorModel)
    : options(simOptions), model(sensorModel), frame(sizeof(wire::FrameHeader) + wire::MaxProfilePayload),
      random(0x9E3779B97F4A7C15ull ^ simOptions.seed)
{
    gaussianTable.resize(std::size_t{1} << GaussianTableBits);
    for (double &value : gaussianTable) // sum of four uniforms, scaled to unit variance
        value = (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508;
}

double ProfileGenerator::Uniform()
{
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return static_cast<double>(random >> 11) * (1.0 / 9007199254740992.0);
}

double ProfileGenerator::Gaussian()
{
    // One draw picks a precomputed normal deviate: thousands of points per profile at 4000 Hz.
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return gaussianTable[random >> (64 - GaussianTableBits)];
}

ProfileGenerator::Surface ProfileGenerator::SceneAt(double x, double y) const
{
    if (options.scene == SceneKind::Flat)
        return {TriangulationModel::ZRange * 0.4, 0.6};
    // A box, a cylinder lying along the travel, and a wedge rising towards its back edge.
    if (y >= 20 && y <= 80 && x >= -30 && x <= -5)
        return {25.0, 0.8};
    if (y >= 110 && y <= 200 && std::abs(x - 20) < 15) {
        const double dx = x - 20;
        const double h = std::sqrt(225.0 - dx * dx);
        return {h, h > 13.5 ? 1.0 : 0.7};
    }
    if (y >= 220 && y <= 280 && std::abs(x) < 35)
        return {std::min(45.0, (y - 220) * 0.75) * (1 - std::abs(x) / 35.0), 0.75};
    const bool stripe = static_cast<int>(x + 1000.0) % 20 < 2; // belt marking
    return {0.0, stripe ? 0.15 : 0.35};
}

const std::vector<char> &ProfileGenerator::Build(const SensorSettings &settings, std::uint32_t encoder,
                                                 std::int64_t travelCounts, std::uint16_t profileNumber)
{
    const int n = options.EffectivePoints();
    const bool twoSignals = settings.signalEnable == 3;
    double travel = std::fmod(static_cast<double>(travelCounts) * MmPerCount, ScenePeriod);
    if (travel < 0)
        travel += ScenePeriod;
    const double belt = TriangulationModel::ZStart + TriangulationModel::ZRange * 0.85;
    const int rowFirst = settings.roiOffset, rowEnd = settings.roiOffset + settings.roiHeight;

    const std::uint8_t flags = options.pixels ? wire::ProfileHasPixels : 0;
    wire::FrameHeader header = wire::MakeHeader(wire::Profile, 0, wire::ProfilePayloadSize(n, flags));
    wire::ProfileHeader profile{};
    profile.encoder = encoder;
    profile.profileNumber = profileNumber;
    profile.count = static_cast<std::uint32_t>(n);
    profile.flags = flags;
    profile.scannerState = static_cast<std::uint32_t>(settings.ScannerState());
    frame.resize(sizeof(header) + wire::MaxProfilePayload);
    char *out = frame.data();
    std::memcpy(out, &header, sizeof(header));
    std::memcpy(out + sizeof(header), &profile, sizeof(profile));
    auto *xs = reinterpret_cast<double *>(out + sizeof(header) + sizeof(profile));
    auto *zs = xs + n;
    auto *intensities = reinterpret_cast<std::int32_t *>(zs + n);
    auto *widths = intensities + n;
    // Pixels go out only when flagged; without the flag they land in the spare room cut off below.
    auto *pixelColumns = reinterpret_cast<float *>(widths + n);
    auto *pixelRows = pixelColumns + n;

    const int columnsUsed = twoSignals ? (n + 1) / 2 : n;
    for (int j = 0; j < n; ++j) {
        xs[j] = zs[j] = 0.0;
        intensities[j] = widths[j] = 0;
        if (flags != 0)
            pixelColumns[j] = pixelRows[j] = 0.0f;
        if (!settings.laserOn || Uniform() < options.dropouts)
            continue;
        const int columnIndex = twoSignals ? j / 2 : j;
        const bool secondSignal = twoSignals && (j % 2 == 1);
        const double column = columnsUsed > 1 ? (model.Columns() - 1.0) * columnIndex / (columnsUsed - 1) : 0.0;
        // The ray of this column meets the surface where distance and width agree; two steps come close enough.
        double distance = belt;
        Surface surface{0, 0};
        for (int step = 0; step < 2; ++step) {
            const double x = (column / (model.Columns() - 1) - 0.5) * model.WidthAt(distance);
            surface = SceneAt(x, travel);
            const double next = belt - surface.height;
            if (next == distance)
                break; // on the belt: settled at once
            distance = next;
        }
        if (secondSignal) { // a weaker reflection just behind the surface, on objects only
            if (surface.height <= 0)
                continue;
            distance += 3.0;
            surface.reflectivity *= 0.3;
        }
        distance += Gaussian() * options.noise;
        const double row = model.RowOfDistance(distance);
        if (row < 0 || row > model.Rows() - 1 || row < rowFirst || row >= rowEnd)
            continue;
        const double raw = surface.reflectivity * settings.exposureTime * 10.0 * (1.0 + 0.05 * Gaussian());
        xs[j] = (column / (model.Columns() - 1) - 0.5) * model.WidthAt(distance);
        zs[j] = distance;
        intensities[j] = std::max(1, static_cast<int>(std::min(raw, MaxRawIntensity)));
        widths[j] = 3 + static_cast<int>(surface.reflectivity * 4 + Uniform() * 2);
        if (flags != 0) {
            pixelColumns[j] = static_cast<float>(column);
            pixelRows[j] = static_cast<float>(row);
        }
    }
    frame.resize(sizeof(header) + header.payloadLength);
    return frame;
}

const std::vector<char> &ProfileGenerator::BuildMalformed(long kind)
{
    const std::uint32_t small = 16;
    wire::ProfileHeader profile{};
    wire::FrameHeader header{};
    switch (kind % 4) {
    case 0: // more points than any profile may have, in a frame sized for a few
        profile.count = 5000;
        header = wire::MakeHeader(wire::Profile, 0, wire::ProfilePayloadSize(small));
        break;
    case 1: // count and length disagree
        profile.count = small + 1;
        header = wire::MakeHeader(wire::Profile, 0, wire::ProfilePayloadSize(small));
        break;
    case 2: // longer than a profile frame can be
        profile.count = wire::MaxPoints + 1;
        profile.flags = wire::ProfileHasPixels;
        header = wire::MakeHeader(wire::Profile, 0, wire::ProfilePayloadSize(wire::MaxPoints + 1, profile.flags));
        break;
    default: // a frame type nobody knows
        header = wire::MakeHeader(static_cast<wire::Type>(0x7F), 0, wire::ProfilePayloadSize(small));
        profile.count = small;
        break;
    }
    frame.assign(sizeof(header) + header.payloadLength, '\x5A');
    std::memcpy(frame.data(), &header, sizeof(header));
    std::memcpy(frame.data() + sizeof(header), &profile, sizeof(profile));
    return frame;
}

} // namespace profilesim

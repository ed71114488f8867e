/*
 * Produces the profiles that are streamed, either computed from a running index or read from a
 * text file. Both ways fill the same ProfilePoints arrays, with X, Z and Intensity kept at equal
 * length, and scale intensity to the raw range that the receiver divides by 4.
 */
#include "SceneSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pointstream
{

// The result depends only on points and index, so a scene can be repeated exactly. The arrays are
// resized, which lets the caller reuse one object.
void SyntheticProfile(std::uint32_t points, std::uint64_t index, ProfilePoints &out)
{
    out.X.resize(points);
    out.Z.resize(points);
    out.Intensity.resize(points);
    const double phase = 0.05 * static_cast<double>(index % 100000);
    const double bumpCentre = 40.0 * std::sin(phase * 0.3);
    for (std::uint32_t i = 0; i < points; ++i) {
        // Spreads the points evenly with both ends included: 5 points give -50, -25, 0, 25, 50. A
        // single point sits at 0, which avoids dividing by zero.
        const double x = points > 1 ? -50.0 + 100.0 * i / (points - 1) : 0.0;
        const double bump = 15.0 * std::exp(-(x - bumpCentre) * (x - bumpCentre) / 50.0);
        out.X[i] = x;
        out.Z[i] = 20.0 + 5.0 * std::sin(x / 8.0 + phase) + bump;
        // Stays within 200 to 999 and shifts by one with each profile.
        out.Intensity[i] = static_cast<std::int32_t>(200 + (i * 7 + index) % 800);
    }
}

bool LoadPointCloudProfiles(const std::string &fileName, std::uint32_t maxPoints, std::vector<ProfilePoints> &out,
                            std::string &error)
{
    std::ifstream file(fileName);
    if (!file) {
        error = "cannot open " + fileName;
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's profiles as they
    // were.
    out.clear();
    constexpr std::size_t MaxLineLength = 4096;
    std::string line;
    std::size_t lineNumber = 0;
    bool haveY = false;
    double lastY = 0.0;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (line.size() > MaxLineLength)
            continue;
        double x, y, z, intensity = -1.0;
        char *end = nullptr;
        const char *p = line.c_str();
        x = std::strtod(p, &end);
        if (end == p)
            continue;
        p = end;
        y = std::strtod(p, &end);
        if (end == p)
            continue;
        p = end;
        z = std::strtod(p, &end);
        if (end == p)
            continue;
        p = end;
        // A missing fourth number leaves end at p and intensity at -1, which is replaced by a
        // default below.
        const double maybeIntensity = std::strtod(p, &end);
        if (end != p)
            intensity = maybeIntensity;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            continue;
        // Y is compared exactly, and only with the previous point: a Y that returns later starts a
        // new profile. A full profile is continued in a new one with the same Travel.
        if (!haveY || y != lastY || out.back().X.size() >= maxPoints) {
            out.emplace_back();
            out.back().Travel = y;
            lastY = y;
            haveY = true;
        }
        ProfilePoints &profile = out.back();
        profile.X.push_back(x);
        profile.Z.push_back(z);
        // Caps at 255, drops the fraction and multiplies by 4: 300 becomes 1020 and 12.7 becomes
        // 48. A missing or negative level counts as 200 and becomes 800.
        const double level = intensity >= 0.0 ? std::fmin(intensity, 255.0) : 200.0;
        profile.Intensity.push_back(static_cast<std::int32_t>(level) * 4);
    }
    if (out.empty()) {
        error = "no points in " + fileName + " (" + std::to_string(lineNumber) + " lines read)";
        return false;
    }
    return true;
}

} // namespace pointstream

#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pointstream
{

// One profile to send: up to 4096 points with raw intensities (the receiver divides them by 4).
struct ProfilePoints {
    std::vector<double> X, Z;
    std::vector<std::int32_t> Intensity;
    double Travel = 0.0; // Y of a replayed file, mm
};

// A synthetic scene: a wavy surface with a moving bump, N points from -50 to 50 mm.
void SyntheticProfile(std::uint32_t points, std::uint64_t index, ProfilePoints &out);

// Reads a point-cloud text file ("X Y Z" or "X Y Z I" per line) into profiles: consecutive lines with
// the same Y form one profile of at most maxPoints points. Lines that are no such numbers are skipped;
// error gets a reason when nothing usable was read.
bool LoadPointCloudProfiles(const std::string &fileName, std::uint32_t maxPoints, std::vector<ProfilePoints> &out,
                            std::string &error);

} // namespace pointstream

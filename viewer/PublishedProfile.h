#pragma once
#include <algorithm>
#include <complex>
#include <cstdint>
#include <mutex>

namespace viewer
{

// The last complete profile of a source (4096 points and intensities) for readers on other threads
// (the 2D view, the 2D file): copied whole under its lock, so a reader never meets a profile that is
// being replaced. The source's thread publishes; any thread copies.
class PublishedProfile
{
public:
    static constexpr int Points = 4096;

    void Publish(const std::complex<double> *xz, const unsigned char *intensity)
    {
        std::lock_guard guard(lock);
        std::copy(xz, xz + Points, profileXZ);
        std::copy(intensity, intensity + Points, profileIntensity);
        published = true;
    }
    // False (nothing copied) before the first profile.
    bool CopyTo(std::complex<double> *xz, unsigned char *intensity) const
    {
        std::lock_guard guard(lock);
        if (!published)
            return false;
        std::copy(profileXZ, profileXZ + Points, xz);
        std::copy(profileIntensity, profileIntensity + Points, intensity);
        return true;
    }

private:
    mutable std::mutex lock;
    std::complex<double> profileXZ[Points] = {};
    unsigned char profileIntensity[Points] = {};
    bool published = false;
};

} // namespace viewer

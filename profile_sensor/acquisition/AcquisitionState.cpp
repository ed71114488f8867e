/*
 * Passes the latest profile between threads by copying points and intensities under one lock, so a
 * reader never gets points from one profile with intensities from another.
 */
#include "profile_sensor/acquisition/AcquisitionState.h"

#include <algorithm>

namespace acquisition
{

void PublishedProfile::Publish(const std::complex<double> *xz, const unsigned char *intensity)
{
    std::lock_guard guard(lock);
    std::copy(xz, xz + ProfilePoints, profileXZ);
    std::copy(intensity, intensity + ProfilePoints, profileIntensity);
    published = true;
}

bool PublishedProfile::CopyTo(std::complex<double> *xz, unsigned char *intensity) const
{
    std::lock_guard guard(lock);
    // Before the first Publish the caller's arrays stay untouched.
    if (!published)
        return false;
    std::copy(profileXZ, profileXZ + ProfilePoints, xz);
    std::copy(profileIntensity, profileIntensity + ProfilePoints, intensity);
    return true;
}

} // namespace acquisition

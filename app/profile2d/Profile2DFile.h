#pragma once
#include <complex>
#include <cstdint>
#include <string>

namespace profile2d
{

constexpr int ProfilePoints = 4096;

// Writes the 2D profile file: 4096 lines "X   Z   IIII" ("%0.4lf   %0.4lf   %0.4d") each ended by
// "\r\n", in index order. Z is the distance from the sensor, zStart + (zRange - z), or 0 where the
// height z is exactly 0. An existing file is replaced. Returns false when the file cannot be written.
bool WriteProfile2DFile(const std::string &fileName, const std::complex<double> *profileXZ,
                        const std::uint8_t *profileIntensity, double zStart, double zRange);

// The same file for a profile of the point stream, which has no sensor range to measure from: Z is the
// height as the stream sent it.
bool WriteStreamProfile2DFile(const std::string &fileName, const std::complex<double> *profileXZ,
                              const std::uint8_t *profileIntensity);

} // namespace profile2d

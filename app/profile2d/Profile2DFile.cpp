#include "app/profile2d/Profile2DFile.h"

#include "platform/ReplacingFile.h"

#include <cstdio>
#include <string>

namespace profile2d {

namespace
{
// Writes the 4096 lines; zColumn gives the second field from the point's z.
template <typename ZColumn>
bool WriteLines(const std::string &fileName, const std::complex<double> *profileXZ,
                const std::uint8_t *profileIntensity, ZColumn zColumn)
{
    if (fileName.empty())
        return false;
    std::string text;
    text.reserve(ProfilePoints * 48);
    char line[1024];  // two doubles up to DBL_MAX in %0.4lf take about 630 characters
    for (int i = 0; i < ProfilePoints; ++i) {
        // "%.4d" prints exactly what the file's defined "%0.4d" prints (the 0 flag yields to the precision).
        const int length = std::snprintf(line, sizeof line, "%0.4lf   %0.4lf   %.4d\r\n", profileXZ[i].real(),
                                         zColumn(profileXZ[i].imag()), static_cast<int>(profileIntensity[i]));
        if (length < 0 || length >= static_cast<int>(sizeof line))
            return false;
        text.append(line, static_cast<std::size_t>(length));
    }
    // Explicit "\r\n": the same bytes on every platform. The old file stays until the new one is complete.
    return platform::ReplaceFileWith(fileName, text);
}
} // namespace

bool WriteProfile2DFile(const std::string &fileName, const std::complex<double> *profileXZ,
                        const std::uint8_t *profileIntensity, double zStart, double zRange)
{
    return WriteLines(fileName, profileXZ, profileIntensity,
                      [&](double z) { return z == 0.0 ? 0.0 : zStart + (zRange - z); });
}

bool WriteStreamProfile2DFile(const std::string &fileName, const std::complex<double> *profileXZ,
                              const std::uint8_t *profileIntensity)
{
    return WriteLines(fileName, profileXZ, profileIntensity, [](double z) { return z; });
}

}  // namespace profile2d

#include "app/profile2d/Profile2DFile.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace profile2d {

bool WriteProfile2DFile(const std::string& fileName, const std::complex<double>* profileXZ,
                        const std::uint8_t* profileIntensity, double zStart, double zRange)
{
    if (fileName.empty())
        return false;
    // Binary mode with explicit "\r\n": the same bytes on every platform.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    std::vector<char> text;
    text.reserve(ProfilePoints * 48);
    char line[1024];  // two doubles up to DBL_MAX in %0.4lf take about 630 characters
    for (int i = 0; i < ProfilePoints; ++i) {
        const double z = profileXZ[i].imag();
        const double distance = z == 0.0 ? 0.0 : zStart + (zRange - z);
        // "%.4d" prints exactly what the file's defined "%0.4d" prints (the 0 flag yields to the precision).
        const int length = std::snprintf(line, sizeof line, "%0.4lf   %0.4lf   %.4d\r\n", profileXZ[i].real(),
                                         distance, static_cast<int>(profileIntensity[i]));
        if (length < 0 || length >= static_cast<int>(sizeof line))
            return false;
        text.insert(text.end(), line, line + length);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace profile2d

#include "app/profile2d/Profile2DFile.h"

#include "platform/ReplacingFile.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace profile2d
{

namespace
{
// Appends separator and value with four decimals ("%0.4lf" in the C locale); null when it does not fit.
char *AppendFixed4(char *at, char *end, double value, const char *separator = "")
{
    for (; *separator != '\0'; ++separator) {
        if (at == end)
            return nullptr;
        *at++ = *separator;
    }
    const std::to_chars_result written = std::to_chars(at, end, value, std::chars_format::fixed, 4);
    return written.ec == std::errc() ? written.ptr : nullptr;
}

// Writes the 4096 lines; zColumn gives the second field from the point's z.
template <typename ZColumn>
bool WriteLines(const std::string &fileName, const std::complex<double> *profileXZ,
                const std::uint8_t *profileIntensity, ZColumn zColumn)
{
    if (fileName.empty())
        return false;
    std::string text;
    text.reserve(ProfilePoints * 48);
    char line[1024]; // two doubles up to DBL_MAX with four decimals take about 630 characters
    char *const end = line + sizeof line;
    for (int i = 0; i < ProfilePoints; ++i) {
        // Each line is "%0.4lf   %0.4lf   %.4d\r\n" with "." as the decimal point: printf's "%lf" would
        // follow the C locale, which Qt takes from the operator's environment (a comma in Germany).
        char *at = AppendFixed4(line, end, profileXZ[i].real());
        at = at ? AppendFixed4(at, end, zColumn(profileXZ[i].imag()), "   ") : nullptr;
        if (at == nullptr || end - at < 16)
            return false;
        // "%.4d" prints exactly what the file's defined "%0.4d" prints (the 0 flag yields to the precision).
        at +=
            std::snprintf(at, static_cast<std::size_t>(end - at), "   %.4d\r\n", static_cast<int>(profileIntensity[i]));
        text.append(line, static_cast<std::size_t>(at - line));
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

} // namespace profile2d

/*
 * Turns what an operator types, and what the sensor reports as text, into values the program can
 * use. Two functions fit an edited value between a Min and a Max given as text, and report the
 * first text that is not a number instead of throwing. Others take the sensor's stack modes from a
 * count, through the descriptor's exposures and image counts, to the captions of the mode selector
 * and the item to select. The functions keep no state; results go back by return value or through
 * reference parameters.
 */
#include "sensor3d/settings/InputRules.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace sensor3d::settings
{

namespace
{

// Parses into a long long first, so a number outside the int range is refused rather than wrapped.
// On failure value keeps what it had.
bool ToInt(const std::string &text, int &value)
{
    long long parsed = 0;
    if (!platform::ParseInteger(text, parsed) || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

std::string NotAnInteger(const std::string &text)
{
    return "'" + text + "' is not a valid integer value";
}
std::string NotAFloat(const std::string &text)
{
    return "'" + text + "' is not a valid floating point value";
}

} // namespace

EditResult ClampEditInteger(const std::string &text, const std::string &minText, const std::string &maxText)
{
    int value = 0, min = 0, max = 0;
    if (!ToInt(text, value))
        return {false, false, {}, NotAnInteger(text)};
    // Both limits must parse even when the typed value lies between them, because the clamping
    // below needs real numbers.
    if (!ToInt(maxText, max))
        return {false, false, {}, NotAnInteger(maxText)};
    if (!ToInt(minText, min))
        return {false, false, {}, NotAnInteger(minText)};
    if (value > max)
        value = max;
    // Min is applied last and so wins over a smaller Max: 5 with Min 10 and Max 3 becomes 3, then
    // 10.
    if (value < min)
        value = min;
    return {true, true, std::to_string(value), {}};
}

EditResult ApplyListEditRules(const std::string &answer, const std::string &minText, const std::string &maxText)
{
    if (answer.empty())
        return {true, false, {}, {}};
    double value = 0, max = 0, min = 0;
    if (!platform::ParseFloat(answer, value))
        return {false, false, {}, NotAFloat(answer)};
    if (!platform::ParseFloat(maxText, max))
        return {false, false, {}, NotAFloat(maxText)};
    std::string result = answer;
    if (value > max) {
        // The limit is taken over as text, so its own notation, such as "2.50", is kept.
        result = maxText;
    } else {
        // Min is parsed only on this path; an answer above Max is already settled without it.
        if (!platform::ParseFloat(minText, min))
            return {false, false, {}, NotAFloat(minText)};
        if (value < min)
            result = minText;
    }
    // A "." in either limit marks a fractional setting, and the text then stays as typed.
    // Otherwise the fraction is cut toward zero: "7.9" between "0" and "10" gives "7".
    if (minText.find('.') == std::string::npos && maxText.find('.') == std::string::npos) {
        double number = 0;
        platform::ParseFloat(result, number); // the answer or a limit, both parsed above
        const double whole = std::trunc(number);
        // The bounds are tested before the cast, since converting a double beyond the int range is
        // undefined.
        const int integer = whole >= INT_MAX ? INT_MAX : whole <= INT_MIN ? INT_MIN : static_cast<int>(whole);
        result = std::to_string(integer);
    }
    return {true, true, result, {}};
}

double StackModeDurationSeconds(double maxExposureUs, int images)
{
    // The exposure is turned into milliseconds and 1.8 ms is added for each image: 1000 us and 100
    // images give 2.8 ms * 100 = 0.28 s.
    return ((maxExposureUs / 1000.0 + 1.8) / 1000.0) * images;
}

std::vector<std::string> ModeComboItems(int n, const std::vector<double> &maxExposures, const std::vector<int> &images,
                                        char decimalPoint)
{
    std::vector<std::string> items;
    // ReadStackModes skips absent values, which shifts later entries forward. Only lists of full
    // length can be matched to modes by position.
    const bool withDuration =
        n >= 0 && maxExposures.size() == static_cast<std::size_t>(n) && images.size() == static_cast<std::size_t>(n);
    for (int m = 1; m <= n; ++m) {
        std::string item = "Mode " + std::to_string(m);
        if (withDuration) {
            char text[64];
            const double t = StackModeDurationSeconds(maxExposures[m - 1], images[m - 1]);
            // std::to_chars ignores the locale and writes ".", which the next step replaces. If
            // the number does not fit the buffer, the item keeps its plain caption.
            const auto end = std::to_chars(text, text + sizeof text, t, std::chars_format::fixed, 2);
            if (end.ec == std::errc()) {
                std::replace(text, end.ptr, '.', decimalPoint);
                item += " (" + std::string(text, end.ptr) + " sec.)";
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

int SelectModeIndex(int lastIndex, int itemCount)
{
    if (itemCount <= 0)
        return -1;
    // A remembered index may come from a longer list: 4 with three items selects 0.
    return lastIndex >= 0 && lastIndex < itemCount ? lastIndex : 0;
}

int ParseStackModeCount(const std::string &answer)
{
    long long n = 0;
    if (!platform::ParseInteger(answer, n) || n < 0)
        return 0;
    // "300" gives 255; negative numbers have already become 0.
    return n > MaxStackModes ? MaxStackModes : static_cast<int>(n);
}

void ReadStackModes(int n, const IDescriptorLookup &descriptor, std::vector<double> &maxExposures,
                    std::vector<int> &images)
{
    maxExposures.clear();
    images.clear();
    // The cap is repeated here because n may come from a caller that did not use
    // ParseStackModeCount.
    for (int m = 1; m <= n && m <= MaxStackModes; ++m) {
        const std::string mode = "device.factory.stackacquisitionmode.mode" + std::to_string(m);
        std::string text;
        double exposure = 0;
        if (descriptor.GetXMLValueExpert(mode + ".maxexposuretime", text) && platform::ParseFloat(text, exposure))
            maxExposures.push_back(exposure);
        long long count = 0;
        if (descriptor.GetXMLValueExpert(mode + ".stackimages", text) && platform::ParseInteger(text, count) &&
            count >= INT_MIN && count <= INT_MAX)
            images.push_back(static_cast<int>(count));
    }
}

SurfaceChoice SurfaceChoiceFor(int index)
{
    static constexpr SurfaceChoice Choices[] = {
        {0, "Spherical", SurfaceSource::Preset, "RES_FACETOR_0"},
        {1, "Semi-opaque", SurfaceSource::Preset, "RES_FACETOR_1"},
        {2, "High contrast", SurfaceSource::Preset, "RES_FACETOR_2"},
        {3, "Default values", SurfaceSource::SensorDefaults, ""},
        {4, "User settings", SurfaceSource::UserFile, ""},
        {5, "Fast mode", SurfaceSource::Preset, "RES_FACETOR_3"},
    };
    if (index < 0 || index > 5)
        index = DefaultSurfaceSettingsIndex;
    // The index is used directly as the array position, so the rows must stay in Index order and
    // the range check must match their number.
    return Choices[index];
}

bool RawWriteCommand(const std::string &command, const std::string &value, std::string &text)
{
    if (command.empty())
        return false;
    text = value.empty() ? command : command + "=" + value;
    return true;
}

} // namespace sensor3d::settings

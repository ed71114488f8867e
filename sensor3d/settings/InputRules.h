#pragma once
#include "sensor3d/settings/Descriptor.h"

#include <string>
#include <vector>

namespace sensor3d::settings
{

// Outcome of a typed value. ok false: the text (or a limit) is not a number; error says which, in
// the words of the platform's conversion error, and the action ends there.
struct EditResult {
    bool ok = false;
    bool changed = false; // false: nothing to apply (an empty answer)
    std::string value;
    std::string error;
};

// Exposure and gain edits: the integer, lowered to the integer Max when above, then raised to the
// integer Min when below, in decimal.
EditResult ClampEditInteger(const std::string &text, const std::string &minText, const std::string &maxText);

// An answer of the settings list's "Edit value" box: above Max it becomes the Max text, below Min the
// Min text; when neither limit contains ".", the integer part of the number. Empty: no change.
EditResult ApplyListEditRules(const std::string &answer, const std::string &minText, const std::string &maxText);

// Expected duration of a stack acquisition mode, seconds: ((e / 1000 + 1.8) / 1000) * i for the
// longest exposure e (us) and i images.
double StackModeDurationSeconds(double maxExposureUs, int images);
// Items of the mode selector for n modes: "Mode m", with " (t sec.)" when both lists hold exactly n
// entries (t with two decimals and the operator's decimal point).
std::vector<std::string> ModeComboItems(int n, const std::vector<double> &maxExposures, const std::vector<int> &images,
                                        char decimalPoint = '.');
// The item to select: lastIndex when it is an item, else 0; -1 without items.
int SelectModeIndex(int lastIndex, int itemCount);

// Number of stack acquisition modes from the sensor's answer; 0 when it is not a decimal number.
// More than MaxStackModes is taken as MaxStackModes.
inline constexpr int MaxStackModes = 255;
int ParseStackModeCount(const std::string &answer);
// The factory data of modes 1..n: each mode's longest exposure and image count, appended when present
// and numeric. Both lists are emptied first.
void ReadStackModes(int n, const IDescriptorLookup &descriptor, std::vector<double> &maxExposures,
                    std::vector<int> &images);

// The six choices of "Object properties", by LastIndexOfSurfaceSettings.
enum class SurfaceSource { Preset, SensorDefaults, UserFile };
struct SurfaceChoice {
    int Index;
    const char *Caption;
    SurfaceSource Source;
    const char *Resource; // the preset's name for SurfaceSource::Preset, else ""
};
inline constexpr int DefaultSurfaceSettingsIndex = 3;
// The choice of index; an index outside 0..5 (a hand-edited settings file) means the default, 3.
SurfaceChoice SurfaceChoiceFor(int index);

// The "Write" command of the settings dialog: empty command sends nothing (false), an empty value
// sends the command alone, else command "=" value.
bool RawWriteCommand(const std::string &command, const std::string &value, std::string &text);

} // namespace sensor3d::settings

#pragma once
#include "sensor3d/settings/Descriptor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sensor3d::settings
{

// One named setting of the 3D sensor, as its user descriptor describes it.
struct structDefineCommandAndValue {
    structDefineCommandAndValue(std::string settingId, std::string displayName, std::string command,
                                std::string current, std::string min, std::string max, bool changed)
        : DisplayName(std::move(displayName)), SettingID(std::move(settingId)), Command(std::move(command)),
          Changed(changed), Current(std::move(current)), Min(std::move(min)), Max(std::move(max))
    {
    }
    std::string DisplayName; // shown to the operator
    std::string SettingID;   // key of presets and parameter files
    std::string Command;     // sensor command name
    bool Changed;            // differs from what was last sent
    std::string Current;
    std::string Min, Max; // allowed range as text
};

// One setting command to send: Command "=" Value.
struct SettingCommand {
    std::string Command;
    std::string Value;
    bool operator==(const SettingCommand &) const = default;
};

// Where settings go to the sensor. The device object implements it over its command channel.
class ICommandSink
{
public:
    virtual ~ICommandSink() = default;
    virtual bool IsDeviceOpened() const = 0;
    // Replaces the pending setting commands with these (under the device's command lock), then sends
    // each as Command "=" Value (time-out 1000 ms).
    virtual void SendSettingCommands(const std::vector<SettingCommand> &commands) = 0;
    // One raw command (time-out 3000 ms); true when the sensor accepted it.
    virtual bool SendCommand(const std::string &text) = 0;
};

// Section of the parameter files (".par").
inline constexpr const char *ParameterFileSection = "FACETOR_SETTINGS";
// Enumerating the filters of one group, and the properties of one filter, stops after this long.
inline constexpr std::uint32_t EnumerationLimitMs = 3000;

struct FileResult {
    bool ok = false;
    std::string error; // why the file was not used
};

// One row of the settings list view: caption and the value, min and max columns as shown.
struct SettingsListRow {
    std::string Caption;
    std::vector<std::string> Columns;
};

// The working copy of the sensor's settings on which presets, parameter files and edits act.
// UI thread only.
class FacetorSettings
{
public:
    std::vector<structDefineCommandAndValue> Settings;
    // Sends changed settings; the acquisition window installs its UpdateFacetorSettings here.
    std::function<void()> OnSettingsChanged;

    // Rebuilds Settings from the user descriptor: the four single settings, then the stack filters
    // and the point-cloud filters, each followed by its properties. tick gives milliseconds.
    void FillInTheSettingVector(const IDescriptorLookup &descriptor,
                                const std::function<std::uint32_t()> &tick = DefaultTick);

    // Current of the first setting with that ID; "0" when there is none.
    std::string GetFacetorValueByID(const std::string &id) const;
    // Sets Current and Changed when the value differs; true when the ID exists.
    bool ChangeFacetorSettingByID(const std::string &id, const std::string &value);
    bool GetMinMaxCurrentValueByID(const std::string &id, std::string &min, std::string &max,
                                   std::string &current) const;

    // Applies an embedded preset ("RES_FACETOR_0" .. "RES_FACETOR_3"); false for an unknown name.
    bool LoadSettingsFromResource(const std::string &name);
    // Applies preset text: lines of ID "=" value. Changed becomes whether the value differs.
    void ApplyPresetText(const std::string &text);
    // Every setting takes its value from the file ("0" when the key is missing). A missing or
    // unreadable file changes nothing.
    FileResult LoadFacetorSettingsFromFile(const std::string &path);
    // Writes every setting (key SettingID, value Current) into the file's section, keeping the rest.
    FileResult SaveCurrentSettingsToFile(const std::string &path) const;

    // Clears every Changed mark and returns the commands of the marked settings, in list order; each
    // is traced as Command, two blanks and Current.
    std::vector<SettingCommand> TakeChangedCommands();
    // Sends the changed settings when the sensor is open; without it the marks are cleared only.
    void UpdateFacetorSettings(ICommandSink &sink);
    // Asks the sensor to restore its own defaults ("SetSettingsDefault").
    static bool ActivateDefaultSettings(ICommandSink &sink);
    // Index of the mode selector from STACK_ACQ_MODE (its value - 1), or -1 when it gives none.
    int ModeIndexFromSettings() const;

    // Rows of the list view: caption DisplayName; Current, then Min and Max when not empty.
    std::vector<SettingsListRow> ListViewRows() const;
    // Takes edited values back: the first setting with the row's caption as DisplayName.
    void UpdateSettingsFromListView(const std::vector<SettingsListRow> &rows);

    static std::uint32_t DefaultTick();

private:
    structDefineCommandAndValue *Find(const std::string &id);
    const structDefineCommandAndValue *Find(const std::string &id) const;
};

// The five leaves of a setting element; true only when all five texts are non-empty.
bool GetCurrentMinMaxValue(const IDescriptorLookup &descriptor, const std::string &commandPath,
                           const std::string &namePath, const std::string &currentPath, const std::string &minPath,
                           const std::string &maxPath, std::string &command, std::string &displayName,
                           std::string &current, std::string &min, std::string &max);

// Splits a preset line at "=" and at blanks, as the platform's delimited-text splitting does
// (double quotes group a part).
std::vector<std::string> SplitPresetLine(const std::string &line);

} // namespace sensor3d::settings

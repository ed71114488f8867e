/*
 * Holds the sensor's settings as one flat list, built from the user descriptor, and turns edits to
 * it into commands. FillInTheSettingVector has to run first, because presets, parameter files and
 * list view rows update existing entries and never add any. An edit stores the new text in Current
 * and marks a differing value as Changed. TakeChangedCommands then collects the marked entries and
 * UpdateFacetorSettings passes them to the sink. Values stay text throughout and are not checked
 * against Min and Max here.
 */
#include "sensor3d/settings/FacetorSettings.h"

#include "platform/DebugOutput.h"
#include "platform/IniFile.h"
#include "platform/Tick.h"
#include "sensor3d/settings/Presets.h"

#include <filesystem>

namespace sensor3d::settings
{

namespace
{

struct SingleSetting {
    const char *element;
    const char *id;
};
constexpr SingleSetting SingleSettings[] = {
    {"device.settings.exposuretime", "EXPOSURE_TIME"},
    {"device.settings.gain", "GAIN"},
    {"device.settings.ledpower", "LED_POWER"},
    {"device.settings.stackacquisitionmode", "STACK_ACQ_MODE"},
};

// Both members are stems to which a number from 1 upwards is appended. The first stack filter is
// read from "device.settings.stackfilter.filters.filter1" and gets the id STACK_FILTER1.
struct FilterGroup {
    const char *element;
    const char *idStem;
};
constexpr FilterGroup FilterGroups[] = {
    {"device.settings.stackfilter.filters.filter", "STACK_FILTER"},
    {"device.settings.pointcloudfilter.filters.filter", "PCLOUD_FILTER"},
};

struct Leaves {
    std::string command, displayName, current, min, max;
};

// On false the leaves may be partly filled, so callers must not use them.
bool ReadLeaves(const IDescriptorLookup &descriptor, const std::string &element, Leaves &leaves)
{
    return GetCurrentMinMaxValue(descriptor, element + ".command", element + ".displayname", element + ".current",
                                 element + ".min", element + ".max", leaves.command, leaves.displayName, leaves.current,
                                 leaves.min, leaves.max);
}

} // namespace

std::uint32_t FacetorSettings::DefaultTick()
{
    return platform::TickCountMs();
}

// An element counts as present when all five values are found. One missing or empty value hides
// the whole setting, and for numbered elements it also ends the enumeration.
bool GetCurrentMinMaxValue(const IDescriptorLookup &descriptor, const std::string &commandPath,
                           const std::string &namePath, const std::string &currentPath, const std::string &minPath,
                           const std::string &maxPath, std::string &command, std::string &displayName,
                           std::string &current, std::string &min, std::string &max)
{
    // Every lookup runs, as each fills its output.
    const bool found[] = {descriptor.GetXMLValue(commandPath, command), descriptor.GetXMLValue(namePath, displayName),
                          descriptor.GetXMLValue(currentPath, current), descriptor.GetXMLValue(minPath, min),
                          descriptor.GetXMLValue(maxPath, max)};
    for (bool f : found)
        if (!f)
            return false;
    return true;
}

void FacetorSettings::FillInTheSettingVector(const IDescriptorLookup &descriptor,
                                             const std::function<std::uint32_t()> &tick)
{
    // Refilling discards changes not yet taken and invalidates pointers obtained from Find.
    Settings.clear();
    Leaves leaves;
    for (const auto &single : SingleSettings)
        if (ReadLeaves(descriptor, single.element, leaves))
            Settings.emplace_back(single.id, leaves.displayName, leaves.command, leaves.current, leaves.min, leaves.max,
                                  false);

    for (const auto &group : FilterGroups) {
        const std::uint32_t groupStart = tick();
        // Numbers must be contiguous: without filter2, filter3 is not reached. The time limit ends
        // the loop even if the lookup keeps finding elements, and the entries read so far stay.
        // The time spent on properties counts towards the group's limit too.
        for (int f = 1; tick() - groupStart < EnumerationLimitMs; ++f) {
            const std::string filterElement = group.element + std::to_string(f);
            if (!ReadLeaves(descriptor, filterElement, leaves))
                break;
            const std::string filterId = group.idStem + std::to_string(f);
            // A filter entry gets the fixed range 0 to 1. The descriptor's own min and max are not
            // used, yet they must be present for ReadLeaves to succeed.
            Settings.emplace_back(filterId, leaves.displayName, leaves.command, leaves.current, "0", "1", false);
            const std::uint32_t propertiesStart = tick();
            for (int p = 1; tick() - propertiesStart < EnumerationLimitMs; ++p) {
                if (!ReadLeaves(descriptor, filterElement + ".filterproperty" + std::to_string(p), leaves))
                    break;
                // For example, property 1 of stack filter 2 comes from "filter2.filterproperty1"
                // and becomes STACK_FILTER2_PROPERTY1. Its range is the descriptor's.
                Settings.emplace_back(filterId + "_PROPERTY" + std::to_string(p), leaves.displayName, leaves.command,
                                      leaves.current, leaves.min, leaves.max, false);
            }
        }
    }
}

structDefineCommandAndValue *FacetorSettings::Find(const std::string &id)
{
    for (auto &setting : Settings)
        if (setting.SettingID == id)
            return &setting;
    return nullptr;
}

const structDefineCommandAndValue *FacetorSettings::Find(const std::string &id) const
{
    // The other overload does not modify the object, and the const return type keeps callers from
    // writing through the pointer.
    return const_cast<FacetorSettings *>(this)->Find(id);
}

std::string FacetorSettings::GetFacetorValueByID(const std::string &id) const
{
    const auto *setting = Find(id);
    // An unknown id reads as "0", which a caller cannot tell from a stored "0";
    // GetMinMaxCurrentValueByID reports the difference.
    return setting ? setting->Current : "0";
}

// The result says whether the id exists, not whether the value changed. Setting an equal value
// returns true and leaves the flag as it was.
bool FacetorSettings::ChangeFacetorSettingByID(const std::string &id, const std::string &value)
{
    auto *setting = Find(id);
    if (!setting)
        return false;
    if (setting->Current != value) {
        setting->Current = value;
        setting->Changed = true;
    }
    return true;
}

bool FacetorSettings::GetMinMaxCurrentValueByID(const std::string &id, std::string &min, std::string &max,
                                                std::string &current) const
{
    const auto *setting = Find(id);
    if (!setting)
        return false;
    min = setting->Min;
    max = setting->Max;
    current = setting->Current;
    return true;
}

// Splits at '=' and at blanks outside quotes. GAIN = 5 gives "GAIN" and "5", while A B=1 gives
// three parts; a part containing either separator has to be quoted.
std::vector<std::string> SplitPresetLine(const std::string &line)
{
    constexpr char Delimiter = '=';
    constexpr char Quote = '"';
    // The unsigned cast keeps bytes above 127 from comparing as negative and so counting as
    // blanks.
    auto blank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
    std::vector<std::string> parts;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && blank(line[i]))
        ++i;
    while (i < n) {
        std::string part;
        if (line[i] == Quote) {
            // Quoted part: up to the closing quote, a doubled quote stands for one.
            ++i;
            while (i < n) {
                if (line[i] == Quote) {
                    // The text "a""b" in quotes therefore yields a"b as one part.
                    if (i + 1 < n && line[i + 1] == Quote) {
                        part += Quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += line[i++];
            }
        } else {
            // The part is empty only when a delimiter stands here, and that delimiter is consumed
            // below, so each pass of the outer loop moves forward. =5 gives an empty part and "5".
            while (i < n && !blank(line[i]) && line[i] != Delimiter)
                part += line[i++];
        }
        parts.push_back(part);
        while (i < n && blank(line[i]))
            ++i;
        if (i < n && line[i] == Delimiter) {
            if (i + 1 == n)
                parts.emplace_back(); // a trailing delimiter ends with an empty part
            do
                ++i;
            while (i < n && blank(line[i]));
        }
    }
    return parts;
}

void FacetorSettings::ApplyPresetText(const std::string &text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // A CR LF pair produces an extra empty line, which splits into no parts and is skipped.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const auto parts = SplitPresetLine(text.substr(start, end - start));
        start = end + 1;
        // Only an id with one value is applied; blank lines and lines with extra unquoted words
        // are passed over.
        if (parts.size() != 2)
            continue;
        for (auto &setting : Settings)
            if (setting.SettingID == parts[0]) {
                setting.Changed = setting.Current != parts[1];
                setting.Current = parts[1];
            }
    }
}

bool FacetorSettings::LoadSettingsFromResource(const std::string &name)
{
    const auto text = PresetText(name);
    if (!text)
        return false;
    ApplyPresetText(std::string(*text));
    return true;
}

FileResult FacetorSettings::LoadFacetorSettingsFromFile(const std::string &path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return {false, "The parameter file does not exist: " + path};
    platform::IniFile file;
    if (!file.Load(path))
        return {false, "The parameter file cannot be read: " + path};
    for (auto &setting : Settings) {
        // A key the file lacks reads as "0", so loading assigns every entry, whereas a preset
        // touches just the ids it names. Both failure returns come before this loop and leave the
        // list as it was.
        const std::string value = file.ReadString(ParameterFileSection, setting.SettingID, "0");
        setting.Changed = setting.Current != value;
        setting.Current = value;
    }
    return {true, {}};
}

FileResult FacetorSettings::SaveCurrentSettingsToFile(const std::string &path) const
{
    platform::IniFile file;
    std::error_code error;
    // Like a private-profile write, other sections and keys of an existing file stay; a file that
    // exists but cannot be read is not overwritten.
    if (std::filesystem::exists(path, error) && !file.Load(path))
        return {false, "The parameter file cannot be read: " + path};
    for (const auto &setting : Settings) {
        // A value is one line of the file.
        std::string value = setting.Current;
        for (char &c : value)
            if (c == '\r' || c == '\n' || c == '\0')
                c = ' ';
        file.WriteString(ParameterFileSection, setting.SettingID, value);
    }
    if (!file.Save(path))
        return {false, "The parameter file cannot be written: " + path};
    return {true, {}};
}

std::vector<SettingCommand> FacetorSettings::TakeChangedCommands()
{
    std::vector<SettingCommand> commands;
    for (auto &setting : Settings) {
        if (!setting.Changed)
            continue;
        // Clearing the flag here means a second call returns nothing until a value changes again.
        // Commands keep the order of the list.
        setting.Changed = false;
        commands.push_back({setting.Command, setting.Current});
        platform::DebugTrace(setting.Command + "  " + setting.Current);
    }
    return commands;
}

void FacetorSettings::UpdateFacetorSettings(ICommandSink &sink)
{
    const auto commands = TakeChangedCommands();
    if (sink.IsDeviceOpened() && !commands.empty())
        sink.SendSettingCommands(commands);
}

bool FacetorSettings::ActivateDefaultSettings(ICommandSink &sink)
{
    return sink.SendCommand("SetSettingsDefault");
}

int FacetorSettings::ModeIndexFromSettings() const
{
    long long mode = 0;
    // Modes count from 1 and the index from 0, so "3" gives 2. A missing setting reads as "0" and
    // gives -1, as do text that is not an integer and values above 1000000.
    if (!platform::ParseInteger(GetFacetorValueByID("STACK_ACQ_MODE"), mode) || mode - 1 < 0 || mode > 1000000)
        return -1;
    return static_cast<int>(mode - 1);
}

std::vector<SettingsListRow> FacetorSettings::ListViewRows() const
{
    std::vector<SettingsListRow> rows;
    rows.reserve(Settings.size());
    for (const auto &setting : Settings) {
        // Current is always column 0, which UpdateSettingsFromListView relies on. Min and Max
        // follow only when not empty, so a later column has no fixed meaning.
        SettingsListRow row{setting.DisplayName, {setting.Current}};
        if (!setting.Min.empty())
            row.Columns.push_back(setting.Min);
        if (!setting.Max.empty())
            row.Columns.push_back(setting.Max);
        rows.push_back(std::move(row));
    }
    return rows;
}

void FacetorSettings::UpdateSettingsFromListView(const std::vector<SettingsListRow> &rows)
{
    for (const auto &row : rows) {
        if (row.Columns.empty())
            continue;
        for (auto &setting : Settings) {
            // Rows carry no id, so the display name is the key. Only column 0 is read back; edits
            // to the other columns have no effect.
            if (setting.DisplayName != row.Caption)
                continue;
            if (setting.Current != row.Columns[0]) {
                setting.Current = row.Columns[0];
                setting.Changed = true;
            }
            break;
        }
    }
}

} // namespace sensor3d::settings

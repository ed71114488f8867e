// ".par" parameter files and preset text: any bytes load or are refused, and a loaded file gives every
// setting a value of one line, which saves and loads back as the file line keeps it.
#include "fuzz/FuzzFile.h"
#include "sensor3d/settings/FacetorSettings.h"

#include <fstream>
#include <sstream>

namespace
{
// The settings list of a sensor with every kind of setting (descriptor from the test data).
sensor3d::settings::FacetorSettings MakeSettings()
{
    std::ifstream file(LUMETRA_SOURCE_DIR "/tests/data/sensor3d_settings/user_descriptor.xml");
    std::stringstream text;
    text << file.rdbuf();
    sensor3d::settings::ParsedDescriptors descriptors;
    if (!descriptors.User.Parse(text.str()))
        std::abort();
    sensor3d::settings::FacetorSettings settings;
    settings.FillInTheSettingVector(descriptors);
    if (settings.Settings.empty())
        std::abort();
    return settings;
}

// A value as a file line keeps it: carriage returns and NUL bytes written as blanks, blanks at either
// end not kept.
std::string AsSaved(std::string value)
{
    for (char &c : value)
        if (c == '\0' || c == '\r')
            c = ' ';
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const sensor3d::settings::FacetorSettings initial = MakeSettings();
    sensor3d::settings::FacetorSettings settings = initial;
    const std::string path = fuzzing::WriteFuzzFile(data, size, ".par");
    if (!settings.LoadFacetorSettingsFromFile(path).ok)
        return 0;
    for (const auto &setting : settings.Settings)
        if (setting.Current.find('\n') != std::string::npos)
            __builtin_trap();

    // What was loaded saves into a fresh file and loads back the same.
    const std::string copyPath = path + ".copy.par";
    std::remove(copyPath.c_str());
    if (!settings.SaveCurrentSettingsToFile(copyPath).ok)
        __builtin_trap();
    sensor3d::settings::FacetorSettings back = initial;
    if (!back.LoadFacetorSettingsFromFile(copyPath).ok)
        __builtin_trap();
    for (std::size_t i = 0; i < settings.Settings.size(); ++i)
        if (back.Settings[i].Current != AsSaved(settings.Settings[i].Current))
            __builtin_trap();
    std::remove(copyPath.c_str());

    settings.ApplyPresetText(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}

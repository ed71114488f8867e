// The 3D sensor's XML descriptors: any text parses or is refused, every dotted-path lookup is bounded,
// and the settings list built from a hostile descriptor holds only complete settings.
// Input: descriptor text, optionally followed by "\n##" and one more path to look up.
#include "sensor3d/XmlDescriptor.h"
#include "sensor3d/settings/FacetorSettings.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
const char *const KnownPaths[] = {
    "device.general.pixel_x_max",
    "device.general.pixel_y_max",
    "device.general.workingrange_z_start",
    "device.general.measuringrange_z",
    "device.settings.gain.current",
    "device.settings.stackfilter.filters.filter1.filterproperty1.max",
    "",
    ".",
    "device..general",
    "device.",
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find("\n##");
    const std::string text(input.substr(0, split));
    const std::string extraPath(split == std::string_view::npos ? std::string_view() : input.substr(split + 3));

    // As the device object reads an answer: the text up to its first NUL.
    sensor3d::XmlDescriptor device;
    device.Parse(text.c_str(), std::strlen(text.c_str()));
    sensor3d::settings::ParsedDescriptors parsed;
    parsed.User.Parse(text);
    parsed.Factory.Parse(text.data(), text.size());
    for (const char *path : KnownPaths) {
        device.Lookup(path);
        parsed.User.Lookup(path);
    }
    device.Lookup(extraPath);
    parsed.Factory.Lookup(extraPath);

    sensor3d::settings::FacetorSettings settings;
    settings.FillInTheSettingVector(parsed);
    for (const auto &setting : settings.Settings)
        if (setting.SettingID.empty() || setting.Command.empty() || setting.Changed)
            __builtin_trap();
    settings.ApplyPresetText(text);
    settings.TakeChangedCommands();
    return 0;
}

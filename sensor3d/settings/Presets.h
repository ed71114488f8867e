#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sensor3d::settings
{

// The four embedded presets "RES_FACETOR_0" .. "RES_FACETOR_3": lines of setting ID "=" value.
// The text of a preset, or nothing for an unknown name.
std::optional<std::string_view> PresetText(const std::string &name);

} // namespace sensor3d::settings

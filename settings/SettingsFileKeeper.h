#pragma once
#include "platform/IniFile.h"

#include <string>

// Keeps the settings file from being lost once it has been loaded at start. A file that could not be read
// is moved aside to "<path>.unreadable-<time>", so the first save writes a new file while the old one is
// still there to look at; a read-only file is left as it is, mode and all, and never written
// (TProgramSettings::SaveIni refuses both). Returns what the program tells the operator once, empty when
// there is nothing to tell.
std::string KeepSettingsFile(const std::string &path, const platform::IniLoadResult &loaded);

// "The settings file <path> is read-only: the settings are not saved."
std::string ReadOnlySettingsText(const std::string &path);

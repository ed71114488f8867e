/*
 * Moves a settings file that could not be loaded to a dated name beside it and words the message
 * for the operator. The load status picks the path: a missing file gives no text, a read-only file
 * stays where it is, and only an unreadable, writable file reaches the rename.
 */
#include "settings/SettingsFileKeeper.h"

#include "platform/LocalTime.h"
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// Renames from to a name beginning with `to` that nothing holds yet; the name taken, or empty with errno.
std::string RenameAside(const std::string &from, const std::string &to)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? to : to + "-" + std::to_string(attempt);
        // The check for an existing name and the rename are one step here, so a file that appears
        // under that name in between is not overwritten, as a plain rename would do.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EINVAL) { // a file system without RENAME_NOREPLACE
            struct stat existing {
            };
            if (::lstat(name.c_str(), &existing) != 0 && std::rename(from.c_str(), name.c_str()) == 0)
                return name;
        }
        // Only a taken name leads to another try, with "-1" up to "-99" appended; other errors end
        // the search, and errno tells the caller why.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

std::string ReadOnlySettingsText(const std::string &path)
{
    return "The settings file " + path + " is read-only: the settings are not saved.";
}

std::string KeepSettingsFile(const std::string &path, const platform::IniLoadResult &loaded)
{
    using Status = platform::IniLoadResult::Status;
    if (loaded.status == Status::Missing)
        return {};
    const bool unreadable = loaded.status == Status::Unreadable;
    const std::string cannotRead = "The settings file " + path + " cannot be read (" + loaded.reason + ")";
    if (platform::IsReadOnlyFile(path))
        return unreadable ? cannotRead + " and is read-only: the program starts with the default settings, which "
                                         "are not saved."
                          : ReadOnlySettingsText(path);
    if (!unreadable)
        return {};
    const std::string kept = RenameAside(path, path + ".unreadable-" + platform::LocalTimeText("%Y%m%d-%H%M%S"));
    // Copied at once, because building the message below can change errno.
    const int renameError = errno;
    if (kept.empty())
        return cannotRead + " and cannot be kept aside (" + std::strerror(renameError) +
               "): the program starts with the default settings, which are not saved.";
    return cannotRead + ": the program starts with the default settings. The file is kept as " + kept + ".";
}

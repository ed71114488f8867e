/*
 * Writes message boxes as single lines to standard error, answers them without waiting for input,
 * and keeps the newest error text under a lock for a later caller.
 */
#include "cli/ConsoleDialogs.h"

#include <cstdio>

namespace cli
{

platform::DialogResult ConsoleDialogs::MessageBox(const QString &text, const QString &caption, platform::MsgIcon icon,
                                                  int buttons)
{
    std::string line = text.simplified().toStdString();
    std::fprintf(stderr, "lumetra-cli: %s: %s\n", caption.toStdString().c_str(), line.c_str());
    if (icon == platform::MsgIcon::Error) {
        std::lock_guard guard(lock);
        lastError = std::move(line);
    }
    // No is tested before Cancel, so a box offering both is answered No.
    if (buttons & platform::ButtonNo)
        return platform::DialogResult::No;
    if (buttons & platform::ButtonCancel)
        return platform::DialogResult::Cancel;
    return platform::DialogResult::Ok;
}

std::string ConsoleDialogs::LastError() const
{
    std::lock_guard guard(lock);
    return lastError;
}

} // namespace cli

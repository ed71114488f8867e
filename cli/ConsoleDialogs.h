#pragma once
#include "platform/ui/UserDialogs.h"

#include <mutex>
#include <string>

namespace cli
{

// The program's message boxes without a display: each text goes to standard error as one line, and
// questions are answered "No" (or Cancel), so nothing waits for an operator. File, folder, colour and
// input dialogs are cancelled. Any thread may call it; LastError keeps the last error box's text.
class ConsoleDialogs : public platform::IUserDialogs
{
public:
    platform::DialogResult MessageBox(const QString &text, const QString &caption, platform::MsgIcon icon,
                                      int buttons) override;
    bool OpenFile(const QString &, const QString &, int &, QString &) override { return false; }
    bool SaveFile(const QString &, const QString &, int &, QString &) override { return false; }
    bool SelectFolder(const QString &, QString &) override { return false; }
    bool SelectColor(QColor &) override { return false; }
    bool InputBox(const QString &, const QString &, QString &, bool) override { return false; }

    std::string LastError() const;

private:
    mutable std::mutex lock;
    std::string lastError;
};

// Installs ConsoleDialogs for the lifetime of the object.
class ScopedConsoleDialogs
{
public:
    ScopedConsoleDialogs() { platform::SetUserDialogs(&dialogs); }
    ~ScopedConsoleDialogs() { platform::SetUserDialogs(nullptr); }
    ConsoleDialogs dialogs;
};

} // namespace cli

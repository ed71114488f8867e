#pragma once
#include "platform/UserDialogs.h"

namespace cli
{

// The program's message boxes on standard error, prefixed "lumetra-cli".
class ConsoleDialogs : public platform::ConsoleUserDialogs
{
public:
    ConsoleDialogs() : ConsoleUserDialogs("lumetra-cli") {}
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

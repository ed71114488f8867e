#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

enum class MsgIcon { None, Error, Warning, Information, Question };
enum MsgButton : int { ButtonOk = 1, ButtonCancel = 2, ButtonYes = 4, ButtonNo = 8 };
enum class DialogResult { None, Ok, Cancel, Yes, No };

// Every modal question the program asks goes through this seam, so device code asks without a widget
// and tests can answer. Filters use the "Description|*.ext|Description|*.ext" form; filter indices start
// at 1. UI thread only, unless an implementation says otherwise.
class IUserDialogs
{
public:
    virtual ~IUserDialogs() = default;
    virtual DialogResult MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons) = 0;
    virtual bool OpenFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) = 0;
    virtual bool SaveFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) = 0;
    virtual bool SelectFolder(const QString &title, QString &folder) = 0;
    virtual bool InputBox(const QString &caption, const QString &prompt, QString &value, bool hidden) = 0;
};

// The dialogs in use: one a test or the command line installed, else the default ones (the windowed
// program sets its Qt dialogs as the default; without them, ConsoleUserDialogs).
IUserDialogs &UserDialogs();
void SetUserDialogs(IUserDialogs *dialogs);        // nullptr restores the default
void SetDefaultUserDialogs(IUserDialogs *dialogs); // nullptr restores the console

// Shorthand for the program's error box (caption "Error", error icon, OK).
void ShowError(const QString &text);
// "<file name> already exists.\nDo you want to replace it?" with Yes and No: true for Yes. For a
// save whose name was completed after the file dialog, which had asked about the name without it.
bool AskReplaceFile(const QString &path);
// Shows a message box from any thread; from a worker it is shown on the UI thread. A question is waited
// for; a box with only OK is not (the worker goes on and gets Ok), so a worker that the UI thread is
// stopping never waits for a window.
DialogResult MessageBoxFromAnyThread(const QString &text, const QString &caption, MsgIcon icon, int buttons);

// Without a display: each text goes to standard error as one line ("prefix: caption: text"), questions
// are answered "No" (or Cancel), so nothing waits for an operator; file, folder and input dialogs are
// cancelled. Any thread may call it; LastError keeps the last error box's text.
class ConsoleUserDialogs : public IUserDialogs
{
public:
    explicit ConsoleUserDialogs(std::string linePrefix) : prefix(std::move(linePrefix)) {}
    DialogResult MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons) override;
    bool OpenFile(const QString &, const QString &, int &, QString &) override { return false; }
    bool SaveFile(const QString &, const QString &, int &, QString &) override { return false; }
    bool SelectFolder(const QString &, QString &) override { return false; }
    bool InputBox(const QString &, const QString &, QString &, bool) override { return false; }

    std::string LastError() const;

private:
    const std::string prefix;
    mutable std::mutex lock;
    std::string lastError;
};

// Test double: answers from queues and records what was asked. An empty queue answers Cancel/false.
class ScriptedUserDialogs : public IUserDialogs
{
public:
    struct Message {
        QString text, caption;
        MsgIcon icon;
        int buttons;
    };
    std::deque<DialogResult> messageAnswers;
    std::deque<QString> fileAnswers; // for open and save alike; an empty string means Cancel
    std::deque<QString> folderAnswers;
    std::deque<QString> inputAnswers;
    std::vector<Message> messages;
    QStringList fileFilters;
    // File dialogs asked from another thread than the UI thread (a real one would not show).
    std::atomic<int> fileDialogsOffTheUiThread{0};

    DialogResult MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons) override;
    bool OpenFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) override;
    bool SaveFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) override;
    bool SelectFolder(const QString &title, QString &folder) override;
    bool InputBox(const QString &caption, const QString &prompt, QString &value, bool hidden) override;
};

// Installs a scripted double for the lifetime of a test scope.
class ScopedScriptedDialogs
{
public:
    ScopedScriptedDialogs() { SetUserDialogs(&dialogs); }
    ~ScopedScriptedDialogs() { SetUserDialogs(nullptr); }
    ScriptedUserDialogs dialogs;
};

} // namespace platform

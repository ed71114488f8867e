#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace platform {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum MsgButton : int { ButtonOk = 1, ButtonCancel = 2, ButtonYes = 4, ButtonNo = 8 };
enum class DialogResult { None, Ok, Cancel, Yes, No };

// Every modal question the program asks goes through this seam so tests can answer it.
// Filters use the "Description|*.ext|Description|*.ext" form; filter indices start at 1.
// UI thread only.
class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;
    virtual DialogResult MessageBox(const QString& text, const QString& caption, MsgIcon icon, int buttons) = 0;
    virtual bool OpenFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) = 0;
    virtual bool SaveFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) = 0;
    virtual bool SelectFolder(const QString& title, QString& folder) = 0;
    virtual bool SelectColor(QColor& color) = 0;
    virtual bool InputBox(const QString& caption, const QString& prompt, QString& value, bool hidden) = 0;
};

// The dialogs in use; the real Qt dialogs unless a test installed its own.
IUserDialogs& UserDialogs();
void SetUserDialogs(IUserDialogs* dialogs);  // nullptr restores the real dialogs

// Shorthand for the program's error box (caption "Error", error icon, OK).
void ShowError(const QString& text);
// Shows a message box from any thread; from a worker it is shown on the UI thread and waited for.
DialogResult MessageBoxFromAnyThread(const QString& text, const QString& caption, MsgIcon icon, int buttons);

// Number conversions of edit texts with the user's decimal separator. A text that is not a number
// shows the standard conversion error ("'x' is not a valid floating point value") and returns false,
// and the caller ends its action there.
bool TextToFloat(const QString& text, double& value);
bool TextToInt(const QString& text, int& value);
bool TextToFloatOrComplain(const QString& text, double& value);
bool TextToIntOrComplain(const QString& text, int& value);
QString FloatToFixed(double value, int decimals);

// Qt dialogs.
class QtUserDialogs : public IUserDialogs {
public:
    DialogResult MessageBox(const QString& text, const QString& caption, MsgIcon icon, int buttons) override;
    bool OpenFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) override;
    bool SaveFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) override;
    bool SelectFolder(const QString& title, QString& folder) override;
    bool SelectColor(QColor& color) override;
    bool InputBox(const QString& caption, const QString& prompt, QString& value, bool hidden) override;
};

// Test double: answers from queues and records what was asked. An empty queue answers Cancel/false.
class ScriptedUserDialogs : public IUserDialogs {
public:
    struct Message {
        QString text, caption;
        MsgIcon icon;
        int buttons;
    };
    std::deque<DialogResult> messageAnswers;
    std::deque<QString> fileAnswers;  // for open and save alike; an empty string means Cancel
    std::deque<QString> folderAnswers;
    std::deque<QColor> colorAnswers;
    std::deque<QString> inputAnswers;
    std::vector<Message> messages;
    QStringList fileFilters;

    DialogResult MessageBox(const QString& text, const QString& caption, MsgIcon icon, int buttons) override;
    bool OpenFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) override;
    bool SaveFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName) override;
    bool SelectFolder(const QString& title, QString& folder) override;
    bool SelectColor(QColor& color) override;
    bool InputBox(const QString& caption, const QString& prompt, QString& value, bool hidden) override;
};

// Installs a scripted double for the lifetime of a test scope.
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs() { SetUserDialogs(&dialogs); }
    ~ScopedScriptedDialogs() { SetUserDialogs(nullptr); }
    ScriptedUserDialogs dialogs;
};

}  // namespace platform

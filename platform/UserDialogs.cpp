/*
 * Routes each question to whichever dialog implementation is current and supplies two that need no
 * window. UserDialogs makes the choice on every call, from two plain pointers that are borrowed,
 * not owned, so an installed object must outlive its use. Calls from workers are posted to the UI
 * thread, and the implementation is looked up there, when the box is shown. The console version
 * answers by fixed rules, the scripted one from its queues.
 */
#include "platform/UserDialogs.h"

#include "platform/Thread.h"

#include <condition_variable>
#include <cstdio>
#include <memory>

namespace platform
{

namespace
{
IUserDialogs *installedDialogs = nullptr;
IUserDialogs *defaultDialogs = nullptr;

ConsoleUserDialogs &ConsoleDialogs()
{
    static ConsoleUserDialogs console("lumetra");
    return console;
}
} // namespace

IUserDialogs &UserDialogs()
{
    if (installedDialogs != nullptr)
        return *installedDialogs;
    return defaultDialogs != nullptr ? *defaultDialogs : ConsoleDialogs();
}
void SetUserDialogs(IUserDialogs *dialogs)
{
    installedDialogs = dialogs;
}
void SetDefaultUserDialogs(IUserDialogs *dialogs)
{
    defaultDialogs = dialogs;
}

void ShowError(const QString &text)
{
    UserDialogs().MessageBox(text, "Error", MsgIcon::Error, ButtonOk);
}

bool AskReplaceFile(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "/data/run.dat" gives
    // "run.dat".
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    return UserDialogs().MessageBox(QString("%1 already exists.\nDo you want to replace it?").arg(name),
                                    "Confirm Save As", MsgIcon::Warning, ButtonYes | ButtonNo) == DialogResult::Yes;
}

DialogResult MessageBoxFromAnyThread(const QString &text, const QString &caption, MsgIcon icon, int buttons)
{
    if (IsUiThread())
        return UserDialogs().MessageBox(text, caption, icon, buttons);
    // A notice needs no answer: the worker goes on at once. Waiting for it would hang a worker that the
    // UI thread is stopping, since a stop's wait shows no windows.
    if (buttons == ButtonOk) {
        // The texts are captured by value because this function returns before the box is shown.
        PostToUiThread([=] { UserDialogs().MessageBox(text, caption, icon, buttons); });
        return DialogResult::Ok;
    }
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        DialogResult result = DialogResult::None;
    };
    // Both threads hold a reference, so the lock and condition last until the later of them is
    // done with them.
    auto shared = std::make_shared<Shared>();
    PostToUiThread([=] {
        // The box runs before the lock is taken; the lock covers only the handing over of the
        // result.
        const DialogResult result = UserDialogs().MessageBox(text, caption, icon, buttons);
        std::lock_guard guard(shared->lock);
        shared->result = result;
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock guard(shared->lock);
    // The finished flag covers an answer that arrives before the wait begins, whose notification
    // would otherwise be missed.
    shared->done.wait(guard, [&] { return shared->finished; });
    return shared->result;
}

DialogResult ConsoleUserDialogs::MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons)
{
    // simplified() turns line breaks and runs of spaces into single spaces, which keeps the text
    // on one line.
    std::string line = text.simplified().toStdString();
    std::fprintf(stderr, "%s: %s: %s\n", prefix.c_str(), caption.toStdString().c_str(), line.c_str());
    if (icon == MsgIcon::Error) {
        std::lock_guard guard(lock);
        lastError = std::move(line);
    }
    // No is tested before Cancel, so a box with Yes, No and Cancel gets No; one with OK and Cancel
    // gets Cancel.
    if (buttons & ButtonNo)
        return DialogResult::No;
    if (buttons & ButtonCancel)
        return DialogResult::Cancel;
    return DialogResult::Ok;
}

std::string ConsoleUserDialogs::LastError() const
{
    std::lock_guard guard(lock);
    return lastError;
}

DialogResult ScriptedUserDialogs::MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons)
{
    messages.push_back({text, caption, icon, buttons});
    // With no answer queued, a box that offers OK gets Ok, even beside Cancel (1 | 2 = 3); Yes and
    // No alone (4 | 8 = 12) give Cancel.
    if (messageAnswers.empty())
        return (buttons & ButtonOk) || buttons == 0 ? DialogResult::Ok : DialogResult::Cancel;
    const DialogResult answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

static bool NextAnswer(std::deque<QString> &answers, QString &value)
{
    if (answers.empty())
        return false;
    const QString answer = answers.front();
    answers.pop_front();
    // An empty answer is used up and counts as a cancelled dialog; value keeps what the caller put
    // in it.
    if (answer.isEmpty())
        return false;
    value = answer;
    return true;
}

bool ScriptedUserDialogs::OpenFile(const QString &, const QString &filter, int &, QString &fileName)
{
    fileFilters << filter;
    // Counted rather than refused: the call still takes its answer, and a test can check the count
    // afterwards.
    if (!IsUiThread())
        ++fileDialogsOffTheUiThread;
    return NextAnswer(fileAnswers, fileName);
}

bool ScriptedUserDialogs::SaveFile(const QString &, const QString &filter, int &, QString &fileName)
{
    fileFilters << filter;
    if (!IsUiThread())
        ++fileDialogsOffTheUiThread;
    return NextAnswer(fileAnswers, fileName);
}

bool ScriptedUserDialogs::SelectFolder(const QString &, QString &folder)
{
    return NextAnswer(folderAnswers, folder);
}

bool ScriptedUserDialogs::InputBox(const QString &, const QString &, QString &value, bool)
{
    return NextAnswer(inputAnswers, value);
}

} // namespace platform

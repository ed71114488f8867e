#include "platform/ui/UserDialogs.h"

#include "platform/Thread.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {
IUserDialogs* installedDialogs = nullptr;

QtUserDialogs& RealDialogs()
{
    static QtUserDialogs real;
    return real;
}

// "Text|*.txt|All|*.*" into Qt's "Text (*.txt);;All (*.*)".
QStringList ToQtFilters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        result << QString("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return result;
}

QString ApplicationTitle()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Lumetra Duzu 3D") : name;
}
}  // namespace

IUserDialogs& UserDialogs() { return installedDialogs ? *installedDialogs : RealDialogs(); }
void SetUserDialogs(IUserDialogs* dialogs) { installedDialogs = dialogs; }

void ShowError(const QString& text) { UserDialogs().MessageBox(text, "Error", MsgIcon::Error, ButtonOk); }

DialogResult MessageBoxFromAnyThread(const QString& text, const QString& caption, MsgIcon icon, int buttons)
{
    if (IsUiThread())
        return UserDialogs().MessageBox(text, caption, icon, buttons);
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        DialogResult result = DialogResult::None;
    };
    auto shared = std::make_shared<Shared>();
    PostToUiThread([=] {
        const DialogResult result = UserDialogs().MessageBox(text, caption, icon, buttons);
        std::lock_guard guard(shared->lock);
        shared->result = result;
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock guard(shared->lock);
    shared->done.wait(guard, [&] { return shared->finished; });
    return shared->result;
}

bool TextToFloat(const QString& text, double& value)
{
    bool ok = false;
    const double parsed = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

bool TextToInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

bool TextToFloatOrComplain(const QString& text, double& value)
{
    if (TextToFloat(text, value))
        return true;
    UserDialogs().MessageBox(QString("'%1' is not a valid floating point value").arg(text), ApplicationTitle(),
                             MsgIcon::Error, ButtonOk);
    return false;
}

bool TextToIntOrComplain(const QString& text, int& value)
{
    if (TextToInt(text, value))
        return true;
    UserDialogs().MessageBox(QString("'%1' is not a valid integer value").arg(text), ApplicationTitle(), MsgIcon::Error,
                             ButtonOk);
    return false;
}

QString FloatToFixed(double value, int decimals)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

DialogResult QtUserDialogs::MessageBox(const QString& text, const QString& caption, MsgIcon icon, int buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    QMessageBox::StandardButtons standard;
    if (buttons & ButtonOk) standard |= QMessageBox::Ok;
    if (buttons & ButtonCancel) standard |= QMessageBox::Cancel;
    if (buttons & ButtonYes) standard |= QMessageBox::Yes;
    if (buttons & ButtonNo) standard |= QMessageBox::No;
    box.setStandardButtons(standard == QMessageBox::StandardButtons() ? QMessageBox::Ok : standard);
    switch (box.exec()) {
    case QMessageBox::Ok: return DialogResult::Ok;
    case QMessageBox::Cancel: return DialogResult::Cancel;
    case QMessageBox::Yes: return DialogResult::Yes;
    case QMessageBox::No: return DialogResult::No;
    default: return DialogResult::None;
    }
}

static bool RunFileDialog(QFileDialog::AcceptMode mode, const QString& title, const QString& filter, int& filterIndex,
                          QString& fileName)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = ToQtFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters[filterIndex - 1]);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

bool QtUserDialogs::OpenFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName)
{
    return RunFileDialog(QFileDialog::AcceptOpen, title, filter, filterIndex, fileName);
}

bool QtUserDialogs::SaveFile(const QString& title, const QString& filter, int& filterIndex, QString& fileName)
{
    return RunFileDialog(QFileDialog::AcceptSave, title, filter, filterIndex, fileName);
}

bool QtUserDialogs::SelectFolder(const QString& title, QString& folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, folder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool QtUserDialogs::SelectColor(QColor& color)
{
    const QColor chosen = QColorDialog::getColor(color, QApplication::activeWindow());
    if (!chosen.isValid())
        return false;
    color = chosen;
    return true;
}

bool QtUserDialogs::InputBox(const QString& caption, const QString& prompt, QString& value, bool hidden)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               hidden ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

DialogResult ScriptedUserDialogs::MessageBox(const QString& text, const QString& caption, MsgIcon icon, int buttons)
{
    messages.push_back({text, caption, icon, buttons});
    if (messageAnswers.empty())
        return (buttons & ButtonOk) || buttons == 0 ? DialogResult::Ok : DialogResult::Cancel;
    const DialogResult answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

static bool NextAnswer(std::deque<QString>& answers, QString& value)
{
    if (answers.empty())
        return false;
    const QString answer = answers.front();
    answers.pop_front();
    if (answer.isEmpty())
        return false;
    value = answer;
    return true;
}

bool ScriptedUserDialogs::OpenFile(const QString&, const QString& filter, int&, QString& fileName)
{
    fileFilters << filter;
    return NextAnswer(fileAnswers, fileName);
}

bool ScriptedUserDialogs::SaveFile(const QString&, const QString& filter, int&, QString& fileName)
{
    fileFilters << filter;
    return NextAnswer(fileAnswers, fileName);
}

bool ScriptedUserDialogs::SelectFolder(const QString&, QString& folder) { return NextAnswer(folderAnswers, folder); }

bool ScriptedUserDialogs::SelectColor(QColor& color)
{
    if (colorAnswers.empty())
        return false;
    color = colorAnswers.front();
    colorAnswers.pop_front();
    return true;
}

bool ScriptedUserDialogs::InputBox(const QString&, const QString&, QString& value, bool)
{
    return NextAnswer(inputAnswers, value);
}

}  // namespace platform

/*
 * Turns edit texts into numbers and back, and implements the program's dialog interface with Qt's
 * message, file, folder and input dialogs. The plain conversions only report failure, while the
 * OrComplain variants also show an error through UserDialogs(). Opening and saving share one
 * routine that translates filters and the filter index in both directions. In the conversions and
 * in the file, folder and input dialogs, the caller's variables change only on success, so a
 * cancelled dialog or bad text leaves the old values in place.
 */
#include "platform/ui/UserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>

namespace platform
{

namespace
{
// "Text|*.txt|All|*.*" into Qt's "Text (*.txt);;All (*.*)".
QStringList ToQtFilters(const QString &filter)
{
    const QStringList parts = filter.split('|');
    QStringList result;
    // Parts are taken in pairs of text and pattern, and a last part without a partner is dropped;
    // an empty filter gives an empty list. Qt separates patterns by spaces, so
    // "Images|*.bmp;*.png" becomes "Images (*.bmp *.png)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        result << QString("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return result;
}

// The extension of a Qt filter's first pattern ("bmp" of "BMP (*.bmp)"); empty for "*.*" or "*".
QString FirstExtension(const QString &nameFilter)
{
    const qsizetype open = nameFilter.indexOf('('), close = nameFilter.lastIndexOf(')');
    const QString patterns = open >= 0 && close > open ? nameFilter.mid(open + 1, close - open - 1) : nameFilter;
    // value(0) yields an empty string when there is no pattern, which then fails the "*." test.
    // For "Images (*.jpg *.png)" the first pattern is "*.jpg" and the result "jpg".
    const QString first = patterns.split(' ', Qt::SkipEmptyParts).value(0);
    if (!first.startsWith("*."))
        return {};
    const QString extension = first.mid(2);
    // An extension that still holds a wildcard, as in "*.b*", cannot be appended to a file name,
    // so it counts as none.
    return extension.contains('*') || extension.contains('?') ? QString() : extension;
}

QString ApplicationTitle()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Lumetra Duzu 3D") : name;
}
} // namespace

bool TextToFloat(const QString &text, double &value)
{
    bool ok = false;
    // Parsing follows the system locale: where the decimal separator is a comma, "2,5" gives 2.5.
    // Blanks around the number are dropped first.
    const double parsed = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

bool TextToInt(const QString &text, int &value)
{
    bool ok = false;
    // The fixed base 10 reads "010" as ten and rejects "0x10"; a number outside the range of int
    // fails as well.
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

bool TextToFloatOrComplain(const QString &text, double &value)
{
    if (TextToFloat(text, value))
        return true;
    UserDialogs().MessageBox(QString("'%1' is not a valid floating point value").arg(text), ApplicationTitle(),
                             MsgIcon::Error, ButtonOk);
    return false;
}

bool TextToIntOrComplain(const QString &text, int &value)
{
    if (TextToInt(text, value))
        return true;
    UserDialogs().MessageBox(QString("'%1' is not a valid integer value").arg(text), ApplicationTitle(), MsgIcon::Error,
                             ButtonOk);
    return false;
}

QString FloatToFixed(double value, int decimals)
{
    // Without group separators 1234.5 with two decimals becomes "1234.50" or "1234,50", never
    // "1,234.50".
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

char SystemDecimalPoint()
{
    const QString point = QLocale::system().decimalPoint();
    const char ascii = point.size() == 1 ? point.at(0).toLatin1() : '\0';
    // Both bounds are needed because char may be signed: a Latin-1 character above 0x7f is then
    // negative and fails the first test, otherwise it fails the second. A character outside
    // Latin-1 arrives as 0 and also ends as '.'.
    return ascii > ' ' && ascii < 0x7f ? ascii : '.';
}

DialogResult QtUserDialogs::MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::None:
        break;
    }
    // buttons is a set of bit flags, so each one is tested by itself: ButtonYes | ButtonNo shows
    // both buttons.
    QMessageBox::StandardButtons standard;
    if (buttons & ButtonOk)
        standard |= QMessageBox::Ok;
    if (buttons & ButtonCancel)
        standard |= QMessageBox::Cancel;
    if (buttons & ButtonYes)
        standard |= QMessageBox::Yes;
    if (buttons & ButtonNo)
        standard |= QMessageBox::No;
    // With none of the four flags set, the box still gets an Ok button.
    box.setStandardButtons(standard == QMessageBox::StandardButtons() ? QMessageBox::Ok : standard);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return DialogResult::Ok;
    case QMessageBox::Cancel:
        return DialogResult::Cancel;
    case QMessageBox::Yes:
        return DialogResult::Yes;
    case QMessageBox::No:
        return DialogResult::No;
    default:
        return DialogResult::None;
    }
}

// Runs the dialog for both OpenFile and SaveFile. filterIndex counts from 1 on the way in and out,
// and fileName is the preselected name going in and the chosen path coming out.
static bool RunFileDialog(QFileDialog::AcceptMode mode, const QString &title, const QString &filter, int &filterIndex,
                          QString &fileName)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = ToQtFilters(filter);
    dialog.setNameFilters(filters);
    // An index outside 1..size, such as 0, leaves the dialog's own initial filter selected.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters[filterIndex - 1]);
    if (mode == QFileDialog::AcceptSave) {
        // A name typed without an extension gets the chosen filter's before the dialog asks about
        // overwriting, so the question is about the file that will be written.
        const auto followFilter = [&dialog](const QString &nameFilter) {
            dialog.setDefaultSuffix(FirstExtension(nameFilter));
        };
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
        // The signal reports only later changes, so the suffix for the initial filter is set by
        // hand. This has to follow selectNameFilter above, or the suffix would belong to the wrong
        // filter.
        followFilter(dialog.selectedNameFilter());
    }
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    // indexOf counts from 0 and gives -1 for a filter not in the list, so the second filter is
    // returned as 2 and an unknown one as 0.
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

bool QtUserDialogs::OpenFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName)
{
    return RunFileDialog(QFileDialog::AcceptOpen, title, filter, filterIndex, fileName);
}

bool QtUserDialogs::SaveFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName)
{
    return RunFileDialog(QFileDialog::AcceptSave, title, filter, filterIndex, fileName);
}

bool QtUserDialogs::SelectFolder(const QString &title, QString &folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, folder);
    // An empty path is how Qt reports a cancelled dialog; folder, which also served as the
    // starting directory, then stays as it was.
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool QtUserDialogs::InputBox(const QString &caption, const QString &prompt, QString &value, bool hidden)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               hidden ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    // ok rather than the text decides, since an empty text may have been confirmed on purpose.
    if (ok)
        value = text;
    return ok;
}

void UseQtUserDialogs()
{
    // Static, so the address handed over stays valid after this function returns; further calls
    // pass the same object.
    static QtUserDialogs real;
    SetDefaultUserDialogs(&real);
}

} // namespace platform

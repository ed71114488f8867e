#pragma once
#include "platform/UserDialogs.h"

namespace platform
{

// Number conversions of edit texts with the user's decimal separator. A text that is not a number
// shows the standard conversion error ("'x' is not a valid floating point value") and returns false,
// and the caller ends its action there.
bool TextToFloat(const QString &text, double &value);
bool TextToInt(const QString &text, int &value);
bool TextToFloatOrComplain(const QString &text, double &value);
bool TextToIntOrComplain(const QString &text, int &value);
QString FloatToFixed(double value, int decimals);
// The decimal point of the operator's locale, for numbers shown to them ("." when it is not ASCII).
char SystemDecimalPoint();

// The Qt dialogs, made the default dialogs by UseQtUserDialogs (the windowed program, at start).
void UseQtUserDialogs();
class QtUserDialogs : public IUserDialogs
{
public:
    DialogResult MessageBox(const QString &text, const QString &caption, MsgIcon icon, int buttons) override;
    bool OpenFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) override;
    bool SaveFile(const QString &title, const QString &filter, int &filterIndex, QString &fileName) override;
    bool SelectFolder(const QString &title, QString &folder) override;
    bool InputBox(const QString &caption, const QString &prompt, QString &value, bool hidden) override;
};

} // namespace platform

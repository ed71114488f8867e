#pragma once
#include <QWidget>
#include <functional>

class QToolButton;

namespace acquisition
{

// A pair of up/down arrow buttons with a position inside a range (the forms library's up-down
// control). A click moves the position by one and calls OnClick(up) when it stayed inside the range.
// UI thread only.
class UpDownButtons : public QWidget
{
public:
    UpDownButtons(int lowest, int highest, int start, QWidget *parent = nullptr);

    int Position() const { return position; }
    void Click(bool up);
    std::function<void(bool up)> OnClick;

private:
    int min, max, position;
    QToolButton *upButton;
    QToolButton *downButton;
};

} // namespace acquisition

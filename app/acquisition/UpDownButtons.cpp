/*
 * Stacks two small arrow buttons whose clicks both end in Click, which owns the range check, the
 * position and the notification.
 */
#include "app/acquisition/UpDownButtons.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace acquisition
{

UpDownButtons::UpDownButtons(int lowest, int highest, int start, QWidget *parent)
    : QWidget(parent), min(lowest), max(highest), position(start), upButton(new QToolButton(this)),
      downButton(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    upButton->setArrowType(Qt::UpArrow);
    downButton->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {upButton, downButton}) {
        button->setFixedSize(18, 12);
        // Holding a button down repeats its clicked signal, so Click runs once per repeat and
        // stops at the range end.
        button->setAutoRepeat(true);
        layout->addWidget(button);
    }
    connect(upButton, &QToolButton::clicked, this, [this] { Click(true); });
    connect(downButton, &QToolButton::clicked, this, [this] { Click(false); });
}

void UpDownButtons::Click(bool up)
{
    const int next = position + (up ? 1 : -1);
    if (next < min || next > max)
        return;
    // Stored before the callback, so a handler that reads Position() gets the new value.
    position = next;
    if (OnClick)
        OnClick(up);
}

} // namespace acquisition

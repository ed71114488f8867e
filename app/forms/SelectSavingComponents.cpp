/*
 * Asks whether a point-cloud save includes the fourth column. The ids of the radio buttons serve
 * as the item index, and "Ok" turns that index into saveIntensity. "Cancel" and Escape close the
 * dialog without touching the flag.
 */
#include "app/forms/SelectSavingComponents.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// FormKeyDown expects this code, which differs from Qt::Key_Escape; keyPressEvent translates
// between them.
constexpr int EscapeKey = 27;
}

TDlgSelectSavingComponents::TDlgSelectSavingComponents(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Saving options");
    RadioGroupSelectComponents = new QGroupBox(this);
    ComponentItems = new QButtonGroup(this);
    auto *items = new QVBoxLayout(RadioGroupSelectComponents);
    const char *const captions[] = {"Save X Y Z ", "Save X Y Z I"};
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(captions[i], RadioGroupSelectComponents);
        // The explicit id makes checkedId() return 0 or 1; ids assigned by Qt itself would be
        // negative.
        ComponentItems->addButton(item, i);
        items->addWidget(item);
    }
    // One item must be checked from the start: with none, checkedId() gives -1, which Button1Click
    // would take as "with intensity".
    SetItemIndex(0);

    Button1 = new QPushButton("Ok", this);
    Button2 = new QPushButton("Cancel", this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroupSelectComponents);
    layout->addLayout(buttons);
    // Computed after the layouts are filled, since the hint depends on them. The width is at least
    // 240; the height is the hint's own.
    setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

int TDlgSelectSavingComponents::ItemIndex() const
{
    return ComponentItems->checkedId();
}

void TDlgSelectSavingComponents::SetItemIndex(int index)
{
    // An index without a button yields null, so SetItemIndex(5) keeps the current selection.
    if (QAbstractButton *item = ComponentItems->button(index))
        item->setChecked(true);
}

void TDlgSelectSavingComponents::Button1Click()
{
    saveIntensity = ItemIndex() != 0;
    done(QDialog::Accepted);
}

void TDlgSelectSavingComponents::Button2Click()
{
    // The radio group keeps the item clicked before cancelling, so callers should read
    // saveIntensity for the confirmed choice, not ItemIndex().
    done(QDialog::Rejected);
}

void TDlgSelectSavingComponents::FormKeyDown(int key)
{
    if (key == EscapeKey)
        done(QDialog::Rejected);
}

void TDlgSelectSavingComponents::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        FormKeyDown(EscapeKey);
        // Returning here keeps QDialog from handling Escape a second time.
        return;
    }
    QDialog::keyPressEvent(event);
}

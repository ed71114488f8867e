/*
 * Checks the dialog that asks whether a saved cloud includes the intensity. The choice lives in
 * two places: the selected radio button, read through ItemIndex, and saveIntensity, which takes
 * over the selection when Ok is pressed. The same dialog object is run several times to show that
 * leaving it in another way does not touch saveIntensity.
 */
#include "app/forms/SelectSavingComponents.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(SavingOptions, CaptionsAndFirstItem)
{
    TDlgSelectSavingComponents dialog;
    EXPECT_EQ(dialog.windowTitle(), "Saving options");
    EXPECT_EQ(dialog.ComponentItems->button(0)->text(), "Save X Y Z ");
    EXPECT_EQ(dialog.ComponentItems->button(1)->text(), "Save X Y Z I");
    EXPECT_EQ(dialog.Button1->text(), "Ok");
    EXPECT_EQ(dialog.Button2->text(), "Cancel");
    EXPECT_EQ(dialog.ItemIndex(), 0);
    EXPECT_FALSE(dialog.saveIntensity);

    // The look of the form, for the documentation.
    if (const char *folder = std::getenv("LUMETRA_SCREENSHOT_DIR")) {
        dialog.show();
        dialog.grab().save(QString(folder) + "/saving-options.png");
    }
}

TEST(SavingOptions, OkSetsTheVariantAndKeepsItBetweenUses)
{
    TDlgSelectSavingComponents dialog;
    dialog.SetItemIndex(1);
    // exec() blocks in its own event loop, so the click is queued beforehand and runs once that
    // loop is going.
    QTimer::singleShot(0, &dialog, [&] { dialog.Button1->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.saveIntensity);

    // Cancelled and Escape leave the choice of the last "Ok" alone.
    dialog.SetItemIndex(0);
    QTimer::singleShot(0, &dialog, [&] { dialog.Button2->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &dialog, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // After the two rejected runs the values disagree on purpose: item 0 is selected, but
    // saveIntensity still holds the answer from item 1. The next Ok brings them together.
    EXPECT_TRUE(dialog.saveIntensity);
    EXPECT_EQ(dialog.ItemIndex(), 0);

    QTimer::singleShot(0, &dialog, [&] { dialog.Button1->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(dialog.saveIntensity);
}

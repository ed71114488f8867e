#include "app/forms/AboutBox.h"
#include "app/forms/PasswordDialog.h"
#include "app/forms/Program.h"
#include "platform/ui/UserDialogs.h"
#include "settings/AdminPassword.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

TEST(PasswordDialog, WrongOrEmptyPasswordIsRefusedAndTheDialogStays)
{
    platform::ScopedScriptedDialogs scripted;
    AdminPassword password;
    TDlgPassword dialog(nullptr, password, testing::TempDir() + "/admin-password-unused.ini");
    dialog.show();
    // An empty entry and one that is a character short; each must leave the dialog open and add
    // one message, hence the two expected below.
    for (const char *typed : {"", "kepz"}) {
        dialog.EditPassword->setText(typed);
        dialog.Button1Click();
        EXPECT_TRUE(dialog.isVisible());
    }
    ASSERT_EQ(scripted.dialogs.messages.size(), 2u);
    EXPECT_EQ(scripted.dialogs.messages[0].text, "Wrong password");
    EXPECT_EQ(scripted.dialogs.messages[0].caption, "Error");

    dialog.EditPassword->setText("kepzu");
    dialog.Button1Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted password was still in the field when the dialog closed, so an empty field here
    // shows that showing the dialog clears it.
    dialog.show();
    EXPECT_TRUE(dialog.EditPassword->text().isEmpty()) << "every showing starts empty";
}

// An administrator changes the password: only with the current one typed, the new one twice; it is
// stored, and a failed store keeps the old password.
TEST(PasswordDialog, ChangingThePasswordNeedsTheCurrentOneAndTheNewOneTwice)
{
    platform::ScopedScriptedDialogs scripted;
    const std::string store = testing::TempDir() + "/admin-password-change.ini";
    // Removes a file left by an earlier run, so what is loaded at the end can only come from this
    // one.
    std::remove(store.c_str());
    AdminPassword password;
    TDlgPassword dialog(nullptr, password, store);
    dialog.show();
    struct Attempt {
        const char *current;
        std::vector<QString> answers; // the two input boxes
        const char *message;          // start of the message shown
    };
    // Each row gets one check further: the first fails on the current password and has no answers
    // queued, the second fails on its first answer, which is only blanks, and the third gives two
    // answers that differ only in the case of the last letter.
    const Attempt refused[] = {
        {"wrong", {}, "Type the current password first"},
        {"kepzu", {"   "}, "The new password must not be empty"},
        {"kepzu", {"n3w-secret", "n3w-secreT"}, "The two new passwords differ"},
    };
    for (const Attempt &attempt : refused) {
        dialog.EditPassword->setText(attempt.current);
        // The queue is not emptied between attempts, so each row lists just the answers its own
        // attempt should use up.
        for (const QString &answer : attempt.answers)
            scripted.dialogs.inputAnswers.push_back(answer);
        dialog.ButtonChangePasswordClick();
        ASSERT_FALSE(scripted.dialogs.messages.empty());
        EXPECT_TRUE(scripted.dialogs.messages.back().text.startsWith(attempt.message))
            << scripted.dialogs.messages.back().text.toStdString();
        // Every refusal must leave the factory password in force.
        EXPECT_TRUE(password.Matches("kepzu")) << attempt.message;
    }

    dialog.EditPassword->setText("kepzu");
    scripted.dialogs.inputAnswers.push_back("n3w-secret");
    scripted.dialogs.inputAnswers.push_back("n3w-secret");
    dialog.ButtonChangePasswordClick();
    EXPECT_EQ(scripted.dialogs.messages.back().text, "The administrator password was changed.");
    EXPECT_TRUE(password.Matches("n3w-secret"));
    EXPECT_FALSE(password.Matches("kepzu"));
    // A fresh object read from the file proves that the change was written and not merely held in
    // memory.
    AdminPassword stored;
    stored.Load(store);
    EXPECT_TRUE(stored.Matches("n3w-secret")) << "the new password is kept for the next start";

    // A store that cannot be written: the password in force stays.
    TDlgPassword unwritable(nullptr, password, "/nonexistent-folder/AdminPassword.ini");
    // This dialog shares the password object changed above, so the current password to type is now
    // the new one.
    unwritable.EditPassword->setText("n3w-secret");
    scripted.dialogs.inputAnswers.push_back("third");
    scripted.dialogs.inputAnswers.push_back("third");
    unwritable.ButtonChangePasswordClick();
    EXPECT_TRUE(scripted.dialogs.messages.back().text.startsWith("Could not store the new password"));
    EXPECT_TRUE(password.Matches("n3w-secret"));
    std::remove(store.c_str());
}

TEST(AboutBox, SupportPackageOnlyForTheThreeDSensorAndOnlyWhenIdle)
{
    TDlgAboutBox about;
    int source = 0;
    bool idle = false;
    int packages = 0;
    // The way the program asks: the chosen kind's layout.
    const Program askingProgram(testing::TempDir() + "/about-box-test.ini");
    // Captures by reference and looks the kind up at every call, so changing source is enough to
    // change the answer. Find() is dereferenced unchecked, so source must name an existing kind.
    about.ServiceDataAvailable = [&] { return askingProgram.Sources.Find(source)->Layout().ServiceData; };
    about.AcquisitionIdle = [&] { return idle; };
    about.SupportPackageHandler = [&] { ++packages; };

    // Steps by two to visit sources 0 and 2; the loop leaves source at 4, so it is set again
    // before the next show().
    for (source = 0; source <= 2; source += 2) {
        about.show();
        EXPECT_FALSE(about.LabelSaveServiceData->isVisible()) << "source " << source;
        about.hide();
    }

    source = 1;
    about.show();
    EXPECT_TRUE(about.LabelSaveServiceData->isVisible());
    EXPECT_FALSE(about.LabelSaveServiceData->isEnabled());
    idle = true;
    // Called by hand to pick up the changed idle flag without waiting for the timer.
    about.Timer1Timer();
    EXPECT_TRUE(about.LabelSaveServiceData->isEnabled());
    about.LabelSaveServiceDataClick();
    EXPECT_EQ(packages, 1);
    about.hide();
}

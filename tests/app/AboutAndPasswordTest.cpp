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

TEST(PasswordDialog, WrongOrEmptyPasswordIsRefusedAndTheDialogStays)
{
    platform::ScopedScriptedDialogs scripted;
    AdminPassword password;
    TDlgPassword dialog(nullptr, password);
    dialog.show();
    for (const char* typed : {"", "kepz"}) {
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
    dialog.show();
    EXPECT_TRUE(dialog.EditPassword->text().isEmpty()) << "every showing starts empty";
}

TEST(AboutBox, SupportPackageOnlyForTheThreeDSensorAndOnlyWhenIdle)
{
    TDlgAboutBox about;
    int source = 0;
    bool idle = false;
    int packages = 0;
    // The way the program asks: the chosen kind's layout.
    const Program program(testing::TempDir() + "/about-box-test.ini");
    about.ServiceDataAvailable = [&] { return program.Sources.Find(source)->Layout().ServiceData; };
    about.AcquisitionIdle = [&] { return idle; };
    about.SupportPackageHandler = [&] { ++packages; };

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
    about.Timer1Timer();
    EXPECT_TRUE(about.LabelSaveServiceData->isEnabled());
    about.LabelSaveServiceDataClick();
    EXPECT_EQ(packages, 1);
    about.hide();
}

/*
 * Drives the server address dialog through its own widgets and compares the fields with the
 * settings object behind it. Showing the dialog copies the stored address and port into the
 * fields, Cancel drops what was typed, and Ok checks the port before it stores both values. The
 * dialog object is reused between showings, so each test also covers what remains from the step
 * before.
 */
#include "platform/ui/UserDialogs.h"
#include "pointstream/forms/TCPClient.h"
#include "settings/ProgramSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(TCPClientDialog, ShowsTheStoredServerAndStoresWhatOkConfirms)
{
    TProgramSettings settings;
    settings.SetTCPClientIP("127.0.0.5");
    settings.SetTCPClientPort("4000");
    TDlgTCPClientWindow dialog(settings, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "TCP Server");
    EXPECT_EQ(dialog.Label1->text(), "Server IP Address:");
    EXPECT_EQ(dialog.Label2->text(), "Port:");
    EXPECT_EQ(dialog.Button1->text(), "Ok");
    EXPECT_EQ(dialog.Button2->text(), "Cancel");
    EXPECT_TRUE(dialog.Button1->isDefault());
    // Before the first show the field holds the form's own default text, not the stored address;
    // the settings are read on showing.
    EXPECT_EQ(dialog.EditIP->text(), "192.168.123.200");

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.EditIP->text(), "127.0.0.5");
    EXPECT_EQ(dialog.EditPort->text(), "4000");
    // Leaves a picture of the dialog in the build folder to look at; the test does not depend on
    // it.
    dialog.grab().save(QString::fromStdString(std::string(LUMETRA_BIN_DIR "/tcp_server_dialog.png")));

    // Cancel must work with text in the field that is no address, and leave the settings as they
    // were.
    dialog.EditIP->setText("not an address");
    dialog.Button2->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(settings.TCPClientIP, "127.0.0.5");

    dialog.show();
    dialog.EditIP->setText("10.0.0.7");
    dialog.EditPort->setText("12345");
    dialog.Button1->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.TCPClientIP, "10.0.0.7");
    EXPECT_EQ(settings.TCPClientPort, "12345");
}

// A port that is no number or out of range stops "Ok" with an error and stores nothing; a host name is
// taken as it stands (the client resolves it).
TEST(TCPClientDialog, OkRefusesAPortThatIsNoPortAndTakesHostNames)
{
    // Collects the error messages in a list, so the test can go on without anyone closing a
    // message box.
    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings settings;
    settings.SetTCPClientIP("127.0.0.5");
    settings.SetTCPClientPort("4000");
    TDlgTCPClientWindow dialog(settings, nullptr);
    dialog.show();
    // Covers a trailing letter, an empty field and numbers outside 1 to 65535. The host is good
    // each time, so an unchanged address shows that a bad port keeps both values from being
    // stored.
    for (const char *bad : {"63333x", "", "0", "70000", "-1"}) {
        dialog.EditIP->setText("localhost");
        dialog.EditPort->setText(bad);
        dialog.Button1->click();
        EXPECT_TRUE(dialog.isVisible()) << bad;
        EXPECT_EQ(settings.TCPClientPort, "4000") << bad;
        EXPECT_EQ(settings.TCPClientIP, "127.0.0.5") << bad;
    }
    // One message for each refused port, in the order of the loop.
    ASSERT_EQ(dialogs.dialogs.messages.size(), 5u);
    EXPECT_EQ(dialogs.dialogs.messages[0].text, "'63333x' is not a valid integer value");

    // Blanks around the number are accepted and not stored. The host is still the one typed in the
    // loop.
    dialog.EditPort->setText(" 63333 ");
    dialog.Button1->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.TCPClientIP, "localhost");
    EXPECT_EQ(settings.TCPClientPort, "63333");
}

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
    EXPECT_EQ(dialog.EditIP->text(), "192.168.123.200");

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.EditIP->text(), "127.0.0.5");
    EXPECT_EQ(dialog.EditPort->text(), "4000");
    dialog.grab().save(QString::fromStdString(std::string(LUMETRA_BIN_DIR) + "/tcp_server_dialog.png"));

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

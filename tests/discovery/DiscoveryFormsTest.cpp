// The address dialog and the device search dialog, driven by key and mouse events. Searches go to a
// responder on loopback (never a broadcast); message boxes are answered by the scripted dialogs.
#include "DiscoveryTestSupport.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/discovery/DiscoveryResponder.h"
#include "profile_sensor/forms/BroadCast.h"
#include "profile_sensor/forms/CreateScannerWindow.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

// Upper limit in milliseconds for a single wait. WhenRunning allows twice as long, so a search
// that never finishes makes WaitForSearchResult return false after 5000 ms, before the dialog is
// closed after 10000 ms.
constexpr int WaitMs = 5000;

void SaveScreenshot(QWidget &window, const QString &name)
{
    // The folder sits beside the binary directory; mkpath also creates missing parents and accepts
    // a folder that already exists.
    const QString folder = QString(LUMETRA_BIN_DIR) + "/../screenshots";
    QDir().mkpath(folder);
    window.grab().save(folder + "/" + name + ".png");
}

// Runs fn once the event loop of a following exec() is running; closes the dialog after a time-out so a
// failing test cannot hang.
void WhenRunning(QDialog &dialog, std::function<void()> fn)
{
    // A zero timer fires only once an event loop runs, so this must be called before exec() or
    // before the click that opens the dialog. Having the dialog as context drops the call if the
    // dialog is destroyed first.
    QTimer::singleShot(0, &dialog, std::move(fn));
    // The timer is not cancelled when the dialog closes, hence the visibility check. If a test
    // opens the same dialog twice, the limit counted from the first opening still applies to the
    // second.
    QTimer::singleShot(WaitMs * 2, &dialog, [&dialog] {
        if (dialog.isVisible())
            dialog.done(99);
    });
}

// A responder on loopback and a search dialog that asks it directly.
struct SearchSetup {
    explicit SearchSetup(const std::string &deviceAddress)
    {
        std::string error;
        // Port 0 lets the system pick a free port, so BoundPort() is meaningful only after Start.
        // The last two values are the address and port that later appear in the two columns of the
        // result row.
        EXPECT_TRUE(responder.Start({"127.0.0.1", 0, deviceAddress, "32001"}, error)) << error;
        structDiscoveryOptions options = LoopbackOptions(responder.BoundPort());
        options.ReplyWaitMs = 200;
        broadCast.SetSearchOptions(options);
    }
    // Polls while events keep running, so it also works inside a modal dialog. Button1 is disabled
    // during a search, but it may still be enabled just before one starts; the row count rules
    // that moment out. With rows = 1 an empty list does not pass, while rows = 0 could be met
    // before the search has begun.
    bool WaitForSearchResult(int rows)
    {
        return QTest::qWaitFor(
            [&] {
                return broadCast.isVisible() && broadCast.Button1->isEnabled() &&
                       broadCast.ListViewScanners->rowCount() == rows;
            },
            WaitMs);
    }
    void DoubleClickRow(int row)
    {
        QTableWidget *list = broadCast.ListViewScanners;
        // visualRect gives viewport coordinates, which is why the mouse events go to the viewport
        // and not to the table itself.
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        // The single click selects the row first, because a double click picks only when a row is
        // selected.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Declared before the dialog, so it is destroyed after it and outlives any search the dialog
    // runs.
    DiscoveryResponder responder;
    TDlgBroadCast broadCast;
};

// Member order matters here: the dialog is constructed with the settings and its callback hands
// out the search dialog, so both are declared before it and outlive it.
class AddressDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.IPAdresses[0] = {10, 1, 2, 3};
        dialog.BroadCastDialog = [this] { return &search.broadCast; };
    }
    void ShowAndFocus()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        dialog.Edit1->setFocus(Qt::TabFocusReason);
        // With the old text selected, the first typed key replaces it instead of adding to it.
        dialog.Edit1->selectAll();
    }
    // Asks the dialog for its own focus child, which does not depend on the window being the
    // active one on the desktop.
    QWidget *Focused() { return dialog.focusWidget(); }

    TProgramSettings settings;
    SearchSetup search{"10.20.30.40"};
    TDlgDefineScanner dialog{nullptr, settings};
};

TEST_F(AddressDialog, ShowsTheStoredAddressAndTypingMovesOnAfterThreeCharacters)
{
    ShowAndFocus();
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.2.3");
    EXPECT_TRUE(dialog.DialogShown);
    // "10" replaces the stored 10 and, with two characters, stays in the field; the following "0"
    // makes it "100" and moves the focus on.
    QTest::keyClicks(Focused(), "10");
    EXPECT_EQ(Focused(), dialog.Edit1);
    QTest::keyClicks(Focused(), "0");
    EXPECT_EQ(Focused(), dialog.Edit2);
    // The field reads 255 and not a mix with the stored 1, so moving on must also select the
    // content of the next field.
    QTest::keyClicks(Focused(), "255");
    EXPECT_EQ(Focused(), dialog.Edit3);
    QTest::keyClicks(Focused(), "7");
    EXPECT_EQ(Focused(), dialog.Edit3);
    EXPECT_EQ(dialog.GetIPAdress(), "100.255.7.3");
    SaveScreenshot(dialog, "select-profile-sensor");
    dialog.done(TDlgDefineScanner::ModalResultCancel);
    EXPECT_FALSE(dialog.DialogShown);
}

TEST_F(AddressDialog, ArrowKeysMoveBetweenTheFields)
{
    ShowAndFocus();
    // Each step starts from the focus the previous one left, beginning at Edit1. Left in the first
    // field and Right in the last one stay put: there is no wrap-around.
    const std::vector<std::pair<Qt::Key, QLineEdit *>> steps = {
        {Qt::Key_Left, dialog.Edit1},  {Qt::Key_Right, dialog.Edit2}, {Qt::Key_Right, dialog.Edit3},
        {Qt::Key_Right, dialog.Edit4}, {Qt::Key_Right, dialog.Edit4}, {Qt::Key_Left, dialog.Edit3},
        {Qt::Key_Left, dialog.Edit2},  {Qt::Key_Left, dialog.Edit1}};
    for (const auto &[key, expected] : steps) {
        QTest::keyClick(Focused(), key);
        EXPECT_EQ(Focused(), expected) << "after key " << key;
    }
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.2.3");
    dialog.done(TDlgDefineScanner::ModalResultCancel);
}

TEST_F(AddressDialog, EscapeClosesWithCancelFromItsFieldsAndFromAnywhere)
{
    // The key is sent to Edit2 directly, whichever field has the focus.
    WhenRunning(dialog, [&] { QTest::keyClick(dialog.Edit2, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), TDlgDefineScanner::ModalResultCancel);

    // Escape pressed in another window of the program closes the dialog too.
    QLineEdit elsewhere;
    elsewhere.show();
    WhenRunning(dialog, [&] { QTest::keyClick(&elsewhere, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), TDlgDefineScanner::ModalResultCancel);
    // Not while the dialog is hidden.
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), TDlgDefineScanner::ModalResultCancel);
}

TEST_F(AddressDialog, EscapeInTheSearchDialogClosesOnlyTheSearchDialog)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Must be queued before the click below, since that click returns only after the search dialog
    // has closed.
    WhenRunning(search.broadCast, [&] {
        if (search.WaitForSearchResult(1))
            QTest::keyClick(search.broadCast.ListViewScanners, Qt::Key_Escape);
    });
    QTest::mouseClick(dialog.ButtonSearchForDevices, Qt::LeftButton);
    EXPECT_EQ(search.broadCast.result(), TDlgBroadCast::ModalResultCancel);
    // The address dialog reacts to Escape from other windows as well, so this checks that it
    // leaves the key alone while the search dialog is open.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.2.3");
    dialog.done(TDlgDefineScanner::ModalResultCancel);
}

TEST_F(AddressDialog, AutoConfirmClosesOnPaintWithoutRunningOk)
{
    dialog.AutoConfirm = true;
    // The empty function leaves only the time limit in effect; the dialog has to close by itself.
    WhenRunning(dialog, [] {});
    EXPECT_EQ(dialog.exec(), TDlgDefineScanner::ModalResultOk);
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.2.3");
    // The Ok button sets this flag, so false shows that its handler did not run although the
    // result is Ok.
    EXPECT_FALSE(settings.UseRiruScanner);
}

TEST_F(AddressDialog, OkStoresTheAddressAndTheDefaults)
{
    // A start value other than the 1.0 expected below, so the check proves that Ok overwrites it.
    settings.SetEncoderRange(5.0);
    WhenRunning(dialog, [&] {
        dialog.Edit4->setFocus(Qt::TabFocusReason);
        dialog.Edit4->selectAll();
        // Replaces the selected 3; two characters are too few to trigger the move to another
        // field.
        QTest::keyClicks(dialog.Edit4, "77");
        QTest::keyClick(dialog.Edit4, Qt::Key_Return); // "Ok" is the default button
    });
    EXPECT_EQ(dialog.exec(), TDlgDefineScanner::ModalResultOk);
    EXPECT_TRUE(settings.UseRiruScanner);
    EXPECT_DOUBLE_EQ(settings.Range.XStart, 100.0);
    EXPECT_DOUBLE_EQ(settings.Range.XEnd, 100.0);
    EXPECT_DOUBLE_EQ(settings.Range.ZEnd, 120.0);
    EXPECT_DOUBLE_EQ(settings.EncoderRange, 1.0);
    const structIPAddress &stored = settings.IPAdresses[0];
    EXPECT_EQ((std::vector<int>{stored.A, stored.B, stored.C, stored.D}), (std::vector<int>{10, 1, 2, 77}));
}

// A part that is no number or lies outside 0..255 shows an error and stores nothing; the operator can
// correct it. A part with leading zeros is the number it reads as.
TEST_F(AddressDialog, OkRefusesAnAddressPartThatIsNoPartAndStoresNothing)
{
    // Records message boxes instead of showing them; a real modal box would block inside the
    // click.
    platform::ScopedScriptedDialogs scripted;
    ShowAndFocus();
    // One text that is no number, then one value above and one below the range; the two kinds of
    // error have different messages.
    const std::pair<const char *, const char *> refused[] = {
        {"1a", "'1a' is not a valid integer value"},
        {"300", "'300' is not a part of an IP address (0 to 255)"},
        {"-1", "'-1' is not a part of an IP address (0 to 255)"},
    };
    for (const auto &[text, message] : refused) {
        // Emptied for each case, so the size check counts only the message of this click.
        scripted.dialogs.messages.clear();
        dialog.Edit3->setText(text);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        ASSERT_EQ(scripted.dialogs.messages.size(), 1u) << text;
        EXPECT_EQ(scripted.dialogs.messages[0].text, message);
        EXPECT_EQ(scripted.dialogs.messages[0].icon, platform::MsgIcon::Error);
        EXPECT_FALSE(settings.UseRiruScanner) << text;
        // Still the 2 from SetUp, so the refused part has not reached the settings.
        EXPECT_EQ(settings.IPAdresses[0].C, 2) << text;
        EXPECT_TRUE(dialog.isVisible()) << text;
    }
    // Read as decimal 9: leading zeros neither mean octal nor count as an error.
    dialog.Edit3->setText("009");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), TDlgDefineScanner::ModalResultOk);
    EXPECT_EQ(settings.IPAdresses[0].C, 9);
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.9.3");
}

TEST_F(AddressDialog, SearchWithoutASearchDialogChangesNothing)
{
    // An empty callback is allowed; the search button then does nothing.
    dialog.BroadCastDialog = nullptr;
    ShowAndFocus();
    QTest::mouseClick(dialog.ButtonSearchForDevices, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.GetIPAdress(), "10.1.2.3");
    dialog.done(TDlgDefineScanner::ModalResultCancel);
}

struct PickCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters and digits.
    const char *name;
    std::string deviceAddress;
    std::string expectedAddress;
};

// Has no members of its own, as the search must be built with the device address of the case.
class AddressFromSearch : public ::testing::TestWithParam<PickCase>
{
};

TEST_P(AddressFromSearch, FillsTheFieldsOnlyForAFourPartAddress)
{
    TProgramSettings settings;
    settings.IPAdresses[0] = {10, 1, 2, 3};
    SearchSetup search(GetParam().deviceAddress);
    TDlgDefineScanner dialog(nullptr, settings);
    dialog.BroadCastDialog = [&search] { return &search.broadCast; };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The search dialog runs modally inside the click; it is driven from the event loop meanwhile.
    WhenRunning(search.broadCast, [&] {
        // If no row arrives nothing is clicked, and the time limit of WhenRunning closes the
        // dialog with result 99.
        if (search.WaitForSearchResult(1))
            search.DoubleClickRow(0);
    });
    QTest::mouseClick(dialog.ButtonSearchForDevices, Qt::LeftButton);
    EXPECT_EQ(search.broadCast.result(), TDlgBroadCast::ModalResultOk);
    // The search dialog passes on the device's text unchanged, even "sensor.local"; it is the
    // address dialog that ignores what does not have four parts.
    EXPECT_EQ(search.broadCast.SelectedIP, GetParam().deviceAddress);
    EXPECT_EQ(search.broadCast.SelectedPort, "32001");
    EXPECT_EQ(dialog.GetIPAdress(), GetParam().expectedAddress);
    dialog.done(TDlgDefineScanner::ModalResultCancel);
}

INSTANTIATE_TEST_SUITE_P(Picks, AddressFromSearch,
                         ::testing::ValuesIn(std::vector<PickCase>{
                             {"FourParts", "10.20.30.40", "10.20.30.40"},
                             {"HostName", "sensor.local", "10.1.2.3"},
                             {"FiveParts", "1.2.3.4.5", "10.1.2.3"},
                         }),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(SearchDialog, SearchesOnEveryOpeningListsAndClears)
{
    SearchSetup search("10.20.30.40");
    TDlgBroadCast &dialog = search.broadCast;
    EXPECT_EQ(dialog.windowTitle(), "Search for Varnok hardware");
    for (int opening = 1; opening <= 2; ++opening) {
        WhenRunning(dialog, [&] {
            // A failure here leaves only this lambda; the dialog then stays open until the time
            // limit.
            ASSERT_TRUE(search.WaitForSearchResult(1));
            EXPECT_EQ(dialog.ListViewScanners->item(0, 0)->text(), "10.20.30.40");
            EXPECT_EQ(dialog.ListViewScanners->item(0, 1)->text(), "32001");
            EXPECT_EQ(dialog.ProgressBar1->value(), 0);
            if (opening == 1)
                SaveScreenshot(dialog, "search-for-varnok-hardware");
            // Button2 empties the list, which also leaves no row selected for the double click
            // below.
            QTest::mouseClick(dialog.Button2, Qt::LeftButton);
            EXPECT_EQ(dialog.ListViewScanners->rowCount(), 0);
            // A double click where no row is selected picks nothing.
            QTest::mouseDClick(dialog.ListViewScanners->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            EXPECT_TRUE(dialog.isVisible());
            dialog.ListViewScanners->setFocus();
            QTest::keyClick(dialog.ListViewScanners, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), TDlgBroadCast::ModalResultCancel);
        // The count runs on over both openings, 1 and then 2, so each opening sends exactly one
        // search that is answered.
        EXPECT_EQ(search.responder.Answered(), opening);
        EXPECT_FALSE(dialog.SearchStarted);
    }
}

TEST(SearchDialog, ShowsProgressWithSearchDisabled)
{
    SearchSetup search("10.20.30.40");
    TDlgBroadCast &dialog = search.broadCast;
    std::vector<int> progress;
    std::vector<bool> searchEnabled;
    // valueChanged fires only on a real change, so the initial 0 is not recorded. Reading the
    // button inside the handler pairs each value with the button state at that moment.
    QObject::connect(dialog.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        progress.push_back(value);
        searchEnabled.push_back(dialog.Button1->isEnabled());
    });
    WhenRunning(dialog, [&] {
        if (search.WaitForSearchResult(1))
            dialog.done(TDlgBroadCast::ModalResultCancel);
    });
    dialog.exec();
    EXPECT_EQ(progress, (std::vector<int>{10, 30, 50, 70, 80, 100, 0}));
    // The final true belongs to the reset to 0: Button1 is enabled again before the bar goes back,
    // while at 100 it is still disabled.
    EXPECT_EQ(searchEnabled, (std::vector<bool>{false, false, false, false, false, false, true}));
}

} // namespace

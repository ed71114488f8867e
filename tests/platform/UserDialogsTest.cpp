#include "platform/ui/UserDialogs.h"
#include "platform/Thread.h"
#include "platform/ui/WorkProgress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

TEST(UserDialogs, ScriptedDialogsRecordAndAnswer)
{
    ScopedScriptedDialogs scripted;
    scripted.dialogs.messageAnswers.push_back(DialogResult::No);
    EXPECT_EQ(UserDialogs().MessageBox("Question?", "VarnokDAX", MsgIcon::Question, ButtonYes | ButtonNo),
              DialogResult::No);
    ShowError("Broken");
    ASSERT_EQ(scripted.dialogs.messages.size(), 2u);
    EXPECT_EQ(scripted.dialogs.messages[1].caption, "Error");
    EXPECT_EQ(scripted.dialogs.messages[1].icon, MsgIcon::Error);
}

TEST(UserDialogs, NumberConversionComplainsWithTheStandardText)
{
    ScopedScriptedDialogs scripted;
    double value = 7;
    EXPECT_TRUE(TextToFloatOrComplain(FloatToFixed(0.0005, 6), value));
    EXPECT_DOUBLE_EQ(value, 0.0005);
    EXPECT_FALSE(TextToFloatOrComplain("abc", value));
    EXPECT_DOUBLE_EQ(value, 0.0005);
    ASSERT_EQ(scripted.dialogs.messages.size(), 1u);
    EXPECT_EQ(scripted.dialogs.messages[0].text, "'abc' is not a valid floating point value");
    int number = 3;
    EXPECT_FALSE(TextToIntOrComplain("1.5", number));
    EXPECT_EQ(number, 3);
}

TEST(UserDialogs, WorkerMessagesAreShownOnTheUiThread)
{
    ScopedScriptedDialogs scripted;
    scripted.dialogs.messageAnswers.push_back(DialogResult::Yes);
    std::atomic<bool> done{false};
    DialogResult result = DialogResult::None;
    std::thread worker([&] {
        result = MessageBoxFromAnyThread("From worker", "Question", MsgIcon::Question, ButtonYes | ButtonNo);
        done = true;
    });
    while (!done.load())
        QCoreApplication::processEvents();
    worker.join();
    EXPECT_EQ(result, DialogResult::Yes);
    ASSERT_EQ(scripted.dialogs.messages.size(), 1u);
    EXPECT_EQ(scripted.dialogs.messages[0].text, "From worker");
}

// A worker's error box while the UI thread waits for that worker to end (a stop): the worker must not
// wait for the box, which the UI thread shows only once the stop is over.
TEST(UserDialogs, AWorkerErrorBoxDoesNotWaitForTheUiThread)
{
    ScopedScriptedDialogs scripted;
    std::thread worker([] { MessageBoxFromAnyThread("Could not read", "Error", MsgIcon::Error, ButtonOk); });
    worker.join(); // the UI thread runs no events here, as in a stop
    EXPECT_TRUE(scripted.dialogs.messages.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(scripted.dialogs.messages.size(), 1u);
    EXPECT_EQ(scripted.dialogs.messages[0].text, "Could not read");
}

// The save dialog as an operator uses it: a name typed without an extension gets the chosen filter's,
// and the overwrite question is asked about that final name.
TEST(UserDialogs, ASaveDialogAddsTheChosenFiltersExtensionBeforeAskingToOverwrite)
{
    QtUserDialogs dialogs;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile existing(folder.filePath("cloud.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    struct Case {
        const char *filter;
        int filterIndex;
        const char *typed;
        const char *written; // empty: the dialog asked to overwrite and the answer was No
    };
    const Case cases[] = {
        {"BMP|*.bmp|PNG|*.png|JPEG|*.jpg", 1, "picture", "picture.bmp"},
        {"BMP|*.bmp|PNG|*.png|JPEG|*.jpg", 2, "picture", "picture.png"},
        {"BMP|*.bmp|PNG|*.png|JPEG|*.jpg", 1, "picture.jpg", "picture.jpg"},
        {"All|*.*", 1, "notes", "notes"},
        {"Text|*.txt", 1, "cloud", ""},
    };
    for (const Case &c : cases) {
        QString question;
        bool typed = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                question = box->text();
                box->button(QMessageBox::No)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                if (typed) {
                    dialog->reject();
                    return;
                }
                typed = true;
                // As an operator types: the name into the dialog's name field, in the folder shown.
                dialog->setDirectory(folder.path());
                auto *nameField = dialog->findChild<QLineEdit *>("fileNameEdit");
                ASSERT_NE(nameField, nullptr);
                nameField->setText(c.typed);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        driver.start(20);
        int filterIndex = c.filterIndex;
        QString fileName;
        const bool saved = dialogs.SaveFile("Save", c.filter, filterIndex, fileName);
        driver.stop();
        if (*c.written != '\0') {
            EXPECT_TRUE(saved) << c.typed;
            EXPECT_EQ(fileName, folder.filePath(c.written)) << c.typed;
        } else {
            EXPECT_FALSE(saved) << c.typed;
            EXPECT_TRUE(question.contains("cloud.txt")) << question.toStdString();
        }
    }
}

// Long work on the UI thread shows its progress after half a second, and "Cancel" stops it.
TEST(WorkProgress, ShowsAfterHalfASecondAndCancelStopsTheWork)
{
    platform::WorkProgress progress("Loading...");
    EXPECT_TRUE(progress.Update(10, 1000));
    EXPECT_EQ(progress.Window(), nullptr) << "short work shows no window";
    QTest::qWait(platform::WorkProgress::ShowAfterMs + 50);
    EXPECT_TRUE(progress.Update(500, 1000));
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_TRUE(progress.Window()->isVisible());
    EXPECT_EQ(progress.Window()->value(), 500);
    auto *cancel = progress.Window()->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::qWait(60);
    EXPECT_FALSE(progress.Update(600, 1000));
}

// Work beside the UI runs on a thread of its own while the UI thread keeps serving its timers; the
// progress window shows after half a second, and its "Cancel" reaches the work, which stops.
TEST(WorkProgress, WorkBesideTheUiRunsOnItsOwnThreadAndHearsCancel)
{
    platform::WorkProgress progress("Loading...");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // The operator cancels as soon as the window is there.
        if (progress.Window() != nullptr && progress.Window()->isVisible())
            if (auto *cancel = progress.Window()->findChild<QPushButton *>())
                cancel->click();
    });
    ticker.start(20);
    std::thread::id workedOn;
    bool heardCancel = false;
    platform::RunBesideTheUi(&progress, [&](const platform::WorkReport &report) {
        workedOn = std::this_thread::get_id();
        constexpr int Steps = 60000; // a minute at most
        for (int i = 0; i < Steps && !heardCancel; ++i) {
            heardCancel = !report(i, Steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_TRUE(heardCancel);
    EXPECT_GT(ticks, 10) << "the UI thread's timers ran while the work did";
}

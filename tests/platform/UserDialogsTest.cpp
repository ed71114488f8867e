#include "platform/Thread.h"
#include "platform/ui/UserDialogs.h"

#include <QCoreApplication>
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

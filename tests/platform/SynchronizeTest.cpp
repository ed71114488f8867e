#include "platform/Thread.h"
#include "platform/Tick.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace
{
// Hands work to the UI thread in a loop, as acquisition threads do.
class HandOverThread : public platform::CThread
{
public:
    std::atomic<int> handedOver{0};
    std::atomic<int> refused{0};
    std::atomic<bool> ranOnUiThread{true};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            const bool ran = Synchronize([this] {
                ranOnUiThread = ranOnUiThread && QThread::currentThread() == qApp->thread();
                ++handedOver;
            });
            if (!ran)
                ++refused;
        }
    }
};
} // namespace

TEST(Synchronize, RunsOnTheUiThreadAndWaitForKeepsServing)
{
    HandOverThread thread;
    thread.Start();
    while (thread.handedOver.load() < 20)
        QCoreApplication::processEvents();
    thread.Terminate();
    thread.WaitFor(); // would deadlock if the wait did not serve hand-overs
    EXPECT_TRUE(thread.ranOnUiThread.load());
    EXPECT_GE(thread.handedOver.load(), 20);
}

TEST(Synchronize, GivesUpWhenStoppedBeforeTheUiThreadServes)
{
    for (int round = 0; round < 20; ++round) {
        HandOverThread thread;
        thread.Start();
        platform::SleepMs(2); // the UI thread serves nothing meanwhile
        thread.Terminate();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
    }
    QCoreApplication::processEvents(); // cancelled hand-overs must not run
}

namespace
{
// Stands for a slow stop: hands a few calls to the UI thread, then takes its time to end.
class SlowStopThread : public platform::CThread
{
public:
    std::atomic<int> handedOver{0};

protected:
    void Execute() override
    {
        for (int i = 0; i < 3; ++i)
            Synchronize([this] { ++handedOver; });
        platform::SleepMs(150);
    }
};
} // namespace

TEST(Synchronize, WaitForRunsNoOtherQueuedWorkOrTimers)
{
    // A click or a timer delivered inside the wait could re-enter the code that waits (a second stop).
    bool queuedCallRan = false;
    bool timerFired = false;
    SlowStopThread thread;
    thread.Start();
    QMetaObject::invokeMethod(
        qApp, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, qApp, [&] { timerFired = true; });
    thread.WaitFor();
    EXPECT_EQ(thread.handedOver.load(), 3);
    EXPECT_FALSE(queuedCallRan);
    EXPECT_FALSE(timerFired);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedCallRan);
    EXPECT_TRUE(timerFired);
}

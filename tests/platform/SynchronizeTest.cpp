#include "platform/Thread.h"
#include "platform/Tick.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
// Hands work to the UI thread in a loop, as acquisition threads do.
class HandOverThread : public platform::CThread {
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
}  // namespace

TEST(Synchronize, RunsOnTheUiThreadAndWaitForKeepsServing)
{
    HandOverThread thread;
    thread.Start();
    while (thread.handedOver.load() < 20)
        QCoreApplication::processEvents();
    thread.Terminate();
    thread.WaitFor();  // would deadlock if the wait did not serve hand-overs
    EXPECT_TRUE(thread.ranOnUiThread.load());
    EXPECT_GE(thread.handedOver.load(), 20);
}

TEST(Synchronize, GivesUpWhenStoppedBeforeTheUiThreadServes)
{
    for (int round = 0; round < 20; ++round) {
        HandOverThread thread;
        thread.Start();
        platform::SleepMs(2);  // the UI thread serves nothing meanwhile
        thread.Terminate();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
    }
    QCoreApplication::processEvents();  // cancelled hand-overs must not run
}

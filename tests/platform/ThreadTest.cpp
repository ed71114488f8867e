#include "platform/AutoResetEvent.h"
#include "platform/Thread.h"
#include "platform/Tick.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {
class CountingThread : public platform::CThread {
public:
    std::atomic<int> loops{0};
    platform::AutoResetEvent wake;

protected:
    void Execute() override
    {
        while (!Terminated()) {
            wake.WaitFor(5);
            ++loops;
        }
    }
};
}  // namespace

TEST(CThread, IsCreatedSuspendedAndStopsOnRequest)
{
    CountingThread thread;
    platform::SleepMs(20);
    EXPECT_EQ(thread.loops.load(), 0);
    EXPECT_FALSE(thread.Started());
    thread.Start();
    while (thread.loops.load() < 3)
        platform::SleepMs(1);
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(CThread, WaitForAnUnstartedThreadReturns)
{
    CountingThread thread;
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(AutoResetEvent, ReleasesOneWaitPerSet)
{
    platform::AutoResetEvent event;
    EXPECT_FALSE(event.WaitFor(1));
    event.Set();
    EXPECT_TRUE(event.WaitFor(1));
    EXPECT_FALSE(event.WaitFor(1));
}

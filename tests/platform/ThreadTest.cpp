/*
 * Checks a CThread from its creation to its end, the priority it runs at, and AutoResetEvent.
 * Execute holds the work and begins after Start; Terminate only asks for the end, so a looping
 * Execute has to look at Terminated, and WaitFor then waits until it has returned.
 */
#include "platform/Thread.h"
#include "platform/AutoResetEvent.h"
#include "platform/Tick.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
class CountingThread : public platform::CThread
{
public:
    std::atomic<int> loops{0};
    platform::AutoResetEvent wake;

protected:
    void Execute() override
    {
        while (!Terminated()) {
            // Nothing sets this event, so the timeout is what brings the loop back to Terminated.
            wake.WaitFor(5);
            ++loops;
        }
    }
};
} // namespace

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

// A lowered thread and the threads it creates run below the normal ones; a normal thread keeps the
// process's priority.
TEST(CThread, TakesItsPriorityAndPassesItOnToItsThreads)
{
    struct NicenessThread : platform::CThread {
        int own = -1, child = -1;
        void Execute() override
        {
            own = platform::CurrentThreadNiceness();
            // The join makes sure child is written before Execute ends, and so before the test
            // reads it after WaitFor.
            std::thread([this] { child = platform::CurrentThreadNiceness(); }).join();
        }
    };
    const int base = platform::CurrentThreadNiceness();
    NicenessThread lowest, normal;
    lowest.Priority = platform::ThreadPriority::Lowest;
    lowest.Start();
    normal.Start();
    lowest.WaitFor();
    normal.WaitFor();
    // A higher niceness means a lower priority. From a base of 0 the thread must reach at least
    // 10; from a base of 15 it may not drop below 15.
    EXPECT_GE(lowest.own, std::max(base, 10));
    EXPECT_EQ(lowest.child, lowest.own);
    EXPECT_EQ(normal.own, base);
    EXPECT_EQ(platform::CurrentThreadNiceness(), base);
}

TEST(AutoResetEvent, ReleasesOneWaitPerSet)
{
    platform::AutoResetEvent event;
    EXPECT_FALSE(event.WaitFor(1));
    event.Set();
    EXPECT_TRUE(event.WaitFor(1));
    EXPECT_FALSE(event.WaitFor(1));
}

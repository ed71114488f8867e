#pragma once
#include <condition_variable>
#include <mutex>

namespace platform
{
// An event that releases one waiter per Set and then resets itself. Any thread may call any member.
class AutoResetEvent
{
public:
    explicit AutoResetEvent(bool initiallySet = false) : signalled(initiallySet) {}

    void Set()
    {
        {
            std::lock_guard guard(lock);
            signalled = true;
        }
        changed.notify_one();
    }
    void Reset()
    {
        std::lock_guard guard(lock);
        signalled = false;
    }
    // Returns true when the event was set within the time-out (and resets it).
    bool WaitFor(unsigned timeoutMs)
    {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return signalled; }))
            return false;
        signalled = false;
        return true;
    }
    void Wait()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return signalled; });
        signalled = false;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool signalled;
};
} // namespace platform

#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// The render loop's inbox: work posted from any thread and the wake-up of the loop. The loop sleeps
// until something is posted or woken; it swaps the commands out under the lock and runs them outside
// it, so a poster never waits for a frame and a command may post again.
class RenderQueue
{
public:
    using Command = std::function<void()>;

    // Any thread: run command on the render thread before its next frame.
    void Post(Command command);
    // Any thread: something the loop reads itself changed (the view, the cloud); only wakes it.
    void Wake();

    // Render thread: sleeps until woken or posted to, at most timeout. True when woken.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Render thread: runs what was posted so far, in order.
    void RunPosted();
    // Drops what is pending (the loop ends).
    void Clear();

private:
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Command> posted;
    std::vector<Command> running;
    bool woken = false;
};

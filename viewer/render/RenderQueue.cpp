/*
 * Passes commands to one consuming thread: Post and Wake set woken under the lock, WaitFor
 * consumes it, and RunPosted drains what Post stored.
 */
#include "viewer/render/RenderQueue.h"

void RenderQueue::Post(Command command)
{
    {
        std::lock_guard guard(lock);
        posted.push_back(std::move(command));
        woken = true;
    }
    wake.notify_one();
}

void RenderQueue::Wake()
{
    {
        std::lock_guard guard(lock);
        woken = true;
    }
    wake.notify_one();
}

bool RenderQueue::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    const bool wasWoken = wake.wait_for(guard, timeout, [this] { return woken; });
    // A wake that came before the wait ends it at once; several merge into one.
    woken = false;
    return wasWoken;
}

void RenderQueue::RunPosted()
{
    {
        std::lock_guard guard(lock);
        running.swap(posted);
    }
    for (Command &command : running)
        command();
    running.clear();
}

void RenderQueue::Clear()
{
    std::lock_guard guard(lock);
    posted.clear();
}

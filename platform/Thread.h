#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform
{

// Scheduling priority of a worker. Drawing threads run below the acquisition threads, so a busy view
// never costs profiles.
enum class ThreadPriority { Lowest, Normal };

// Sets the calling thread's priority. Threads it creates afterwards inherit it. Raising a lowered
// priority again may be refused by the system; that is not an error here.
void SetCurrentThreadPriority(ThreadPriority priority);
// The calling thread's scheduling niceness: 0 normal, higher is lower priority.
int CurrentThreadNiceness();

// Worker thread base in the style of the forms' thread class: created suspended, started by Start(),
// asked to stop by Terminate(), joined by WaitFor(). It never frees itself.
// Owner: the thread that created it (usually the UI thread) calls Start/Terminate/WaitFor/delete;
// Execute() runs on the worker and may call Synchronize().
class CThread
{
public:
    // threadName: the thread's name after the program's prefix (see OwnThread.h).
    explicit CThread(const char *threadName = "thread");
    virtual ~CThread();
    CThread(const CThread &) = delete;
    CThread &operator=(const CThread &) = delete;

    void Start();
    // Sets the stop request; a pending Synchronize of this thread gives up.
    void Terminate();
    bool Terminated() const { return terminated.load(); }
    // Blocks until Execute has returned. On the UI thread it keeps serving the workers' hand-overs
    // meanwhile, so a worker blocked in Synchronize cannot deadlock the wait, and serves nothing else:
    // no user input or timer can re-enter the code that waits.
    void WaitFor();
    bool Started() const { return started; }
    bool Finished() const { return finished.load(); }

    // Kept for the callers' readability; this thread never frees itself.
    bool FreeOnTerminate = false;
    // Taken by the thread when it starts (set before Start); threads it creates inherit it.
    ThreadPriority Priority = ThreadPriority::Normal;

protected:
    virtual void Execute() = 0;
    // Runs fn on the UI thread and blocks until it ran. Returns false (fn not run) when the thread
    // was asked to stop before the UI thread picked fn up. Without a Qt application, runs fn here.
    bool Synchronize(const std::function<void()> &fn);

private:
    void Run();

    const char *name;
    std::thread worker;
    bool started = false;
    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::condition_variable changed;
};

// True on the thread that runs the Qt event loop (or when no Qt application exists).
bool IsUiThread();
// Runs fn on the UI thread without waiting (fire and forget).
void PostToUiThread(std::function<void()> fn);
// UI thread: runs the workers' pending Synchronize hand-overs, waiting up to maxWaitMs for one when
// none is pending. For UI-thread waits on a worker; user input and timers stay queued meanwhile.
void ServeHandOvers(int maxWaitMs);

} // namespace platform

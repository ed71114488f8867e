#include "platform/Thread.h"
#include "platform/OwnThread.h"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <deque>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace platform
{

namespace
{
// "Lowest" of a seven-level scale, two steps below normal: well below the acquisition, above idle.
constexpr int LowestNiceness = 10;

enum class HandOverState { Pending, Running, Done, Cancelled };

struct HandOver {
    std::mutex lock;
    std::condition_variable changed;
    HandOverState state = HandOverState::Pending;
};

// The workers' hand-overs waiting for the UI thread. The event loop runs them (one posted drain per
// hand-over), and so does a UI-thread wait for a worker, which runs nothing else: no input, no timers.
// Any thread posts; only the UI thread runs.
class UiHandOvers
{
public:
    static UiHandOvers &Instance()
    {
        static UiHandOvers queue;
        return queue;
    }

    void Post(std::function<void()> fn)
    {
        {
            std::lock_guard guard(lock);
            pending.push_back(std::move(fn));
        }
        changed.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Instance().RunPending(); }, Qt::QueuedConnection);
    }

    void Wake()
    {
        {
            std::lock_guard guard(lock);
            ++wakeups;
        }
        changed.notify_all();
    }

    // Runs what is pending; with nothing pending, waits up to maxWaitMs for a hand-over or a wake-up.
    void Serve(int maxWaitMs)
    {
        std::deque<std::function<void()>> taken;
        {
            std::unique_lock guard(lock);
            if (pending.empty()) {
                const unsigned seen = wakeups;
                changed.wait_for(guard, std::chrono::milliseconds(maxWaitMs),
                                 [&] { return !pending.empty() || wakeups != seen; });
            }
            taken.swap(pending);
        }
        for (auto &fn : taken)
            fn();
    }

    void RunPending() { Serve(0); }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> pending;
    unsigned wakeups = 0;
};
} // namespace

bool IsUiThread()
{
    auto *app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void PostToUiThread(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (app == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void ServeHandOvers(int maxWaitMs)
{
    if (QCoreApplication::instance() != nullptr && IsUiThread())
        UiHandOvers::Instance().Serve(maxWaitMs);
}

CThread::CThread(const char *threadName) : name(threadName) {}

CThread::~CThread()
{
    if (worker.joinable()) {
        Terminate();
        WaitFor();
    }
}

void CThread::Start()
{
    if (started)
        return;
    started = true;
    worker = std::thread([this] { Run(); });
}

void SetCurrentThreadPriority(ThreadPriority priority)
{
    // Linux keeps a niceness per thread: PRIO_PROCESS with the thread id sets this thread only.
    const int niceness = priority == ThreadPriority::Lowest ? LowestNiceness : 0;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}

int CurrentThreadNiceness()
{
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? niceness : 0;
}

void CThread::Run()
{
    const OwnThread self(name);
    if (Priority != ThreadPriority::Normal)
        SetCurrentThreadPriority(Priority);
    Execute();
    {
        std::lock_guard guard(lock);
        finished = true;
    }
    changed.notify_all();
    if (QCoreApplication::instance() != nullptr)
        UiHandOvers::Instance().Wake();
}

void CThread::Terminate()
{
    {
        std::lock_guard guard(lock);
        terminated = true;
    }
    changed.notify_all();
}

void CThread::WaitFor()
{
    if (!started) {
        finished = true;
        return;
    }
    if (IsUiThread() && QCoreApplication::instance() != nullptr) {
        // Only hand-overs run here: a click cannot re-enter the code that waits.
        while (!finished.load())
            UiHandOvers::Instance().Serve(5);
    } else {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return finished.load(); });
    }
    if (worker.joinable())
        worker.join();
}

bool CThread::Synchronize(const std::function<void()> &fn)
{
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto handOver = std::make_shared<HandOver>();
    UiHandOvers::Instance().Post([handOver, &fn] {
        {
            std::lock_guard guard(handOver->lock);
            if (handOver->state == HandOverState::Cancelled)
                return; // the worker gave up; fn and its captures may be gone
            handOver->state = HandOverState::Running;
        }
        fn();
        {
            std::lock_guard guard(handOver->lock);
            handOver->state = HandOverState::Done;
        }
        handOver->changed.notify_all();
    });

    std::unique_lock guard(handOver->lock);
    for (;;) {
        if (handOver->state == HandOverState::Done)
            return true;
        if (handOver->state == HandOverState::Pending && terminated.load()) {
            handOver->state = HandOverState::Cancelled;
            return false;
        }
        // A running hand-over is always waited for: it uses the worker's data.
        handOver->changed.wait_for(guard, std::chrono::milliseconds(5));
    }
}

} // namespace platform

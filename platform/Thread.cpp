#include "platform/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <memory>

namespace platform {

namespace {
enum class HandOverState { Pending, Running, Done, Cancelled };

struct HandOver {
    std::mutex lock;
    std::condition_variable changed;
    HandOverState state = HandOverState::Pending;
};
}  // namespace

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void PostToUiThread(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

CThread::CThread() = default;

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

void CThread::Run()
{
    Execute();
    {
        std::lock_guard guard(lock);
        finished = true;
    }
    changed.notify_all();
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
        while (!finished.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::unique_lock guard(lock);
            changed.wait_for(guard, std::chrono::milliseconds(2), [this] { return finished.load(); });
        }
    } else {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return finished.load(); });
    }
    if (worker.joinable())
        worker.join();
}

bool CThread::Synchronize(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto handOver = std::make_shared<HandOver>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handOver, &fn] {
            {
                std::lock_guard guard(handOver->lock);
                if (handOver->state == HandOverState::Cancelled)
                    return;  // the worker gave up; fn and its captures may be gone
                handOver->state = HandOverState::Running;
            }
            fn();
            {
                std::lock_guard guard(handOver->lock);
                handOver->state = HandOverState::Done;
            }
            handOver->changed.notify_all();
        },
        Qt::QueuedConnection);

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

}  // namespace platform

#include "platform/ui/WorkProgress.h"

#include <QApplication>
#include <QProgressDialog>

#include <atomic>
#include <exception>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/OwnThread.h"

namespace platform
{

namespace
{
constexpr int Steps = 1000;
constexpr qint64 UpdateEveryMs = 50; // the window's redraws cost the work nothing noticeable
constexpr unsigned WaitStepMs = 10;
} // namespace

WorkProgress::WorkProgress(QString labelText) : label(std::move(labelText))
{
    clock.start();
}

WorkProgress::~WorkProgress()
{
    if (window)
        QApplication::restoreOverrideCursor();
}

bool WorkProgress::Update(std::int64_t done, std::int64_t total)
{
    const qint64 now = clock.elapsed();
    if (now < ShowAfterMs || (lastUpdateMs >= 0 && now - lastUpdateMs < UpdateEveryMs))
        return !(window && window->wasCanceled());
    lastUpdateMs = now;
    if (!window) {
        window = std::make_unique<QProgressDialog>(label, "Cancel", 0, Steps, QApplication::activeWindow());
        window->setObjectName("WorkProgress");
        window->setWindowTitle("Lumetra Duzu 3D");
        window->setWindowModality(Qt::ApplicationModal);
        window->setMinimumDuration(0);
        window->setAutoClose(false);
        window->setAutoReset(false);
        window->show();
        QApplication::setOverrideCursor(Qt::ArrowCursor); // over the caller's wait cursor: "Cancel" takes clicks
    }
    const int step = total > 0 ? static_cast<int>(std::clamp<std::int64_t>(done * Steps / total, 0, Steps)) : 0;
    window->setValue(step); // modal: runs the event loop, which takes the click on "Cancel"
    QApplication::processEvents();
    return !window->wasCanceled();
}

void RunBesideTheUi(WorkProgress *progress, const std::function<void(const WorkReport &report)> &work)
{
    std::atomic<std::int64_t> done{0}, total{0};
    std::atomic<bool> cancelled{false};
    AutoResetEvent finished;
    std::exception_ptr failure;
    std::thread worker([&] {
        const OwnThread self("file-work");
        try {
            work([&](std::int64_t workDone, std::int64_t workTotal) {
                done = workDone;
                total = workTotal;
                return !cancelled.load();
            });
        } catch (...) {
            // Handed to the caller, as if the work had run on its thread.
            failure = std::current_exception();
        }
        finished.Set();
    });
    // The work gets only the numbers: the window is this thread's.
    while (!finished.WaitFor(WaitStepMs)) {
        if (progress != nullptr && !progress->Update(done, total))
            cancelled = true;
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace platform

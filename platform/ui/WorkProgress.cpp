#include "platform/ui/WorkProgress.h"

#include <QApplication>
#include <QProgressDialog>

namespace platform
{

namespace
{
constexpr int Steps = 1000;
constexpr qint64 UpdateEveryMs = 50; // the window's redraws cost the work nothing noticeable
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

} // namespace platform

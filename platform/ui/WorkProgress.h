#pragma once
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;

namespace platform
{

// Progress of long work done on the UI thread (loading or saving a big file): after half a second a
// modal progress window with "Cancel" shows how far the work is. Only the window takes input meanwhile;
// its updates run the event loop, as any modal window does. UI thread only.
class WorkProgress
{
public:
    static constexpr int ShowAfterMs = 500;

    explicit WorkProgress(QString labelText);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // done out of total; false once the operator asked to cancel.
    bool Update(std::int64_t done, std::int64_t total);
    // The window, once shown (tests look at it).
    QProgressDialog *Window() const { return window.get(); }

private:
    QString label;
    QElapsedTimer clock;
    std::unique_ptr<QProgressDialog> window;
    qint64 lastUpdateMs = -1;
};

// The work's report of how far it is (done out of total); false once the operator asked to cancel.
using WorkReport = std::function<bool(std::int64_t done, std::int64_t total)>;

// Runs work on a thread of its own while the calling UI thread keeps the windows drawn (every event but
// user input; all of them once the modal progress window shows) and, with progress, shows how far the
// work is and takes "Cancel" there. The work learns of a cancel from its report and returns when it has
// stopped; an exception it throws reaches the caller. UI thread only.
void RunBesideTheUi(WorkProgress *progress, const std::function<void(const WorkReport &report)> &work);

} // namespace platform

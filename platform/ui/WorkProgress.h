#pragma once
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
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

} // namespace platform

#pragma once
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform
{

// Turns SIGTERM, SIGINT and SIGHUP (logout, shutdown, a service stop, Ctrl+C) into a call of onSignal on
// the UI thread, so the program ends through its normal close and keeps its settings. The handler only
// writes a byte into a pipe; the event loop reads it. One instance at a time; the destructor restores
// the default handlers. UI thread only.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void()> handler);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

private:
    std::function<void()> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace platform

/*
 * Signals reach the event loop through a pipe: the handler writes a byte, the notifier on the read
 * end wakes the loop, and the callback runs there as ordinary code. The pipe is file-wide because
 * a signal handler receives no object pointer.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

extern "C" void WriteSignalByte(int)
{
    const char byte = 1;
    // Nothing else is safe in a handler; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void()> handler) : onSignal(std::move(handler))
{
    // Without a pipe no handler is installed, and the signals keep their previous action.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Emptying the non-blocking pipe turns several queued signals into one call.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (this->onSignal)
            this->onSignal();
    });
    struct sigaction action {
    };
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, so none writes to a closed pipe.
    for (int signal : HandledSignals)
        std::signal(signal, SIG_DFL);
    notifier.reset();
    for (int &end : signalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace platform

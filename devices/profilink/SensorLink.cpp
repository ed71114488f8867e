/*
 * Keeps one TCP link to a sensor and shares it between a receiver thread and the calling threads.
 * The receiver connects, reads frames and connects again after a loss. Profiles go into a ring
 * that ReadProfile empties, and answers go to the pending slot whose id they carry, where Request
 * waits. Callers write to the socket themselves under socketLock, while ringLock, pendingLock and
 * stateLock guard the ring, the slots and the cached scanner state. Start launches the receiver,
 * and Stop ends it and releases the waiting callers.
 */
#include "devices/profilink/SensorLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace profilink
{

namespace
{
constexpr int ConnectTimeoutMs = 500;
constexpr int ReconnectPauseMs = 100;

using Clock = std::chrono::steady_clock;
} // namespace

// Each ring slot has room for the largest profile frame, so profiles are received in place, and
// receiveBuffer holds the largest payload ServeConnection lets through.
SensorLink::SensorLink(const sockaddr_in &sensorAddress)
    : address(sensorAddress), ring(new char[static_cast<std::size_t>(RingSize) * wire::MaxProfilePayload]),
      receiveBuffer(wire::MaxPayload)
{
    for (Pending &slot : pending)
        slot.answer.reserve(4096);
}

SensorLink::~SensorLink()
{
    Stop();
}

void SensorLink::Start()
{
    receiver = std::thread([this] { Run(); });
}

// The order matters: stopping is set first, shutdown then wakes a receiver blocked in recv, and
// the remaining callers are released after the join. A second call finds no thread to join.
void SensorLink::Stop()
{
    {
        // Set under stopLock so that Run cannot test the flag and then sleep through the
        // notification.
        std::lock_guard guard(stopLock);
        stopping = true;
    }
    stopChanged.notify_all();
    {
        std::lock_guard guard(socketLock);
        if (socketFd >= 0)
            ::shutdown(socketFd, SHUT_RDWR);
    }
    if (receiver.joinable() && receiver.get_id() != std::this_thread::get_id())
        receiver.join();
    ringChanged.notify_all();
    FailPendingRequests();
}

void SensorLink::Run()
{
    while (!stopping) {
        if (ConnectOnce()) {
            connected = true;
            ServeConnection();
            connected = false;
            {
                // connected is already false here, so a value that StoreScannerState brings late
                // is refused instead of reviving the state of a lost link.
                std::lock_guard guard(stateLock);
                stateValid = false;
            }
            CloseSocket();
            FailPendingRequests();
        }
        std::unique_lock guard(stopLock);
        stopChanged.wait_for(guard, std::chrono::milliseconds(ReconnectPauseMs), [this] { return stopping.load(); });
    }
}

// Serves a socket that is already connected, on the calling thread, and returns when the link
// ends. The descriptor is forgotten but not closed, so closing it stays with the caller.
void SensorLink::ServeSocket(int fd)
{
    {
        std::lock_guard guard(socketLock);
        socketFd = fd;
    }
    connected = true;
    ServeConnection();
    connected = false;
    std::lock_guard guard(socketLock);
    socketFd = -1;
}

bool SensorLink::ConnectOnce()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    if (result != 0 && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        const auto deadline = Clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
        result = -1;
        while (!stopping && Clock::now() < deadline) {
            const int ready = ::poll(&waiting, 1, 50);
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                result = error == 0 ? 0 : -1;
                break;
            }
            if (ready < 0 && errno != EINTR)
                break;
        }
    }
    if (result != 0 || stopping) {
        ::close(fd);
        return false;
    }
    // Back to blocking reads: the receiver thread does nothing else, and Stop() wakes it by shutdown.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const int receiveSize = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveSize, sizeof(receiveSize));
    // A sensor that vanishes without a word (a pulled cable, a power cut) is noticed within about five
    // seconds: keepalive probes on a silent link, a time-out for data the sensor never acknowledges.
    // The blocked read then fails and the link connects again.
    const int keepIdleS = 2, keepIntervalS = 1, keepProbes = 3;
    // The keepalive settings add up to the same limit: 2 s of silence plus 3 probes 1 s apart make
    // 5 s.
    const unsigned userTimeoutMs = 5000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepIdleS, sizeof(keepIdleS));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepIntervalS, sizeof(keepIntervalS));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepProbes, sizeof(keepProbes));
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs));
    // If Stop has already passed this lock, it found no socket to shut down, but stopping is set
    // by then and ServeConnection returns before reading.
    std::lock_guard guard(socketLock);
    socketFd = fd;
    return true;
}

void SensorLink::CloseSocket()
{
    std::lock_guard guard(socketLock);
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
}

// Fills target completely or fails: TCP may deliver a frame in pieces, so reading goes on until
// length is used up. A close by the peer gives 0 and fails, while an interrupted call is repeated.
bool SensorLink::ReadExact(void *target, std::size_t length)
{
    auto *bytes = static_cast<char *>(target);
    while (length > 0) {
        const ssize_t got = ::recv(socketFd, bytes, length, 0);
        if (got > 0) {
            bytes += got;
            length -= static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return !stopping;
}

bool SensorLink::Discard(std::uint32_t length)
{
    while (length > 0) {
        const std::uint32_t chunk = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(receiveBuffer.size()));
        if (!ReadExact(receiveBuffer.data(), chunk))
            return false;
        length -= chunk;
    }
    return true;
}

// Reads frames until the link fails. A header that is not ours or announces more than any frame may
// hold means the stream is out of step: drop the link and start clean. A frame that is well framed but
// wrong inside is skipped and the link kept.
void SensorLink::ServeConnection()
{
    // The first profile of a connection sets the number afresh, since the sensor's counter may
    // have restarted.
    numbering = false;
    wire::FrameHeader header{};
    while (!stopping) {
        if (!ReadExact(&header, sizeof(header)))
            return;
        // The payload limit equals the size of receiveBuffer, so the answers read below fit into
        // it.
        if (header.magic != wire::Magic || header.payloadLength > wire::MaxPayload) {
            ++rejectedFrames;
            return;
        }
        switch (header.type) {
        case wire::Profile:
            if (header.payloadLength < sizeof(wire::ProfileHeader) || header.payloadLength > wire::MaxProfilePayload) {
                ++rejectedFrames;
                if (!Discard(header.payloadLength))
                    return;
                break;
            }
            HandleProfile(header.payloadLength);
            break;
        case wire::PropertyValue:
        case wire::InfoText:
        case wire::LinDat:
            if (!ReadExact(receiveBuffer.data(), header.payloadLength))
                return;
            HandleAnswer(header);
            break;
        default: // a frame type this library does not know: skip it
            if (!Discard(header.payloadLength))
                return;
            break;
        }
    }
}

void SensorLink::HandleProfile(std::uint32_t length)
{
    int slot;
    {
        std::lock_guard guard(ringLock);
        if (ringCount == RingSize) { // the caller is behind: the oldest profile gives way
            ringTail = (ringTail + 1) % RingSize;
            --ringCount;
        }
        slot = ringHead;
    }
    // The slot at ringHead is outside the counted ones, so no reader touches it and the slow read
    // can run without ringLock.
    char *bytes = Slot(slot);
    if (!ReadExact(bytes, length))
        return;
    wire::ProfileHeader profile;
    std::memcpy(&profile, bytes, sizeof(profile));
    // count and length must agree, because ReadProfile later copies by count alone. With one point
    // and pixels the payload must be 16 + 32 = 48 bytes.
    if (profile.count > wire::MaxPoints || length != wire::ProfilePayloadSize(profile.count, profile.flags)) {
        ++rejectedFrames;
        return;
    }
    // The 16-bit counter is extended by its step modulo 65536: going from 65535 to 2 adds 3, so
    // missed profiles leave a gap in the numbers.
    profileNumber = numbering ? profileNumber + static_cast<std::uint16_t>(profile.profileNumber - lastWireNumber)
                              : profile.profileNumber;
    numbering = true;
    lastWireNumber = profile.profileNumber;
    if (profile.count == 0)
        return;
    {
        std::lock_guard guard(stateLock);
        // A profile only refreshes a state already known to be valid. After a command it may still
        // have been made with the old settings, so it must not make the state valid again.
        if (stateValid) {
            stateValue = profile.scannerState;
            stateUpdated = Clock::now();
        }
    }
    {
        std::lock_guard guard(ringLock);
        ringNumbers[ringHead] = profileNumber;
        ringHead = (ringHead + 1) % RingSize;
        ++ringCount;
    }
    ringChanged.notify_all();
}

int SensorLink::ReadProfile(double *x, double *z, std::int32_t *intensity, std::int32_t *width, int capacity,
                            std::uint32_t *encoder, std::uint8_t *spareByte, int timeoutMs, float *pixels,
                            int pixelCapacity, std::uint32_t *profileNumberOut)
{
    // The lock is held through the copy, because the slot is given back before its bytes are read
    // and the receiver could otherwise fill it again.
    std::unique_lock guard(ringLock);
    if (!ringChanged.wait_for(guard, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                              [this] { return ringCount > 0 || stopping.load(); }) ||
        ringCount == 0)
        return 0;
    const char *bytes = Slot(ringTail);
    const std::uint32_t number = ringNumbers[ringTail];
    ringTail = (ringTail + 1) % RingSize;
    --ringCount;
    wire::ProfileHeader profile;
    std::memcpy(&profile, bytes, sizeof(profile));
    const std::uint32_t n = profile.count;
    // The profile is already taken from the ring here, so another call with larger arrays gets the
    // next one.
    if (n > static_cast<std::uint32_t>(capacity))
        return -3;
    // For two points with pixels, x starts at byte 16, z at 32, intensity at 48, width at 56,
    // columns at 64 and rows at 72 of 80.
    const char *cursor = bytes + sizeof(profile);
    std::memcpy(x, cursor, n * sizeof(double));
    cursor += n * sizeof(double);
    std::memcpy(z, cursor, n * sizeof(double));
    cursor += n * sizeof(double);
    std::memcpy(intensity, cursor, n * sizeof(std::int32_t));
    cursor += n * sizeof(std::int32_t);
    std::memcpy(width, cursor, n * sizeof(std::int32_t));
    cursor += n * sizeof(std::int32_t);
    if (pixels != nullptr && pixelCapacity > 0) {
        // Pairs (column, row); a sensor that sends no pixels gives (0, 0), "no point".
        const std::uint32_t m = std::min(n, static_cast<std::uint32_t>(pixelCapacity));
        if ((profile.flags & wire::ProfileHasPixels) != 0) {
            const auto *columns = reinterpret_cast<const float *>(cursor);
            const auto *rows = columns + n;
            for (std::uint32_t j = 0; j < m; ++j) {
                std::memcpy(&pixels[2 * j], columns + j, sizeof(float));
                std::memcpy(&pixels[2 * j + 1], rows + j, sizeof(float));
            }
        } else {
            std::memset(pixels, 0, m * 2 * sizeof(float));
        }
    }
    if (encoder)
        *encoder = profile.encoder;
    if (spareByte)
        *spareByte = profile.spareByte;
    if (profileNumberOut)
        *profileNumberOut = number;
    return static_cast<int>(n);
}

bool SensorLink::CachedScannerState(std::uint32_t &value)
{
    constexpr auto MaxAge = std::chrono::milliseconds(200);
    std::lock_guard guard(stateLock);
    if (!stateValid || Clock::now() - stateUpdated > MaxAge)
        return false;
    value = stateValue;
    return true;
}

std::uint64_t SensorLink::CommandEpoch()
{
    std::lock_guard guard(stateLock);
    return commandEpoch;
}

// A value is kept only when no command was sent since the caller took its epoch from CommandEpoch;
// otherwise it may describe the state before that command.
void SensorLink::StoreScannerState(std::uint32_t value, std::uint64_t epochAtRequest)
{
    std::lock_guard guard(stateLock);
    if (commandEpoch != epochAtRequest || !connected)
        return;
    stateValid = true;
    stateValue = value;
    stateUpdated = Clock::now();
}

int SensorLink::Send(wire::Type type, const void *payload, std::uint32_t length)
{
    // The cached state is dropped before the command goes out, and even if sending fails, so that
    // a value from before the command is not handed out after it.
    if (type == wire::WriteData) {
        std::lock_guard guard(stateLock);
        ++commandEpoch;
        stateValid = false;
    }
    const wire::FrameHeader header = wire::MakeHeader(type, 0, length);
    std::lock_guard guard(socketLock);
    if (socketFd < 0 || !connected)
        return -1;
    iovec parts[2] = {{const_cast<wire::FrameHeader *>(&header), sizeof(header)},
                      {const_cast<void *>(payload), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length > 0 ? 2 : 1;
    std::size_t remaining = sizeof(header) + length;
    while (remaining > 0) {
        // Never blocked in the kernel while holding the socket lock: a link whose peer stopped reading
        // would keep Stop() waiting. A full send buffer is waited out in short polls that end on stop.
        const ssize_t sent = ::sendmsg(socketFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            pollfd writable{socketFd, POLLOUT, 0};
            if (stopping || !connected || (::poll(&writable, 1, 20) < 0 && errno != EINTR))
                return -1;
            continue;
        }
        remaining -= static_cast<std::size_t>(sent);
        // Advance the iovecs past what went out.
        std::size_t done = static_cast<std::size_t>(sent);
        // With a 16-byte header, a 10-byte payload and 20 bytes sent, the first pass removes the
        // header and the second moves the payload on by 4, leaving 6.
        while (done > 0 && message.msg_iovlen > 0) {
            iovec &first = message.msg_iov[0];
            const std::size_t step = std::min(done, first.iov_len);
            first.iov_base = static_cast<char *>(first.iov_base) + step;
            first.iov_len -= step;
            done -= step;
            if (first.iov_len == 0) {
                ++message.msg_iov;
                --message.msg_iovlen;
            }
        }
    }
    return 0;
}

int SensorLink::Request(wire::Type type, const void *payload, std::uint32_t length, wire::Type answerType,
                        int timeoutMs, const AnswerConsumer &consume)
{
    // One deadline covers waiting for a free slot, sending the frame and waiting for the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock guard(pendingLock);
    Pending *slot = nullptr;
    pendingChanged.wait_until(guard, deadline, [&] {
        for (Pending &candidate : pending)
            if (!candidate.active) {
                slot = &candidate;
                return true;
            }
        return stopping.load();
    });
    if (slot == nullptr || stopping)
        return -1;
    // Id 0 is skipped when the counter wraps, because profiles and the frames from Send carry it.
    slot->id = nextRequestId++;
    if (nextRequestId == 0)
        nextRequestId = 1;
    slot->answerType = answerType;
    slot->active = true;
    slot->done = false;
    slot->error = 0;
    const std::uint32_t id = slot->id;
    // The slot is active before the frame leaves, so even an immediate answer finds it; the lock
    // is released so that HandleAnswer can work during the send.
    guard.unlock();

    const wire::FrameHeader header = wire::MakeHeader(type, id, length);
    bool sent = false;
    {
        std::lock_guard socketGuard(socketLock);
        if (socketFd >= 0 && connected) {
            std::vector<char> frame; // small requests only: a name or a mode text
            frame.resize(sizeof(header) + length);
            std::memcpy(frame.data(), &header, sizeof(header));
            if (length > 0)
                std::memcpy(frame.data() + sizeof(header), payload, length);
            // Never blocked inside send: Stop() needs this lock, so a full send buffer is waited out in
            // short polls that give way to a stop or the request's deadline.
            std::size_t offset = 0;
            sent = true;
            while (offset < frame.size()) {
                const ssize_t n =
                    ::send(socketFd, frame.data() + offset, frame.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    offset += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping && Clock::now() < deadline) {
                    pollfd writable{socketFd, POLLOUT, 0};
                    ::poll(&writable, 1, 50);
                    continue;
                }
                sent = false;
                break;
            }
        }
    }

    guard.lock();
    // Stays -1 when the frame was not sent, the time ran out or a stop came first; a link lost
    // while waiting gives -2 and an answer of the wrong type -4.
    int result = -1;
    if (sent && pendingChanged.wait_until(guard, deadline, [&] { return slot->done || stopping.load(); }) &&
        slot->done) {
        result = slot->error != 0 ? slot->error
                                  : consume(slot->answer.data(), static_cast<std::uint32_t>(slot->answer.size()));
    }
    // Freed even after a time-out; an answer that comes later matches no active id and is dropped.
    slot->active = false;
    slot->done = false;
    guard.unlock();
    // Callers waiting for a slot and callers waiting for an answer share this condition, so all
    // are woken.
    pendingChanged.notify_all();
    return result;
}

void SensorLink::HandleAnswer(const wire::FrameHeader &header)
{
    {
        std::lock_guard guard(pendingLock);
        for (Pending &slot : pending) {
            if (!slot.active || slot.done || slot.id != header.requestId)
                continue;
            if (slot.answerType != header.type) {
                ++rejectedFrames;
                slot.error = -4;
            } else {
                slot.answer.assign(receiveBuffer.data(), receiveBuffer.data() + header.payloadLength);
            }
            slot.done = true;
            break;
        }
    }
    pendingChanged.notify_all();
}

// Ends the waits of requests whose answer can no longer come, after a lost link or a stop. Answers
// already delivered are left for their callers.
void SensorLink::FailPendingRequests()
{
    {
        std::lock_guard guard(pendingLock);
        for (Pending &slot : pending)
            if (slot.active && !slot.done) {
                slot.error = -2;
                slot.done = true;
            }
    }
    pendingChanged.notify_all();
}

} // namespace profilink

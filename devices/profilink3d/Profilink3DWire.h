#pragma once
// Framing of the TCP protocol between libProfilink3D and a 3D sensor (see docs/profilink3d-protocol.md).
// Shared by the library and the simulated sensor; little-endian, fixed-size headers.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pl3dwire
{

inline constexpr char RequestMagic[4] = {'P', '3', 'D', 'Q'};
inline constexpr char AnswerMagic[4] = {'P', '3', 'D', 'A'};
inline constexpr const char *HelloText = "PL3D/1";

enum Op : std::uint16_t { OpHello = 1, OpStatus = 2, OpRead = 3, OpWrite = 4, OpCloud = 5, OpImage = 6 };

struct RequestHeader {
    char magic[4];
    std::uint16_t op;
    std::uint16_t reserved;
    std::uint32_t length; // payload bytes that follow
};
static_assert(sizeof(RequestHeader) == 12);

struct AnswerHeader {
    char magic[4];
    std::uint16_t op; // echo of the request
    std::uint16_t reserved;
    std::int32_t code;    // 0 or a negative error code
    std::uint32_t length; // payload bytes that follow
};
static_assert(sizeof(AnswerHeader) == 16);

// Longest request payload a sensor accepts (a command or query text plus its 4-byte argument).
inline constexpr std::uint32_t MaxRequestPayload = 64 * 1024;

enum class IoResult { Ok, Timeout, Closed };

inline std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until fd is ready for events or the deadline passed; deadline < 0 waits forever.
inline IoResult WaitReady(int fd, short events, std::int64_t deadlineMs)
{
    for (;;) {
        int waitMs = -1;
        if (deadlineMs >= 0) {
            const std::int64_t left = deadlineMs - NowMs();
            if (left <= 0)
                return IoResult::Timeout;
            waitMs = static_cast<int>(left > 1000000 ? 1000000 : left);
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, waitMs);
        if (n > 0)
            return IoResult::Ok; // readable, writable, or an error the next call reports
        if (n < 0 && errno != EINTR)
            return IoResult::Closed;
    }
}

inline IoResult SendAll(int fd, const void *data, std::size_t size, std::int64_t deadlineMs)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const IoResult ready = WaitReady(fd, POLLOUT, deadlineMs);
        if (ready != IoResult::Ok)
            return ready;
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return IoResult::Closed;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return IoResult::Ok;
}

inline IoResult RecvAll(int fd, void *data, std::size_t size, std::int64_t deadlineMs)
{
    auto *p = static_cast<char *>(data);
    while (size > 0) {
        const IoResult ready = WaitReady(fd, POLLIN, deadlineMs);
        if (ready != IoResult::Ok)
            return ready;
        const ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n == 0)
            return IoResult::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return IoResult::Closed;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return IoResult::Ok;
}

// Reads and drops size bytes (an answer the caller cannot take).
inline IoResult Discard(int fd, std::size_t size, std::int64_t deadlineMs)
{
    char sink[65536];
    while (size > 0) {
        const std::size_t chunk = size < sizeof(sink) ? size : sizeof(sink);
        const IoResult r = RecvAll(fd, sink, chunk, deadlineMs);
        if (r != IoResult::Ok)
            return r;
        size -= chunk;
    }
    return IoResult::Ok;
}

} // namespace pl3dwire

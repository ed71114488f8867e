// libProfilink3D: the 3D-sensor library over TCP. One handle keeps a small pool of connections to the
// sensor so that calls from several threads run at once, each on a connection of its own.
#include "devices/profilink3d/Profilink3D.h"

#include "devices/profilink3d/Profilink3DWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace pl3dwire;

constexpr int DefaultTimeoutMs = 5000;
constexpr int StatusTimeoutMs = 1000;
constexpr int CloudTimeoutMs = 30000;
constexpr std::size_t MaxConnectionsPerHandle = 8;

// One open sensor. Any thread may call into it; the pool is guarded by lock.
struct Session {
    sockaddr_in peer{};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> idle;
    std::set<int> all;
    // Calls that hold or are opening a connection. Disconnect frees the session only once this is
    // zero, so each increment needs exactly one decrement on every path.
    int inFlight = 0;
    std::size_t connecting = 0; // connections being opened, counted against the limit
    bool closing = false;
    // Nothing resets it: after a lost connection later calls fail at once, and the caller has to
    // open a new handle. It is atomic because Run and Drop use it without the lock.
    std::atomic<bool> lost{false};
};

int Fail(int fd)
{
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Connects and greets; -1 when the sensor is not there or is not a 3D sensor.
int OpenConnection(const sockaddr_in &peer, std::int64_t deadline)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof(peer)) != 0 && errno != EINPROGRESS)
        return Fail(fd);
    if (WaitReady(fd, POLLOUT, deadline) != IoResult::Ok)
        return Fail(fd);
    // Writability only says that the connection attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
        return Fail(fd);
    // Header and payload go out in separate sends. Without TCP_NODELAY the small second one could
    // be held back until the first is acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const int receiveBuffer = 4 << 20; // point clouds are tens of megabytes: fewer wake-ups per cloud
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));

    const std::uint32_t helloLength = static_cast<std::uint32_t>(std::strlen(HelloText));
    RequestHeader request{};
    std::memcpy(request.magic, RequestMagic, 4);
    request.op = OpHello;
    request.length = helloLength;
    AnswerHeader answer{};
    if (SendAll(fd, &request, sizeof(request), deadline) != IoResult::Ok ||
        SendAll(fd, HelloText, helloLength, deadline) != IoResult::Ok ||
        RecvAll(fd, &answer, sizeof(answer), deadline) != IoResult::Ok)
        return Fail(fd);
    if (std::memcmp(answer.magic, AnswerMagic, 4) != 0 || answer.op != OpHello || answer.code != 0 ||
        answer.length > 256)
        return Fail(fd);
    // The greeting's text has to be drained, or the next answer header would be read from its
    // bytes.
    if (Discard(fd, answer.length, deadline) != IoResult::Ok)
        return Fail(fd);
    return fd;
}

// Result of reading an answer's payload: whether the connection may be reused.
struct PayloadResult {
    int code;
    // May be true only when the reader consumed exactly the answer's length; bytes left in the
    // stream would be taken for the next answer's header.
    bool keepConnection;
};

using PayloadReader = std::function<PayloadResult(int fd, const AnswerHeader &, std::int64_t deadline)>;

// Carries one request through the pool: takes a connection, exchanges one request and answer on it
// and gives it back or closes it. The session's lock is held only while the pool changes, so
// exchanges on different connections run in parallel.
class Transaction
{
public:
    explicit Transaction(Session *session) : s(session) {}

    // Sends one request and lets read take the payload of a well-formed answer.
    int Run(std::uint16_t op, const void *payload, std::uint32_t length, int timeoutMs, const PayloadReader &read)
    {
        if (s->lost.load())
            return PL3D_ERR_CONNECTION_LOST;
        // One absolute deadline covers waiting for a connection, opening it, sending and
        // receiving. If 300 ms of a 1000 ms time-out go into waiting, 700 ms remain for the rest.
        const std::int64_t deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : DefaultTimeoutMs);
        const int fd = Acquire(deadline);
        if (fd < 0)
            return fd; // the session may be gone: no member is touched after a failed Acquire

        RequestHeader request{};
        std::memcpy(request.magic, RequestMagic, 4);
        request.op = op;
        request.length = length;
        IoResult io = SendAll(fd, &request, sizeof(request), deadline);
        if (io == IoResult::Ok && length > 0)
            io = SendAll(fd, payload, length, deadline);
        AnswerHeader answer{};
        if (io == IoResult::Ok)
            io = RecvAll(fd, &answer, sizeof(answer), deadline);
        if (io != IoResult::Ok)
            return Drop(fd, io);
        // Codes are 0 or negative, and the operation must match the request. Anything else leaves
        // the position in the stream unknown, so the connection is closed instead of reused.
        if (std::memcmp(answer.magic, AnswerMagic, 4) != 0 || answer.op != op || answer.code > 0) {
            Release(fd, false);
            return PL3D_ERR_PROTOCOL;
        }
        if (answer.code != 0) {
            // A refusal carries no payload worth reading; drop small ones to keep the stream aligned.
            if (answer.length > 4096) {
                Release(fd, false);
                return PL3D_ERR_PROTOCOL;
            }
            io = Discard(fd, answer.length, deadline);
            if (io != IoResult::Ok)
                return Drop(fd, io);
            Release(fd, true);
            return answer.code;
        }
        const PayloadResult result = read(fd, answer, deadline);
        Release(fd, result.keepConnection);
        return result.code;
    }

private:
    // A socket, or a negative code: closing, time-out waiting for a free connection, sensor gone.
    int Acquire(std::int64_t deadline)
    {
        {
            std::unique_lock guard(s->lock);
            for (;;) {
                if (s->closing)
                    return PL3D_ERR_INVALID_HANDLE;
                if (!s->idle.empty()) {
                    // The socket leaves idle and inFlight rises under one lock, so Disconnect
                    // cannot count zero calls while this one holds a connection.
                    const int fd = s->idle.back();
                    s->idle.pop_back();
                    ++s->inFlight;
                    return fd;
                }
                // With 6 sockets in all and 2 still being opened the sum is 8, so a further caller
                // waits instead of opening a ninth.
                if (s->all.size() + s->connecting < MaxConnectionsPerHandle)
                    break;
                // The deadline is taken as milliseconds on steady_clock and has to come from that
                // clock. A time-out counts only if idle is still empty, so a connection released
                // at the last moment is used.
                if (s->changed.wait_until(guard, std::chrono::steady_clock::time_point(
                                                     std::chrono::milliseconds(deadline))) == std::cv_status::timeout &&
                    s->idle.empty())
                    return PL3D_ERR_TIMEOUT;
            }
            // The place is reserved before the lock is dropped. Otherwise several threads could
            // pass the limit check together, and Disconnect could free the session during the
            // open.
            ++s->inFlight;
            ++s->connecting;
        }
        const int fd = OpenConnection(s->peer, deadline);
        std::lock_guard guard(s->lock);
        --s->connecting;
        if (fd < 0) {
            --s->inFlight;
            s->lost = true; // the sensor no longer accepts connections
            s->changed.notify_all();
            return PL3D_ERR_CONNECTION_LOST;
        }
        // The socket is not in all yet, so the shutdown loop in Disconnect did not reach it and it
        // has to be closed here.
        if (s->closing) { // Disconnect began while this connection was being opened
            ::close(fd);
            --s->inFlight;
            s->changed.notify_all();
            return PL3D_ERR_INVALID_HANDLE;
        }
        s->all.insert(fd);
        return fd;
    }

    // Once Release has run, Disconnect may free the session: mark it lost first.
    int Drop(int fd, IoResult io)
    {
        // After a time-out the sensor may only be slow, so just this connection is closed: a late
        // answer on it would be taken for the next request's. Other failures mark the whole
        // session lost.
        if (io != IoResult::Timeout)
            s->lost = true;
        Release(fd, false);
        return io == IoResult::Timeout ? PL3D_ERR_TIMEOUT : PL3D_ERR_CONNECTION_LOST;
    }

    void Release(int fd, bool keep)
    {
        std::lock_guard guard(s->lock);
        --s->inFlight;
        if (keep && !s->closing) {
            s->idle.push_back(fd);
        } else {
            // Removed and closed in one locked step. A descriptor left in all after closing could
            // be reused by the system, and Disconnect would then shut down an unrelated socket.
            s->all.erase(fd);
            ::close(fd);
        }
        // Callers waiting for a connection and Disconnect waiting for zero share this condition,
        // so waking just one thread could pick the wrong one.
        s->changed.notify_all();
    }

    Session *s;
};

Session *ToSession(Profilink3DHandle handle)
{
    return static_cast<Session *>(handle);
}

bool ParsePort(const char *text, std::uint16_t &port)
{
    if (text == nullptr)
        return false;
    const char *end = text + std::strlen(text);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Request payload: a 4-byte number followed by text (no terminating NUL).
std::vector<char> NumberAndText(std::uint32_t number, const char *text)
{
    const std::size_t length = std::strlen(text);
    std::vector<char> payload(4 + length);
    std::memcpy(payload.data(), &number, 4);
    std::memcpy(payload.data() + 4, text, length);
    return payload;
}

} // namespace

extern "C" {

// Opens the first connection before returning, so a null result can also mean that the sensor did
// not answer in time. The session is created only after the greeting succeeded, which leaves
// nothing to free on failure.
__attribute__((visibility("default"))) Profilink3DHandle Profilink3D_Connect(const char *address, const char *port,
                                                                             int timeoutMs)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::uint16_t portNumber = 0;
    if (address == nullptr || ::inet_pton(AF_INET, address, &peer.sin_addr) != 1 || !ParsePort(port, portNumber))
        return nullptr;
    peer.sin_port = htons(portNumber);
    const int fd = OpenConnection(peer, NowMs() + (timeoutMs > 0 ? timeoutMs : DefaultTimeoutMs));
    if (fd < 0)
        return nullptr;
    auto *session = new Session;
    session->peer = peer;
    session->idle.push_back(fd);
    session->all.insert(fd);
    return session;
}

// Ends the session in a fixed order: refuse new work, wake running calls, wait for them, close
// what is left and free the memory. The handle must not be used afterwards.
__attribute__((visibility("default"))) int Profilink3D_Disconnect(Profilink3DHandle handle)
{
    Session *s = ToSession(handle);
    if (s == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    {
        std::unique_lock guard(s->lock);
        s->closing = true;
        // shutdown makes waits on the socket end but keeps the descriptor valid for the call that
        // is using it; that call closes it in Release because closing is already set.
        for (int fd : s->all)
            ::shutdown(fd, SHUT_RDWR); // wakes calls still waiting on the sensor
        // Waiting gives up the lock, which Release needs. A connection still being opened is not
        // in all and was not woken, so this can last until that attempt ends.
        s->changed.wait(guard, [s] { return s->inFlight == 0; });
        for (int fd : s->idle)
            ::close(fd);
    }
    delete s;
    return 0;
}

__attribute__((visibility("default"))) int Profilink3D_GetSensorStatus(Profilink3DHandle handle, int32_t *status)
{
    if (handle == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    if (status == nullptr)
        return PL3D_ERR_INVALID_ARGUMENT;
    return Transaction(ToSession(handle))
        .Run(OpStatus, nullptr, 0, StatusTimeoutMs, [status](int fd, const AnswerHeader &a, std::int64_t deadline) {
            if (a.length != 4)
                return PayloadResult{PL3D_ERR_PROTOCOL, false};
            // Read into a local first, so *status changes only when all 4 bytes have arrived.
            std::int32_t word = 0;
            if (RecvAll(fd, &word, 4, deadline) != IoResult::Ok)
                return PayloadResult{PL3D_ERR_CONNECTION_LOST, false};
            *status = word;
            return PayloadResult{0, true};
        });
}

__attribute__((visibility("default"))) int Profilink3D_ReadData(Profilink3DHandle handle, const char *query,
                                                                char *buffer, int bufferSize, int timeoutMs)
{
    if (handle == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    if (query == nullptr || buffer == nullptr || bufferSize <= 0 || std::strlen(query) + 4 > MaxRequestPayload)
        return PL3D_ERR_INVALID_ARGUMENT;
    const auto payload = NumberAndText(static_cast<std::uint32_t>(bufferSize), query);
    return Transaction(ToSession(handle))
        .Run(OpRead, payload.data(), static_cast<std::uint32_t>(payload.size()), timeoutMs,
             [buffer, bufferSize](int fd, const AnswerHeader &a, std::int64_t deadline) {
                 // The text and its terminating NUL must fit the caller's buffer.
                 if (a.length >= static_cast<std::uint32_t>(bufferSize))
                     return PayloadResult{PL3D_ERR_BUFFER_TOO_SMALL, false};
                 // Received straight into the caller's buffer, so after an error it may hold part
                 // of a text without a NUL.
                 const IoResult io = RecvAll(fd, buffer, a.length, deadline);
                 if (io != IoResult::Ok)
                     return PayloadResult{io == IoResult::Timeout ? PL3D_ERR_TIMEOUT : PL3D_ERR_CONNECTION_LOST, false};
                 buffer[a.length] = '\0';
                 return PayloadResult{0, true};
             });
}

__attribute__((visibility("default"))) int Profilink3D_WriteData(Profilink3DHandle handle, const char *command,
                                                                 int timeoutMs)
{
    if (handle == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    if (command == nullptr || std::strlen(command) + 4 > MaxRequestPayload)
        return PL3D_ERR_INVALID_ARGUMENT;
    // Resolved here because the same value goes to the sensor in the payload and limits the
    // exchange in Run; passing 0 sends 5000.
    const int effectiveTimeout = timeoutMs > 0 ? timeoutMs : DefaultTimeoutMs;
    const auto payload = NumberAndText(static_cast<std::uint32_t>(effectiveTimeout), command);
    return Transaction(ToSession(handle))
        .Run(OpWrite, payload.data(), static_cast<std::uint32_t>(payload.size()), effectiveTimeout,
             [](int fd, const AnswerHeader &a, std::int64_t deadline) {
                 if (a.length > 4096)
                     return PayloadResult{PL3D_ERR_PROTOCOL, false};
                 return Discard(fd, a.length, deadline) == IoResult::Ok ? PayloadResult{0, true}
                                                                        : PayloadResult{PL3D_ERR_PROTOCOL, false};
             });
}

__attribute__((visibility("default"))) int Profilink3D_GetPointCloud(Profilink3DHandle handle, void *buffers,
                                                                     int64_t bufferSize, int, int)
{
    if (handle == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    // bufferSize is the total for points and intensities, not the size of the structure that
    // buffers points to, and must be a whole number of points.
    if (buffers == nullptr || bufferSize <= 0 || bufferSize % PL3D_BYTES_PER_POINT != 0 ||
        bufferSize / PL3D_BYTES_PER_POINT > PL3D_MAX_CLOUD_POINTS)
        return PL3D_ERR_INVALID_ARGUMENT;
    const auto count = static_cast<std::uint32_t>(bufferSize / PL3D_BYTES_PER_POINT);
    auto *target = static_cast<Profilink3DCloudBuffers *>(buffers);
    return Transaction(ToSession(handle))
        .Run(OpCloud, &count, 4, CloudTimeoutMs, [target, count](int fd, const AnswerHeader &a, std::int64_t deadline) {
            // The sensor sends exactly the grid the caller sized its request for: points, then intensities.
            if (static_cast<std::uint64_t>(a.length) != static_cast<std::uint64_t>(count) * PL3D_BYTES_PER_POINT)
                return PayloadResult{PL3D_ERR_PROTOCOL, false};
            // Each point takes 24 bytes in Points and 2 in Intensities, so 1000 points arrive as
            // 24000 and then 2000 bytes. The two sizes must add up to PL3D_BYTES_PER_POINT, or the
            // stream falls out of step.
            IoResult io = RecvAll(fd, target->Points, static_cast<std::size_t>(count) * 24, deadline);
            if (io == IoResult::Ok)
                io = RecvAll(fd, target->Intensities, static_cast<std::size_t>(count) * 2, deadline);
            if (io != IoResult::Ok)
                return PayloadResult{io == IoResult::Timeout ? PL3D_ERR_TIMEOUT : PL3D_ERR_CONNECTION_LOST, false};
            return PayloadResult{0, true};
        });
}

__attribute__((visibility("default"))) int Profilink3D_GetCameraImage(Profilink3DHandle handle, unsigned char *buffer,
                                                                      int bufferSize, void *, int timeoutMs)
{
    if (handle == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    if (buffer == nullptr || bufferSize <= 0)
        return PL3D_ERR_INVALID_ARGUMENT;
    const auto capacity = static_cast<std::uint32_t>(bufferSize);
    return Transaction(ToSession(handle))
        .Run(OpImage, &capacity, 4, timeoutMs,
             [buffer, capacity](int fd, const AnswerHeader &a, std::int64_t deadline) {
                 // Equality is allowed here, unlike in Profilink3D_ReadData, because no NUL is
                 // added. A larger image is left unread, so its connection is closed.
                 if (a.length > capacity)
                     return PayloadResult{PL3D_ERR_BUFFER_TOO_SMALL, false};
                 const IoResult io = RecvAll(fd, buffer, a.length, deadline);
                 if (io != IoResult::Ok)
                     return PayloadResult{io == IoResult::Timeout ? PL3D_ERR_TIMEOUT : PL3D_ERR_CONNECTION_LOST, false};
                 return PayloadResult{0, true};
             });
}

} // extern "C"

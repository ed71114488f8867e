#pragma once
#include "devices/profilink/ProfilinkWire.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace profilink
{

// One sensor connection behind a library handle. A receiver thread owns the socket: it connects,
// reads and checks every frame, queues profiles, routes answers to waiting requests and reconnects
// whenever the link drops. Any number of caller threads may use the public members at once.
class SensorLink
{
public:
    explicit SensorLink(const sockaddr_in &sensorAddress);
    ~SensorLink();
    SensorLink(const SensorLink &) = delete;
    SensorLink &operator=(const SensorLink &) = delete;

    void Start();
    // Ends the receiver thread; waiting callers return with an error.
    void Stop();

    bool Connected() const { return connected.load(); }

    // Next queued profile into the caller's arrays; see Profilink_GetXZIExtended for the results.
    // pixels (optional): pixelCapacity pairs (column, row) of the points on the sensor matrix.
    // profileNumber (optional): the sensor's profile counter, counted on from the connection's first profile.
    int ReadProfile(double *x, double *z, std::int32_t *intensity, std::int32_t *width, int capacity,
                    std::uint32_t *encoder, std::uint8_t *spareByte, int timeoutMs, float *pixels = nullptr,
                    int pixelCapacity = 0, std::uint32_t *profileNumber = nullptr);

    // Sends one frame without waiting for an answer. 0 when sent.
    int Send(wire::Type type, const void *payload, std::uint32_t length);

    // Sends a request and hands its answer to consume (called with the answer bytes while they are
    // valid). Returns consume's result, or a negative value when no answer of answerType came.
    using AnswerConsumer = std::function<int(const char *payload, std::uint32_t length)>;
    int Request(wire::Type type, const void *payload, std::uint32_t length, wire::Type answerType, int timeoutMs,
                const AnswerConsumer &consume);

    // "ScannerState" as the latest profiles carry it, so that a read per profile needs no round trip.
    // Valid only after a round-trip answer with no command sent since (a command may change the state,
    // and profiles made before the sensor applied it still carry the old one) and while profiles arrive.
    bool CachedScannerState(std::uint32_t &value);
    std::uint64_t CommandEpoch();
    void StoreScannerState(std::uint32_t value, std::uint64_t epochAtRequest);

    // Reads frames from an already connected stream socket until it ends or fails, as the receiver
    // thread does with its own connection; the caller keeps fd. For the frame fuzzer: never while
    // Start() runs.
    void ServeSocket(int fd);

    // Frames dropped because they failed the checks, since the handle was opened.
    std::uint64_t RejectedFrames() const { return rejectedFrames.load(); }

private:
    static constexpr int RingSize = 256; // 64 ms at 4000 Hz; pages are touched only when used
    static constexpr int MaxPending = 8;

    struct Pending {
        std::uint32_t id = 0;
        wire::Type answerType = wire::PropertyValue;
        bool active = false;
        bool done = false;
        int error = 0;
        std::vector<char> answer;
    };

    void Run();
    bool ConnectOnce();
    void ServeConnection();
    bool ReadExact(void *target, std::size_t length);
    bool Discard(std::uint32_t length);
    void HandleProfile(std::uint32_t length);
    void HandleAnswer(const wire::FrameHeader &header);
    void CloseSocket();
    void FailPendingRequests();
    char *Slot(int index) { return ring.get() + static_cast<std::size_t>(index) * wire::MaxProfilePayload; }

    const sockaddr_in address;
    std::thread receiver;
    std::atomic<bool> stopping{false};
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> rejectedFrames{0};

    std::mutex socketLock; // guards socketFd swaps and every send
    int socketFd = -1;

    std::mutex stopLock;
    std::condition_variable stopChanged;

    // Profile queue: committed slots are [tail, tail + count); the receiver fills slot head.
    std::mutex ringLock;
    std::condition_variable ringChanged;
    std::unique_ptr<char[]> ring;
    std::array<std::uint32_t, RingSize> ringNumbers{}; // each slot's profile number, widened to 32 bits
    int ringHead = 0;
    int ringTail = 0;
    int ringCount = 0;

    std::mutex pendingLock;
    std::condition_variable pendingChanged;
    std::array<Pending, MaxPending> pending;
    std::uint32_t nextRequestId = 1;

    std::vector<char> receiveBuffer; // payload of every frame that is not a profile
    // The receiver's count of the sensor's 16-bit profile numbers on this connection: every frame of
    // the sensor passes here, so the low half never jumps by 65536 or more between two of them.
    bool numbering = false;
    std::uint16_t lastWireNumber = 0;
    std::uint32_t profileNumber = 0;

    std::mutex stateLock;
    bool stateValid = false;
    std::uint32_t stateValue = 0;
    std::uint64_t commandEpoch = 0;
    std::chrono::steady_clock::time_point stateUpdated;
};

} // namespace profilink

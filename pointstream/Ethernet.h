#pragma once
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

using TObject = void;

class CEthernet;

// Connects to the point-stream server, receives and reconnects until stopped.
class CEthernetReadThread : public platform::CThread
{
public:
    // Bytes asked for per receive: 64 KiB reads keep the client near raw loopback speed (4 KiB reads
    // halve it); the reassembly takes chunks of any size.
    static constexpr int ChunkSize = 65536;
    static constexpr unsigned ReconnectDelayMs = 100;
    static constexpr unsigned AttemptPeriodMs = 200;

    explicit CEthernetReadThread(CEthernet *client) : CThread("stream-read"), Client(client) {}

protected:
    void Execute() override;

private:
    // One connection from creating the socket to its end. Returns false when the thread must end.
    bool ConnectionRound();
    enum class Attempt { Connected, Failed, Stopped };
    Attempt ConnectSocket(int socket);
    bool StopWanted() const;
    void EndConnection();
    // Sleeps until `periodMs` after `since`, in short steps so a stop request is noticed.
    void SleepUntil(std::uint32_t since, unsigned periodMs) const;

    CEthernet *Client;
    char ReceiveBuffer[ChunkSize];
};

// TCP client of the point stream; it only receives.
// Owner: the UI thread (start, stop, destruction). The receive thread runs the callbacks and writes
// Socket, Connected and LastReceiveTick; others may read Connected.
class CEthernet
{
public:
    using NotifyEvent = std::function<void(TObject *sender)>;
    using ReceivedDataEvent = std::function<void(TObject *sender, char *data, int length)>;

    CEthernet();
    virtual ~CEthernet();
    CEthernet(const CEthernet &) = delete;
    CEthernet &operator=(const CEthernet &) = delete;

    void InitVariablen(TObject *owner, TObject *userData);
    void TCPClientSetFunctionsPointer(NotifyEvent connected, NotifyEvent disconnecting, NotifyEvent disconnected,
                                      ReceivedDataEvent receivedData);
    void TCPClientStart(const std::string &address, const std::string &port);
    void TCPClientStop(unsigned int = 0);
    bool IsConnected() const { return Connected.load() != 0; }
    void SetRecvTimeOut(int milliseconds) { RecvTimeOut = milliseconds; }

    NotifyEvent OnDisconnected;
    NotifyEvent OnDisconnecting; // registered, never called
    NotifyEvent OnConnected;
    ReceivedDataEvent OnReceivedData;
    TObject *Owner = this;
    TObject *UserData = nullptr;
    int Socket = -1;
    std::atomic<int> Connected{0};
    int RecvTimeOut = 5000; // stored only: a silent server is not detected
    CEthernetReadThread *ReadThread = nullptr;
    std::atomic<std::uint32_t> LastReceiveTick{0};
    std::atomic<bool> StopRequested{false};

    // Address and port as last given; the receive thread reads them at each connection round.
    void GetServer(std::string &address, std::string &port) const;

private:
    mutable std::mutex serverLock;
    std::string ServerAddress;
    std::string ServerPort;
};

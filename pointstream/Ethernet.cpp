#include "pointstream/Ethernet.h"

#include "platform/DebugOutput.h"
#include "platform/Tick.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A dotted-decimal IPv4 address or a host name (resolved to its first IPv4 address), and a decimal
// port 1..65535.
bool ServerSocketAddress(const std::string &address, const std::string &port, sockaddr_in &out)
{
    out = {};
    out.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1) {
        // Numbers that are no dotted quad ("192.168.1", "0x7f.1") are a mistyped address, not a host
        // name: the resolver would read them in the old short forms and reach some other machine.
        in_addr legacy{};
        if (inet_aton(address.c_str(), &legacy) != 0)
            return false;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (address.empty() || getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return false;
        out.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    unsigned value = 0;
    const char *last = port.data() + port.size();
    auto [ptr, ec] = std::from_chars(port.data(), last, value);
    if (ec != std::errc() || ptr != last || value == 0 || value > 65535)
        return false;
    out.sin_port = htons(static_cast<std::uint16_t>(value));
    return true;
}
} // namespace

CEthernet::CEthernet() = default;

CEthernet::~CEthernet()
{
    TCPClientStop(0);
}

void CEthernet::InitVariablen(TObject *owner, TObject *userData)
{
    OnDisconnected = nullptr;
    OnDisconnecting = nullptr;
    OnConnected = nullptr;
    OnReceivedData = nullptr;
    Owner = owner;
    UserData = userData;
    Connected = 0;
    Socket = -1;
    {
        std::lock_guard guard(serverLock);
        ServerAddress.clear();
        ServerPort.clear();
    }
    RecvTimeOut = 5000;
}

void CEthernet::TCPClientSetFunctionsPointer(NotifyEvent connected, NotifyEvent disconnecting, NotifyEvent disconnected,
                                             ReceivedDataEvent receivedData)
{
    OnConnected = std::move(connected);
    OnDisconnecting = std::move(disconnecting);
    OnDisconnected = std::move(disconnected);
    OnReceivedData = std::move(receivedData);
}

void CEthernet::TCPClientStart(const std::string &address, const std::string &port)
{
    Connected = 0;
    {
        std::lock_guard guard(serverLock);
        ServerAddress = address;
        ServerPort = port;
    }
    StopRequested = false;
    if (ReadThread == nullptr) {
        LastReceiveTick = platform::TickCountMs();
        ReadThread = new CEthernetReadThread(this);
        ReadThread->FreeOnTerminate = false;
        ReadThread->Start();
    }
}

void CEthernet::TCPClientStop(unsigned int)
{
    StopRequested = true;
    if (ReadThread != nullptr) {
        ReadThread->Terminate();
        ReadThread->WaitFor();
        delete ReadThread;
        ReadThread = nullptr;
    }
}

void CEthernet::GetServer(std::string &address, std::string &port) const
{
    std::lock_guard guard(serverLock);
    address = ServerAddress;
    port = ServerPort;
}

bool CEthernetReadThread::StopWanted() const
{
    return Client->StopRequested.load() || Terminated();
}

void CEthernetReadThread::EndConnection()
{
    if (Client->Socket >= 0) {
        ::close(Client->Socket);
        Client->Socket = -1;
    }
    Client->Connected = 0;
    if (Client->OnDisconnected)
        Client->OnDisconnected(Client->UserData);
}

void CEthernetReadThread::SleepUntil(std::uint32_t since, unsigned periodMs) const
{
    while (!StopWanted() && platform::TickCountMs() - since < periodMs)
        platform::SleepMs(5);
}

void CEthernetReadThread::Execute()
{
    // POSIX sockets need no library start-up or release.
    while (ConnectionRound()) {
    }
}

CEthernetReadThread::Attempt CEthernetReadThread::ConnectSocket(int socket)
{
    std::string address, port;
    Client->GetServer(address, port);
    sockaddr_in server;
    const bool addressValid = ServerSocketAddress(address, port, server);
    while (!StopWanted()) {
        const std::uint32_t attemptStart = platform::TickCountMs();
        // An address that is no dotted-decimal IPv4 address fails every attempt; keep trying.
        int error = EADDRNOTAVAIL;
        if (addressValid) {
            if (::connect(socket, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0 || errno == EISCONN)
                return Attempt::Connected;
            error = errno;
        }
        if (error == EINPROGRESS || error == EALREADY || error == EINTR) {
            pollfd pending{socket, POLLOUT, 0};
            const int ready = ::poll(&pending, 1, static_cast<int>(AttemptPeriodMs));
            if (ready == 0)
                continue; // not yet: try again
            socklen_t length = sizeof error;
            if (ready > 0 && ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return Attempt::Connected;
        }
        // Refused or unreachable: end this round, and start the next one a full period after this attempt
        // so a missing server is tried about every 200 ms.
        EndConnection();
        platform::DebugTrace("SOCKET_ERROR");
        SleepUntil(attemptStart, AttemptPeriodMs);
        return Attempt::Failed;
    }
    return Attempt::Stopped;
}

bool CEthernetReadThread::ConnectionRound()
{
    if (StopWanted()) {
        EndConnection();
        return false;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        platform::SleepMs(ReconnectDelayMs);
        platform::DebugTrace("INVALID_SOCKET");
        return true;
    }
    Client->Socket = socket;
    switch (ConnectSocket(socket)) {
    case Attempt::Connected:
        break;
    case Attempt::Failed:
        return true; // reported already; the next round checks for a stop
    case Attempt::Stopped:
        EndConnection();
        return false;
    }

    Client->LastReceiveTick = platform::TickCountMs();
    Client->Connected = 1;
    if (Client->OnConnected)
        Client->OnConnected(Client->UserData);

    while (!StopWanted()) {
        const ssize_t received = ::recv(socket, ReceiveBuffer, ChunkSize, 0);
        if (received > 0) {
            if (Client->OnReceivedData)
                Client->OnReceivedData(Client->UserData, ReceiveBuffer, static_cast<int>(received));
            Client->LastReceiveTick = platform::TickCountMs();
            continue;
        }
        if (received == 0) {
            platform::DebugTrace("dwReceived = 0 ");
            EndConnection();
            platform::SleepMs(ReconnectDelayMs);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // Nothing waiting: wait at most 1 ms, so a stop request is noticed within about 1 ms.
            pollfd waiting{socket, POLLIN, 0};
            ::poll(&waiting, 1, 1);
            continue;
        }
        // Reset, aborted or any other failure of the connection: it cannot recover, so reconnect.
        EndConnection();
        platform::SleepMs(ReconnectDelayMs);
        platform::DebugTrace("WSAECONNABORTED||WSAECONNRESET");
        return true;
    }
    EndConnection();
    return false;
}

// Our 3D-sensor library's answer reading: a sensor on loopback (in this process) greets correctly, then
// answers every request of one connection with the input bytes and closes. The first byte picks the
// call and its buffer size; each call must end with a code, never read past the caller's buffer.
#include "devices/profilink3d/Profilink3D.h"
#include "devices/profilink3d/Profilink3DWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace pl3dwire;

namespace
{
int listener = -1;
std::string portText;

void Listen()
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        std::abort();
    portText = std::to_string(ntohs(address.sin_port));
}

bool ReadRequest(int fd)
{
    RequestHeader request{};
    if (RecvAll(fd, &request, sizeof(request), NowMs() + 2000) != IoResult::Ok)
        return false;
    return request.length <= MaxRequestPayload && Discard(fd, request.length, NowMs() + 2000) == IoResult::Ok;
}

// One connection: the greeting, then the input as the answer to the first request.
void Serve(const std::uint8_t *data, std::size_t size)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        std::abort();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (ReadRequest(fd)) {
        AnswerHeader hello{};
        std::memcpy(hello.magic, AnswerMagic, 4);
        hello.op = OpHello;
        SendAll(fd, &hello, sizeof(hello), NowMs() + 2000);
        if (ReadRequest(fd))
            SendAll(fd, data, size, NowMs() + 2000);
    }
    ::close(fd);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (listener < 0)
        Listen();
    if (size < 1)
        return 0;
    const int call = data[0] % 5;
    const int bufferSize = 1 + data[0] / 5 * 4; // 1 .. 205
    std::thread sensor(Serve, data + 1, size - 1);
    Profilink3DHandle handle = Profilink3D_Connect("127.0.0.1", portText.c_str(), 2000);
    if (handle == nullptr)
        std::abort();
    // Guard bytes after every buffer show a write past its end (besides the address sanitizer).
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bufferSize) + 8, 0xA5);
    int result = 0;
    switch (call) {
    case 0: {
        std::int32_t status = 0;
        result = Profilink3D_GetSensorStatus(handle, &status);
        break;
    }
    case 1:
        result =
            Profilink3D_ReadData(handle, "GetSerialNumber", reinterpret_cast<char *>(buffer.data()), bufferSize, 1000);
        if (result == 0 && std::memchr(buffer.data(), 0, static_cast<std::size_t>(bufferSize)) == nullptr)
            __builtin_trap(); // a text must come back terminated inside the buffer
        break;
    case 2:
        result = Profilink3D_WriteData(handle, "SetGain=1", 1000);
        break;
    case 3: {
        // A grid of a few points into the one-block buffers (reserved once, pages touched only where
        // written); the point and intensity after the grid must stay untouched.
        static auto *cloud = static_cast<Profilink3DCloudBuffers *>(
            ::mmap(nullptr, sizeof(Profilink3DCloudBuffers), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        if (cloud == MAP_FAILED)
            std::abort();
        const int points = 1 + bufferSize % 8;
        std::memset(cloud->Points, 0, sizeof(cloud->Points[0]) * 9);
        std::memset(cloud->Intensities, 0, sizeof(cloud->Intensities[0]) * 9);
        result =
            Profilink3D_GetPointCloud(handle, cloud, static_cast<std::int64_t>(points) * PL3D_BYTES_PER_POINT, 0, 0);
        if (cloud->Points[points][0] != 0 || cloud->Points[points][2] != 0 || cloud->Intensities[points] != 0)
            __builtin_trap();
        break;
    }
    default:
        result = Profilink3D_GetCameraImage(handle, buffer.data(), bufferSize, nullptr, 1000);
        break;
    }
    for (int i = 0; i < 8; ++i)
        if (buffer[static_cast<std::size_t>(bufferSize) + i] != 0xA5)
            __builtin_trap();
    if (result > 0)
        __builtin_trap();
    Profilink3D_Disconnect(handle);
    sensor.join();
    return 0;
}

// Our profile-sensor library's side of the wire: the first byte picks the parser.
//  even: the rest is the byte stream from a sensor, read through a socket pair by the receiver's frame
//        loop; queued profiles are then taken into arrays of a capacity the input chooses;
//  odd:  the rest is a LinDat answer payload for the linearization record decoder.
#include "devices/profilink/LinDatDecoder.h"
#include "devices/profilink/SensorLink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace wire = profilink::wire;

namespace
{
void ReadFrames(const std::uint8_t *data, std::size_t size, int capacity)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    // The writer runs beside the reader, so any input size passes through the socket buffer.
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the reader dropped the link
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    static profilink::SensorLink link(sockaddr_in{});
    link.ServeSocket(fds[0]);
    ::shutdown(fds[0], SHUT_RDWR);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);

    static std::vector<double> x(wire::MaxPoints), z(wire::MaxPoints);
    static std::vector<std::int32_t> intensity(wire::MaxPoints), width(wire::MaxPoints);
    std::uint32_t encoder = 0;
    std::uint8_t spare = 0;
    int result;
    while ((result = link.ReadProfile(x.data(), z.data(), intensity.data(), width.data(), capacity, &encoder, &spare,
                                      0)) != 0)
        if (result > capacity || result < -3)
            __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0) {
        ReadFrames(data + 1, size - 1, data[0] < 128 ? wire::MaxPoints : 1 + data[0] % 64);
    } else {
        // The decoder reads the payload as the receive buffer holds it: aligned for the record.
        std::vector<double> aligned((size - 1) / sizeof(double) + 1);
        std::memcpy(aligned.data(), data + 1, size - 1);
        TLinDat record{};
        profilink::DecodeLinDat(reinterpret_cast<const char *>(aligned.data()), static_cast<std::uint32_t>(size - 1),
                                record);
    }
    return 0;
}

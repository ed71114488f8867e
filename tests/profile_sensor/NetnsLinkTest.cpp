// A pulled cable between the program and a profile sensor: inside two network namespaces this test
// creates, the sensor's end of the link goes down without a word (no reset, no FIN). The library
// notices within seconds, says "not connected", and picks the sensor up again once the link is back.
#include "SimProcess.h"
#include "devices/profilink/profilink.h"
#include "netns/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool Connected(ProfilinkHandle handle)
{
    int status = 0;
    return Profilink_GetConnectStatus(handle, &status) == 0 && status == PROFILINK_STATUS_CONNECTED;
}

// Takes profiles for up to timeoutMs; true once one arrived.
bool ProfileArrives(ProfilinkHandle handle, int timeoutMs)
{
    std::vector<double> x(4096), z(4096);
    std::vector<int32_t> intensity(4096), width(4096);
    std::uint32_t encoder = 0;
    std::uint8_t spare = 0;
    return WaitFor(
        [&] {
            return Profilink_GetXZIExtended(handle, x.data(), z.data(), intensity.data(), width.data(), 4096, &encoder,
                                            &spare, 100, nullptr, 0, nullptr) > 0;
        },
        timeoutMs);
}

// The sensor simulator inside the device namespace, the library connected to it from the search
// namespace over the link the test can pull.
class ProfilinkNetns : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!namespaces.Create(error))
            GTEST_SKIP() << "network namespaces unavailable: " << error;
        sensor.Launcher = {"ip", "netns", "exec", namespaces.Device};
        ASSERT_TRUE(sensor.Start({"--address", "10.213.0.2", "--rate", "200"}, 32001));
        // Sockets belong to the namespace of the thread that makes them: the library's receiver thread is
        // started from inside the search namespace.
        ASSERT_TRUE(
            netns::RunInNamespace(namespaces.Search, [&] { handle = Profilink_Connect("10.213.0.2", "32001", 0); }));
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Connected(handle); }, 10000));
    }
    void TearDown() override
    {
        if (handle != nullptr)
            Profilink_Disconnect(handle);
    }
    bool SetLink(const char *state) { return netns::Shell("ip -n " + namespaces.Device + " link set dv0 " + state); }

    netns::NamespacePair namespaces;
    SimProcess sensor;
    ProfilinkHandle handle = nullptr;
};

TEST_F(ProfilinkNetns, APulledCableIsNoticedAndTheSensorPickedUpAgain)
{
    EXPECT_TRUE(ProfileArrives(handle, 5000));

    ASSERT_TRUE(SetLink("down"));
    EXPECT_TRUE(WaitFor([&] { return !Connected(handle); }, 12000)) << "the dead link was never noticed";

    ASSERT_TRUE(SetLink("up"));
    EXPECT_TRUE(WaitFor([&] { return Connected(handle); }, 15000)) << "the sensor was not picked up again";
    EXPECT_TRUE(ProfileArrives(handle, 5000));
}

// A command sent into a dead link fills the send buffer; closing the link must not wait for it.
TEST_F(ProfilinkNetns, DisconnectDoesNotWaitForASendIntoADeadLink)
{
    ASSERT_TRUE(SetLink("down"));
    // This test disconnects itself, while the sender still uses the link.
    const ProfilinkHandle link = std::exchange(handle, nullptr);

    std::atomic<int> sends{0};
    std::atomic<bool> senderDone{false};
    std::thread sender([&] {
        const std::vector<char> command(4096, 'x');
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end &&
               Profilink_WriteData(link, command.data(), static_cast<int32_t>(command.size())) == 0)
            ++sends;
        senderDone = true;
    });
    // Wait until the send buffer is full: the sender stops making progress.
    int last = -1;
    WaitFor(
        [&] {
            const int now = sends.load();
            const bool stuck = now == last;
            last = now;
            return stuck;
        },
        3000);
    std::atomic<bool> disconnected{false};
    std::thread closer([&] {
        Profilink_Disconnect(link);
        disconnected = true;
    });
    EXPECT_TRUE(WaitFor([&] { return disconnected.load(); }, 1500)) << "Disconnect waited on the blocked send";
    closer.join();
    EXPECT_TRUE(WaitFor([&] { return senderDone.load(); }, 1500));
    sender.join();
}

} // namespace

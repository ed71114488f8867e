// Searches over loopback only: the search is pointed at a responder's or a hand-played device's
// unicast port, so nothing is ever broadcast.
#include "DiscoveryTestSupport.h"
#include "profile_sensor/discovery/DiscoveryResponder.h"
#include "profile_sensor/discovery/LIMA.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{

// Follows one search from start to end. The callbacks are set before StartSocket because opening
// the sockets already reports progress, the values up to 50; Scan reports the rest.
TEST(LoopbackSearch, FindsTheResponderAndReportsProgress)
{
    DiscoveryResponder responder;
    std::string error;
    ASSERT_TRUE(responder.Start({"127.0.0.1", 0, "10.20.30.40", "32001"}, error)) << error;

    CLIMA search(LoopbackOptions(responder.BoundPort()));
    std::vector<int> progress;
    std::vector<structDiscoveredDevice> found;
    std::vector<unsigned> pauses;
    search.Progress = [&](int percent) { progress.push_back(percent); };
    search.DeviceFound = [&](const structDiscoveredDevice &device) { found.push_back(device); };
    // Calls with 0 milliseconds are no pauses and are left out, so the list holds only real waits.
    search.HandleMessages = [&](unsigned milliseconds) {
        if (milliseconds > 0)
            pauses.push_back(milliseconds);
    };
    ASSERT_TRUE(search.StartSocket());
    EXPECT_EQ(search.GetSocketCount(), 1);
    ASSERT_TRUE(search.Scan());

    EXPECT_EQ(found, (std::vector<structDiscoveredDevice>{{"10.20.30.40", "32001"}}));
    EXPECT_EQ(search.Devices(), found);
    EXPECT_EQ(responder.Answered(), 1);
    // open: 10, 30, one row at 30 + 20 * 0 / 1, 50; scan: 70, 80, one element at 80 + 1 / 250, 100
    EXPECT_EQ(progress, (std::vector<int>{10, 30, 30, 50, 70, 80, 80, 100}));
    EXPECT_TRUE(pauses.empty()); // the final pause was set to 0 for the test
}

TEST(LoopbackSearch, ProgressOfManyElementsStaysWithinItsRange)
{
    UdpTestPeer device;
    // The device plays in its own thread because Scan blocks while it collects. Receive has to
    // come first: it stores the sender's address, which SendToLastSender needs.
    std::thread play([&] {
        ASSERT_FALSE(device.Receive(3000).empty());
        // 70 datagrams of 12 elements: 840 elements lift the parse progress by 840 / 250 = 3.
        std::string many;
        for (int i = 0; i < 12; ++i)
            many += discovery::BuildReply("10.0.0.1", "1");
        for (int i = 0; i < 70; ++i)
            device.SendToLastSender(many);
    });
    CLIMA search(LoopbackOptions(device.Port()));
    std::vector<int> progress;
    search.Progress = [&](int percent) { progress.push_back(percent); };
    ASSERT_TRUE(search.StartSocket());
    ASSERT_TRUE(search.Scan());
    play.join();
    // Each element reports progress once, so 840 is the least possible. The check also keeps the
    // index size() - 2 below in range.
    ASSERT_GE(progress.size(), 840u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last value before the closing 100 is 80 + 840 / 250 = 83 in whole numbers. A lost
    // datagram could lower it only if fewer than 750 elements arrived, but the count above would
    // already fail.
    EXPECT_EQ(progress[progress.size() - 2], 83);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(search.Devices().size(), 1u);
}

TEST(LoopbackSearch, SendsTheBareRequestAndSurvivesHostileReplies)
{
    UdpTestPeer device;
    std::string request;
    std::thread play([&] {
        request = device.Receive(3000);
        device.SendToLastSender(std::string(1500, 'x') + discovery::BuildReply("6.6.6.6", "666")); // oversized
        // The explicit length is needed; from the bare literal the string would be empty.
        device.SendToLastSender(std::string("\0", 1));
        device.SendToLastSender("<VURI IPADDR=\"7.7.7.7\" TCP_PORT=\""); // never closed
        device.SendToLastSender(discovery::BuildReply("10.0.0.1", "32001"));
        // Replies closer together than the reply wait keep the collection going...
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device.SendToLastSender(discovery::BuildReply("10.0.0.2", "32001"));
        // ...and a reply wait without one ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        device.SendToLastSender(discovery::BuildReply("10.0.0.3", "32001"));
    });
    CLIMA search(LoopbackOptions(device.Port()));
    search.HandleMessages = [](unsigned) {};
    ASSERT_TRUE(search.StartSocket());
    EXPECT_TRUE(search.Scan());
    // Joining first makes it safe to read request, which the other thread writes.
    play.join();
    EXPECT_EQ(request, discovery::RequestText); // 47 bytes, no NUL
    EXPECT_EQ(search.Devices(), (std::vector<structDiscoveredDevice>{{"10.0.0.1", "32001"}, {"10.0.0.2", "32001"}}));
}

// Every reply names another port and so would be a new device. The device count therefore equals
// the number of datagrams read: 10 of the 50 sent. Reaching the limit is a normal end, and Scan
// still returns true.
TEST(LoopbackSearch, CollectionStopsAtTheDatagramLimit)
{
    UdpTestPeer device;
    std::thread play([&] {
        ASSERT_FALSE(device.Receive(3000).empty());
        for (int port = 1; port <= 50; ++port)
            device.SendToLastSender(discovery::BuildReply("10.0.0.1", std::to_string(port)));
    });
    structDiscoveryOptions options = LoopbackOptions(device.Port());
    options.MaxDatagrams = 10;
    CLIMA search(options);
    ASSERT_TRUE(search.StartSocket());
    EXPECT_TRUE(search.Scan());
    play.join();
    EXPECT_EQ(search.Devices().size(), 10u);
}

// Unusable addresses are passed over without failing the start, so StartSocket returns true with
// no socket open. The failure shows only in Scan.
TEST(LoopbackSearch, NoUsableAddressFailsAtTheWait)
{
    structDiscoveryOptions options = LoopbackOptions(9);
    options.InterfaceAddresses = std::vector<std::string>{"0.0.0.0", "not an address"};
    CLIMA search(options);
    EXPECT_TRUE(search.StartSocket());
    EXPECT_EQ(search.GetSocketCount(), 0);
    EXPECT_FALSE(search.Scan());
}

// Here the address is good but its port is taken, and StartSocket itself fails, unlike with
// unusable addresses. The peer must live until the end of the test, as its destructor frees the
// port.
TEST(LoopbackSearch, BusyLocalPortFailsTheStart)
{
    UdpTestPeer busy; // holds 127.0.0.1:<port>
    structDiscoveryOptions options = LoopbackOptions(9);
    options.LocalPort = busy.Port();
    CLIMA search(options);
    EXPECT_FALSE(search.StartSocket());
    EXPECT_EQ(search.GetSocketCount(), 0);
    EXPECT_FALSE(search.Scan());
}

TEST(DiscoveryResponder, IgnoresAnythingButTheRequest)
{
    DiscoveryResponder responder;
    std::string error;
    // Open is used in place of Start so that the test itself calls ServeOnce and handles one
    // datagram at a time.
    ASSERT_TRUE(responder.Open({"127.0.0.1", 0, "10.1.1.1", "32001"}, error)) << error;
    UdpTestPeer asker;
    // Sends from a fresh socket each time. The datagram waits in the responder's receive queue, so
    // sending before ServeOnce is fine.
    const auto sendToResponder = [&](std::string_view datagram) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(responder.BoundPort());
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&target), sizeof target);
        ::close(socket);
    };
    sendToResponder(std::string(3000, '<'));
    // Zero means that no answer was sent; the 1000 ms are the limit for the wait.
    EXPECT_EQ(responder.ServeOnce(1000), 0);
    sendToResponder("hello");
    EXPECT_EQ(responder.ServeOnce(1000), 0);
    EXPECT_EQ(responder.Answered(), 0);
    // A failed Open must name the address it could not use in the error text.
    EXPECT_FALSE(responder.Open({"not an address", 0, "", ""}, error));
    EXPECT_NE(error.find("not an address"), std::string::npos);
}

} // namespace

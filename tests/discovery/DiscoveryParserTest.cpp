/*
 * Checks the text side of discovery: cutting quoted values out of a reply, collecting devices from
 * datagrams and recognising the request. Two tables of cases drive parameterised tests, one for
 * the attribute lookup and one for whole sequences of datagrams. In the second, one parser reads
 * all datagrams of a case, so its device list carries over from call to call, while the result of
 * a call describes that datagram alone. Separate tests then cover very long input, stopping early
 * and random bytes.
 */
#include "profile_sensor/discovery/DiscoveryProtocol.h"

#include <gtest/gtest.h>
#include <random>

using namespace std::string_literals;

namespace
{

// The key holds the attribute name together with the equals sign and the opening quote, so the
// value starts right behind the match. A missing key, an empty value and a missing closing quote
// all give an empty string; the return value cannot tell them apart.
struct GetNameCase {
    const char *name;
    std::string text;
    std::string key;
    std::string expected;
};

class GetNameByIDTest : public ::testing::TestWithParam<GetNameCase>
{
};

TEST_P(GetNameByIDTest, ReadsTheValueUpToTheNextQuote)
{
    EXPECT_EQ(GetNameByID(GetParam().text, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Attributes, GetNameByIDTest,
                         ::testing::ValuesIn(std::vector<GetNameCase>{
                             {"Value", R"(<VURI IPADDR="10.1.2.3" TCP_PORT="32001")", "IPADDR=\"", "10.1.2.3"},
                             {"SecondKey", R"(<VURI IPADDR="10.1.2.3" TCP_PORT="32001")", "TCP_PORT=\"", "32001"},
                             {"MissingKey", R"(<VURI IPADDR="10.1.2.3")", "TCP_PORT=\"", ""},
                             {"EmptyValue", R"(<VURI IPADDR="" TCP_PORT="1")", "IPADDR=\"", ""},
                             {"NoClosingQuote", R"(<VURI IPADDR="10.1.2.3)", "IPADDR=\"", ""},
                             {"FirstOccurrenceWins", R"(IPADDR="1.1.1.1" IPADDR="2.2.2.2")", "IPADDR=\"", "1.1.1.1"},
                             {"KeyAtTheVeryEnd", R"(<VURI IPADDR=")", "IPADDR=\"", ""},
                             {"EmptyText", "", "IPADDR=\"", ""},
                         }),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// The expected devices are compared as a sequence, so they must stand in the order in which the
// datagrams first name them.
struct ReplyCase {
    const char *name;
    std::vector<std::string> datagrams;
    std::vector<structDiscoveredDevice> expected;
    std::string firstReason; // reason reported for the first datagram
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReplyCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ReplyCase &replyCase, std::ostream *out)
{
    *out << replyCase.name;
}

class ReplyParserTest : public ::testing::TestWithParam<ReplyCase>
{
};

// Duplicates are judged across the whole case, because the parser outlives the loop: DeviceA sent
// twice gives one entry.
TEST_P(ReplyParserTest, ListsEveryAddressAndPortOnce)
{
    DiscoveryReplyParser parser;
    std::vector<std::string> reasons;
    for (const std::string &datagram : GetParam().datagrams)
        reasons.push_back(parser.ParseDatagram(datagram).Reason);
    EXPECT_EQ(parser.Devices(), GetParam().expected);
    // Guards front() below, which is undefined on an empty vector, should a case be added without
    // datagrams.
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.front(), GetParam().firstReason);
}

const std::string DeviceA = R"(<VURI DIR="Reply" CMD="Device_ScanVarnok" IPADDR="192.168.100.1" TCP_PORT="32001" />)";
const std::string DeviceB = R"(<VURI DIR="Reply" CMD="Device_ScanVarnok" IPADDR="192.168.100.7" TCP_PORT="32001" />)";
// Shares only the address with DeviceA, so it shows that a device is identified by address and
// port together. It also has no DIR or CMD, which the parser does not ask for.
const std::string DeviceAOtherPort = R"(<VURI IPADDR="192.168.100.1" TCP_PORT="32005" />)";

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyParserTest,
    ::testing::ValuesIn(std::vector<ReplyCase>{
        {"AddressAndPort", {DeviceA}, {{"192.168.100.1", "32001"}}, ""},
        {"BuiltReplyReadsBack", {discovery::BuildReply("10.0.0.9", "4711")}, {{"10.0.0.9", "4711"}}, ""},
        {"SameDeviceOnTwoInterfacesOnce", {DeviceA, DeviceA}, {{"192.168.100.1", "32001"}}, ""},
        {"SameAddressOtherPortTwice",
         {DeviceA, DeviceAOtherPort},
         {{"192.168.100.1", "32001"}, {"192.168.100.1", "32005"}},
         ""},
        {"TwoElementsInOneDatagram", {DeviceA + DeviceB}, {{"192.168.100.1", "32001"}, {"192.168.100.7", "32001"}}, ""},
        {"NoPortGivesAnEmptyPort", {R"(<VURI IPADDR="10.0.0.3" />)"}, {{"10.0.0.3", ""}}, ""},
        // The character in front of "/>" is not part of the element: without the blank the last
        // attribute loses its closing quote.
        {"ClosedWithoutBlankLosesLastValue", {R"(<VURI IPADDR="10.0.0.4" TCP_PORT="32001"/>)"}, {{"10.0.0.4", ""}}, ""},
        {"AddressWithoutClosingQuote",
         {R"(<VURI IPADDR="10.0.0.5 />)"},
         {{"", ""}},
         "no element with an IPADDR attribute"},
        {"NoElementEnd", {R"(<VURI IPADDR="10.0.0.6" TCP_PORT="1")"}, {}, "no element end \"/>\""},
        {"EmptyDatagram", {""}, {}, "empty reply"},
        {"ElementEndAtTheStart", {"/>"}, {{"", ""}}, "no element with an IPADDR attribute"},
        // Devices that end their reply with a NUL must not hide the replies after them.
        {"TrailingNulDoesNotHideLaterReplies",
         {DeviceA + "\0"s, DeviceB + "\0"s},
         {{"192.168.100.1", "32001"}, {"192.168.100.7", "32001"}},
         ""},
        {"TextAfterNulIgnored", {DeviceA + "\0"s + DeviceB}, {{"192.168.100.1", "32001"}}, ""},
        {"NulAtTheStartHidesOnlyItsDatagram", {"\0"s + DeviceB, DeviceA}, {{"192.168.100.1", "32001"}}, "empty reply"},
        // An unterminated datagram does not run into the next one.
        {"GarbageDoesNotAlterTheNextReply",
         {R"(junk IPADDR="6.6.6.6" TCP_PORT="666)", DeviceA},
         {{"192.168.100.1", "32001"}},
         "no element end \"/>\""},
    }),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ReplyParser, OversizedTextIsReadInBoundedSteps)
{
    // A megabyte of element ends: every element consumes its "/>", so the reading ends.
    std::string text;
    for (int i = 0; i < 500000; ++i)
        text += "/>";
    text += DeviceA;
    DiscoveryReplyParser parser;
    const structReplyParseResult result = parser.ParseDatagram(text);
    // 500000 bare element ends plus the one that closes DeviceA. The bare ones all give the same
    // empty pair, which is listed once.
    EXPECT_EQ(result.Elements, 500001);
    EXPECT_EQ(parser.Devices().size(), 2u); // the empty pair and device A
    EXPECT_EQ(parser.Devices().back(), (structDiscoveredDevice{"192.168.100.1", "32001"}));
}

// The handler runs once per element and its return value says whether to go on. It returns true
// for DeviceA and false for DeviceB, yet DeviceB is still listed. The third element repeats
// DeviceA, so the device count could not reveal a late stop; the element count of 2 does.
TEST(ReplyParser, HandlerStopsTheReading)
{
    DiscoveryReplyParser parser;
    int calls = 0;
    const structReplyParseResult result = parser.ParseDatagram(DeviceA + DeviceB + DeviceA, [&](bool) {
        ++calls;
        return calls < 2;
    });
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.Elements, 2);
    EXPECT_EQ(parser.Devices().size(), 2u);
}

TEST(ReplyParser, HostileDatagramsNeverBreakIt)
{
    // Random datagrams built from the reply's own tokens and random bytes.
    const std::vector<std::string> tokens = {"<VURI ", "IPADDR=\"", "TCP_PORT=\"", "\"",  "/>",   "/",
                                             ">",      " ",         "10.0.0.1",    "\0"s, "\xff", "="};
    // The fixed seed gives the same datagrams on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    DiscoveryReplyParser parser;
    int elements = 0;
    for (int datagram = 0; datagram < 3000; ++datagram) {
        std::string text;
        // Lengths start at 0, so empty datagrams occur too. The last token may overshoot the
        // length by up to nine characters, since the longest token has ten.
        const std::size_t length = random() % discovery::MaxReplyDatagram;
        while (text.size() < length) {
            if (random() % 4 == 0)
                text += static_cast<char>(random() % 256);
            else
                text += tokens[random() % tokens.size()];
        }
        const structReplyParseResult result = parser.ParseDatagram(text);
        elements += result.Elements;
        // One element can add at most one device, and repeated devices add none.
        ASSERT_LE(result.NewDevices, result.Elements);
    }
    // The parser's own count runs on over all datagrams, unlike Elements in a single result, so it
    // must equal the sum.
    EXPECT_EQ(parser.ElementCount(), elements);
    for (const structDiscoveredDevice &device : parser.Devices()) {
        EXPECT_LT(device.IP.size(), discovery::MaxReplyDatagram);
        // A value ends at the first quote after its key, so no quote can ever be inside one,
        // whatever the input.
        EXPECT_EQ(device.IP.find('"'), std::string::npos);
        EXPECT_EQ(device.Port.find('"'), std::string::npos);
    }
}

TEST(DiscoveryRequest, IsTheBareText)
{
    EXPECT_EQ(discovery::RequestText.size(), 46u);
    EXPECT_EQ(discovery::RequestText, R"(<VURI DIR="Request" CMD="Device_ScanVarnok" />)");
    EXPECT_TRUE(discovery::IsRequest(discovery::RequestText));
    // The s suffix keeps the NUL as a real character. Appending the plain literal would add
    // nothing, and this would merely repeat the check above.
    EXPECT_TRUE(discovery::IsRequest(std::string(discovery::RequestText) + "\0"s));
    EXPECT_FALSE(discovery::IsRequest(R"(<VURI DIR="Request" CMD="Device_Scan" />)"));
    EXPECT_FALSE(discovery::IsRequest(""));
}

} // namespace

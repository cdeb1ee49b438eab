/*
 * Sends real ICMP echoes to loopback addresses and records what the delegate is told. Reports
 * arrive only while events are processed, so each test sets the delegate, calls start() and then
 * waits for a reply or failure. Where the system permits no ICMP socket the loopback tests are
 * skipped. Tests that need special group limits or packet filters run in a private network.
 */
#include "platform/IcmpEcho.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

using platform::EchoError;
using platform::IcmpEcho;

namespace {

// Records every report; optionally sends one echo as soon as the echo has started.
struct Recorder : platform::IcmpEchoDelegate {
    // Cleared by a test that wants a start without a packet.
    bool sendOnStart = true;
    std::optional<std::string> startedAddress;
    std::vector<EchoError> failures;
    std::vector<EchoError> sendFailures;
    std::vector<uint16_t> replies;
    std::unique_ptr<IcmpEcho>* owner = nullptr; // when set, the echo is destroyed inside its reply report

    void icmpEchoDidStart(IcmpEcho& echo, const std::string& address) override {
        // Noted before sending, so the address is there even when sending fails.
        startedAddress = address;
        if (sendOnStart)
            echo.sendPing();
    }
    void icmpEchoDidFail(IcmpEcho&, const EchoError& error) override { failures.push_back(error); }
    void icmpEchoDidFailToSendPacket(IcmpEcho&, uint16_t, const EchoError& error) override {
        sendFailures.push_back(error);
    }
    void icmpEchoDidReceiveReply(IcmpEcho&, uint16_t sequence) override {
        // The reply is recorded first, because the reset below destroys the echo that is still in
        // the middle of making this call.
        replies.push_back(sequence);
        if (owner)
            owner->reset();
    }
    // A start alone does not count as an end. A reply, a failure or a failed send does.
    bool ended() const { return !failures.empty() || !sendFailures.empty() || !replies.empty(); }
};

// Tells a system that forbids ICMP sockets apart from a real fault by the first failure: a POSIX
// error of EACCES or EPERM. With no failure recorded it is false.
bool socketRefused(const Recorder& recorder) {
    return !recorder.failures.empty() && recorder.failures[0].domain == platform::kPosixErrorDomain &&
           (recorder.failures[0].code == EACCES || recorder.failures[0].code == EPERM);
}

} // namespace

TEST(IcmpEchoTest, EchoesLoopbackOverIPv4AndIPv6) {
    struct Case {
        const char* host;
        const char* address;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"127.0.0.2", "127.0.0.2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Recorder recorder;
        IcmpEcho echo(c.host);
        echo.setDelegate(&recorder);
        echo.start();
        EXPECT_FALSE(recorder.startedAddress) << "reports never arrive inside start()";
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 3000));
        if (socketRefused(recorder))
            GTEST_SKIP() << "this system permits no ICMP socket: " << recorder.failures[0].message;
        EXPECT_EQ(recorder.startedAddress, c.address);
        EXPECT_TRUE(recorder.failures.empty());
        // Numbering starts at 0, so after one ping the reply carries 0 and the next number is 1.
        EXPECT_EQ(recorder.replies, std::vector<uint16_t>{0});
        EXPECT_EQ(echo.nextSequenceNumber(), 1);
    }
}

TEST(IcmpEchoTest, DestroyingTheEchoInsideItsReplyReportIsSafe) {
    Recorder recorder;
    auto echo = std::make_unique<IcmpEcho>("127.0.0.1");
    // Hands the recorder the owning pointer, so the first reply resets it from inside the report.
    recorder.owner = &echo;
    echo->setDelegate(&recorder);
    echo->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 3000));
    if (socketRefused(recorder))
        GTEST_SKIP() << recorder.failures[0].message;
    // Keeps events running after the destruction, so that a leftover notification for the dead
    // echo would show up here.
    testsupport::processEventsFor(50);
    EXPECT_EQ(echo, nullptr);
    EXPECT_EQ(recorder.replies.size(), 1u);
}

TEST(IcmpEchoTest, StopBeforeTheStartReportSilencesTheEcho) {
    Recorder recorder;
    IcmpEcho echo("127.0.0.1");
    echo.setDelegate(&recorder);
    echo.start();
    // start() has only queued its work at this point, and stop() must cancel it before any event
    // is processed. The 100 ms below give a report that slipped through time to arrive.
    echo.stop();
    echo.sendPing(); // not started: nothing to send on
    testsupport::processEventsFor(100);
    EXPECT_FALSE(recorder.startedAddress);
    EXPECT_FALSE(recorder.ended());
}

TEST(IcmpEchoTest, AnEmptyNameFailsResolution) {
    Recorder recorder;
    IcmpEcho echo("");
    echo.setDelegate(&recorder);
    echo.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 3000));
    // A name that can't be resolved is reported in the network error domain, not the POSIX one, so
    // it can't be mistaken for a refused socket.
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].domain, platform::kCFNetworkErrorDomain);
    EXPECT_EQ(recorder.failures[0].code, platform::kHostErrorHostNotFound);
    EXPECT_FALSE(recorder.startedAddress);
}

// The resolver's query cannot leave a private namespace, so the name fails without outside traffic.
TEST(IcmpEchoTest, AnUnresolvableNameFailsOnce) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    Recorder recorder;
    IcmpEcho echo("no-such-line.invalid");
    echo.setDelegate(&recorder);
    echo.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 10000));
    // Waiting on after the first failure lets a second report show, which the size check would
    // then catch.
    testsupport::processEventsFor(50);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].domain, platform::kCFNetworkErrorDomain);
    EXPECT_NE(recorder.failures[0].message.find("no-such-line.invalid"), std::string::npos);
    EXPECT_FALSE(recorder.startedAddress);
}

TEST(IcmpEchoTest, EachSocketKindWorksWhereTheSystemAllowsIt) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    // The two numbers are the lowest and highest group id allowed to open ICMP datagram sockets,
    // so this range admits every ordinary group.
    ASSERT_TRUE(network.setPingGroupRange("0 2147483647"));
    // Fixing the kind keeps one sort of socket from standing in for the other, so each has to work
    // by itself over IPv4 and IPv6.
    for (auto kind : {IcmpEcho::SocketKind::DatagramOnly, IcmpEcho::SocketKind::RawOnly}) {
        for (const char* host : {"127.0.0.1", "::1"}) {
            SCOPED_TRACE(host);
            Recorder recorder;
            IcmpEcho echo(host);
            echo.setSocketKind(kind);
            echo.setDelegate(&recorder);
            echo.start();
            ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 3000));
            EXPECT_TRUE(recorder.failures.empty()) << recorder.failures[0].message;
            EXPECT_EQ(recorder.replies, std::vector<uint16_t>{0});
        }
    }
}

TEST(IcmpEchoTest, NoPermittedSocketFailsClearlyInsteadOfHanging) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    // The lower bound lies above the upper one, which makes the range empty.
    ASSERT_TRUE(network.setPingGroupRange("1 0")); // no group may open ICMP datagram sockets
    Recorder recorder;
    IcmpEcho echo("127.0.0.1");
    echo.setSocketKind(IcmpEcho::SocketKind::DatagramOnly); // as an unprivileged user would be limited
    echo.setDelegate(&recorder);
    echo.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 3000));
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(socketRefused(recorder));
    // The message must name the kernel setting that has to change, so that a user can act on it.
    EXPECT_NE(recorder.failures[0].message.find("ping_group_range"), std::string::npos);
    EXPECT_FALSE(recorder.startedAddress);
}

TEST(IcmpEchoTest, ADroppedRequestGetsNoReply) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    if (!network.dropEchoRequests("127.0.0.3"))
        GTEST_SKIP() << "nftables is not available here";
    // The second echo is the control. Its reply proves that the network answers, so the silence of
    // the first comes from the drop rule.
    Recorder dropped, answered;
    IcmpEcho droppedEcho("127.0.0.3"), answeredEcho("127.0.0.4");
    droppedEcho.setDelegate(&dropped);
    answeredEcho.setDelegate(&answered);
    droppedEcho.start();
    answeredEcho.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered.ended(); }, 3000));
    // Leaves time for a late reply, or for the answered echo's reply to reach the wrong recorder.
    testsupport::processEventsFor(200);
    EXPECT_EQ(answered.replies.size(), 1u) << "each echo takes only the replies to its own requests";
    // The dropped echo did start and reported no failed send. A lost request shows only as silence
    // here, so a caller needs its own time limit.
    EXPECT_TRUE(dropped.startedAddress);
    EXPECT_FALSE(dropped.ended());
}

/*
 * Checks that a ping reports exactly one outcome, success or failure, with its tag and elapsed
 * seconds. Most tests use PingerHarness, which replaces the echo, the clock and the time-out
 * timer, so a test decides when each of them acts. The others run the real parts, some inside a
 * private network namespace. After the first callback the tests let further events run, to catch a
 * second one.
 */
#include "BaseViewModel/CCSimplePinger.h"
#include "platform/Dispatch.h"
#include "tests/BaseViewModel/PingTestSupport.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTimer>

using pingtest::PingerHarness;

namespace {

// Counts the callbacks of one start.
struct Outcome {
    int successes = 0;
    int failures = 0;
    int32_t tag = 0;
    // A real elapsed time is not negative, so -1 shows that no callback has run.
    double seconds = -1;
    CCSimplePinger::Error error;
    bool failureOnMainThread = false;

    // Counts both kinds together: tests wait for it to leave 0 and then require that it stays at
    // 1.
    int calls() const { return successes + failures; }
    // The callbacks write through `this`, so the Outcome must stay in place, uncopied, until the
    // ping is over.
    CCSimplePinger::SuccessCallback success() {
        return [this](int32_t t, double s) {
            ++successes;
            tag = t;
            seconds = s;
        };
    }
    CCSimplePinger::FailureCallback failure() {
        return [this](const CCSimplePinger::Error& e, int32_t t, double s) {
            ++failures;
            error = e;
            tag = t;
            seconds = s;
            failureOnMainThread = platform::isMainThread();
        };
    }
};

void start(const std::shared_ptr<CCSimplePinger>& pinger, Outcome& outcome) {
    pinger->startPingWithSuccess(outcome.success(), outcome.failure());
}

} // namespace

TEST(CCSimplePingerTest, SchemesAreDroppedAndLoopbackAnswersOnce) {
    PingerHarness harness(/*realEchoes=*/true);
    for (const char* host : {"127.0.0.1", "http://127.0.0.1", "https://127.0.0.1"}) {
        SCOPED_TRACE(host);
        // The harness collects hosts over all rounds; clearing keeps the comparison below to this
        // round's one.
        harness.hosts.clear();
        Outcome outcome;
        auto pinger = CCSimplePinger::initWithHost(host, 2, 42);
        EXPECT_EQ(pinger->host(), "127.0.0.1");
        start(pinger, outcome);
        pinger.reset(); // the pending time-out step keeps it alive
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 3000));
        // A system that forbids ICMP sockets says nothing about the pinger. The skip leaves the
        // whole test, so the remaining hosts are not tried either.
        if (outcome.failures && pingtest::socketRefused(outcome.error))
            GTEST_SKIP() << "this system permits no ICMP socket: " << outcome.error.message;
        EXPECT_EQ(harness.hosts, std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(outcome.successes, 1) << outcome.error.message;
        EXPECT_EQ(outcome.tag, 42);
        EXPECT_GE(outcome.seconds, 0);
        harness.fireTimeouts(); // the time-out step after a reply does nothing
        testsupport::processEventsFor(20);
        EXPECT_EQ(outcome.calls(), 1);
    }
}

TEST(CCSimplePingerTest, OnlyTheFirstSchemeSeparatorIsDropped) {
    PingerHarness harness;
    EXPECT_EQ(CCSimplePinger::initWithHost("http://a.example://b", 1, 0)->host(), "a.example://b");
    EXPECT_EQ(CCSimplePinger::initWithHost("a.example", 1, 0)->host(), "a.example");
    EXPECT_EQ(harness.hosts, (std::vector<std::string>{"a.example://b", "a.example"}));
}

TEST(CCSimplePingerTest, TimeoutOfZeroWaitsTenSecondsThenFailsOnceWithTheTimeoutError) {
    PingerHarness harness;
    Outcome outcome;
    auto pinger = CCSimplePinger::initWithHost("http://192.0.2.1", 0, 7);
    EXPECT_DOUBLE_EQ(pinger->timeoutInterval(), 10);
    start(pinger, outcome);
    // The fallback must reach the timer as well, not just the getter.
    ASSERT_EQ(harness.timeouts, std::vector<double>{10});
    auto* echo = harness.echoes["192.0.2.1"];
    EXPECT_TRUE(echo->started);
    echo->reportStart();
    EXPECT_EQ(echo->sent, 1) << "one echo request once the echo has started";

    // Moves the harness clock without real waiting. It has to come before the time-out step, which
    // takes the elapsed seconds from that clock and so reports 10.
    harness.advance(10);
    harness.fireTimeouts();
    EXPECT_FALSE(pinger->isEchoing());
    // The echo has already ended here, but the failure callback is still queued; it runs once
    // waitUntil processes events.
    EXPECT_EQ(outcome.calls(), 0) << "failures go through the main queue";
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 1000));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_TRUE(outcome.failureOnMainThread);
    EXPECT_EQ(outcome.error.domain, "kCFErrorDomainCFNetwork");
    EXPECT_EQ(outcome.error.code, -1001);
    EXPECT_EQ(outcome.tag, 7);
    EXPECT_DOUBLE_EQ(outcome.seconds, 10);
}

// NaN needs its own case because every ordered comparison with it is false, so a plain "<= 0" test
// would let it through. A small positive value such as 0.25 is kept.
TEST(CCSimplePingerTest, InvalidTimeoutsFallBackToTenSeconds) {
    PingerHarness harness;
    for (double timeout : {-1.0, std::nan("")})
        EXPECT_DOUBLE_EQ(CCSimplePinger::initWithHost("h", timeout, 0)->timeoutInterval(), 10);
    EXPECT_DOUBLE_EQ(CCSimplePinger::initWithHost("h", 0.25, 0)->timeoutInterval(), 0.25);
}

TEST(CCSimplePingerTest, AReplyEndsTheEchoAndLaterReportsAreIgnored) {
    PingerHarness harness;
    Outcome outcome;
    auto pinger = CCSimplePinger::initWithHost("line.example", 5, 3);
    start(pinger, outcome);
    auto* echo = harness.echoes["line.example"];
    harness.advance(0.05);
    echo->reportStart();
    echo->reply();
    // Checked without waiting, since success runs inside reply() itself, unlike failures, which
    // are queued.
    EXPECT_EQ(outcome.successes, 1) << "success is called at once";
    EXPECT_DOUBLE_EQ(outcome.seconds, 0.05);
    EXPECT_FALSE(pinger->isEchoing());
    // The time-out step is still pending after the reply and must find nothing left to do.
    harness.fireTimeouts();
    testsupport::processEventsFor(20);
    EXPECT_EQ(outcome.calls(), 1);
}

TEST(CCSimplePingerTest, FacilityFailuresArePassedThroughOnce) {
    PingerHarness harness;
    Outcome outcome;
    auto pinger = CCSimplePinger::initWithHost("line.example", 5, 9);
    start(pinger, outcome);
    harness.advance(0.5);
    // Domain and code come from the echo and must arrive unchanged rather than be replaced by a
    // time-out error.
    harness.echoes["line.example"]->fail({"NSPOSIXErrorDomain", 13, "denied"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 1000));
    // Fired after the failure was delivered, to show that one ping cannot fail twice.
    harness.fireTimeouts();
    testsupport::processEventsFor(20);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, 13);
    EXPECT_EQ(outcome.tag, 9);
    EXPECT_DOUBLE_EQ(outcome.seconds, 0.5);
}

TEST(CCSimplePingerTest, AnEmptyHostFailsWithHostNotFound) {
    Outcome outcome;
    // Removing the scheme leaves an empty host. The only handle to the pinger is a temporary that
    // is gone after this statement, yet the failure must still arrive.
    start(CCSimplePinger::initWithHost("http://", 2, 1), outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 3000));
    testsupport::processEventsFor(20);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.domain, "kCFErrorDomainCFNetwork");
    EXPECT_EQ(outcome.error.code, platform::kHostErrorHostNotFound);
}

// In a private namespace the resolver's query cannot leave the machine.
TEST(CCSimplePingerTest, AnUnresolvableHostFailsOnceWithItsError) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    Outcome outcome;
    // The top-level domain "invalid" is reserved and never resolves, so the lookup is bound to
    // fail.
    start(CCSimplePinger::initWithHost("http://no-such-line.invalid", 5, 2), outcome);
    // Waits longer than the ping's 5 seconds, so a time-out would be seen too; the check against
    // -1001 then tells it from a lookup error.
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 8000));
    testsupport::processEventsFor(20);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.domain, "kCFErrorDomainCFNetwork");
    EXPECT_NE(outcome.error.code, -1001);
    EXPECT_NE(outcome.error.message.find("no-such-line.invalid"), std::string::npos);
}

// The echo request is dropped on arrival inside a private namespace, so no reply ever comes.
TEST(CCSimplePingerTest, AnUnansweredEchoTimesOutOnceOnTheRealTimer) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    if (!network.dropEchoRequests())
        GTEST_SKIP() << "nftables is not available here";
    Outcome outcome;
    start(CCSimplePinger::initWithHost("127.0.0.1", 0.3, 5), outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.calls() > 0; }, 3000));
    testsupport::processEventsFor(50);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, -1001);
    // Uses a real timer, hence the tolerance: between 0.1 and 0.5 seconds passes.
    EXPECT_NEAR(outcome.seconds, 0.3, 0.2);
}

/*
 * Checks how a batch of pings is reported: once for each line, then once with a total that sums
 * the replies and leaves out time-outs. Most tests run on PingerHarness, where the test itself
 * moves the clock, lets a fake echo reply and fires the time-outs, so the seconds are known in
 * advance. The last test sends real echoes and replaces only the scheduling of time-outs.
 */
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "tests/BaseViewModel/PingTestSupport.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTimer>

using pingtest::PingerHarness;

namespace {

ServerLineInfo lineWithHost(std::optional<std::string> host) {
    ServerLineInfo line;
    line.setHost(std::move(host));
    return line;
}

// For a time-out, error is set and seconds holds the whole waiting time, so seconds alone does not
// tell a reply from a failure.
struct OnePing {
    std::string host;
    std::optional<CCSimplePinger::Error> error;
    double seconds;
};

// Collects a batch's reports.
struct BatchRecord {
    std::vector<OnePing> pings;
    std::vector<double> totals;

    // Both callbacks keep a pointer to this record, so it must stay in place until the batch has
    // ended.
    SpeedDownloadViewModel::CompleteOnePing one() {
        return [this](const ServerLineInfo& line, const std::optional<CCSimplePinger::Error>& error, double seconds) {
            pings.push_back({line.host().value_or("<none>"), error, seconds});
        };
    }
    SpeedDownloadViewModel::CompleteAllPing all() {
        return [this](double total) { totals.push_back(total); };
    }
};

SpeedDownloadViewModel& viewModel() {
    return SpeedDownloadViewModel::sharedBaseViewModel();
}

} // namespace

TEST(SpeedDownloadViewModelPingTest, ABatchWithOneTimeOutReportsEachLineAndTheSumOfTheReplies) {
    PingerHarness harness;
    BatchRecord record;
    viewModel().pingServerLineArray(
        {lineWithHost("a.example"), lineWithHost("http://b.example"), lineWithHost("https://c.example")}, 4,
        record.one(), record.all());
    // The scheme is cut off for the echo only; the reports below still carry the line as it was
    // given.
    EXPECT_EQ(harness.hosts, (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(harness.timeouts, (std::vector<double>{10, 10, 10}));

    harness.advance(0.05);
    harness.echoes["a.example"]->reply();
    harness.advance(0.02);
    harness.echoes["b.example"]->reply();
    // c is still open, so no total may come yet.
    EXPECT_TRUE(record.totals.empty());
    harness.advance(9.93);
    // Fires the steps of all three lines, including a and b, which have replied already. Those
    // must add no second report, hence the exact size of 3 below.
    harness.fireTimeouts();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !record.totals.empty(); }, 1000));
    // Gives a second total time to turn up before the count is checked.
    testsupport::processEventsFor(20);

    ASSERT_EQ(record.pings.size(), 3u);
    EXPECT_EQ(record.pings[0].host, "a.example");
    EXPECT_FALSE(record.pings[0].error);
    EXPECT_DOUBLE_EQ(record.pings[0].seconds, 0.05);
    EXPECT_EQ(record.pings[1].host, "http://b.example") << "the line itself is handed back";
    EXPECT_DOUBLE_EQ(record.pings[1].seconds, 0.07);
    EXPECT_EQ(record.pings[2].host, "https://c.example");
    ASSERT_TRUE(record.pings[2].error);
    EXPECT_EQ(record.pings[2].error->code, -1001);
    EXPECT_DOUBLE_EQ(record.pings[2].seconds, 10);
    ASSERT_EQ(record.totals.size(), 1u);
    // The sum is compared with a tolerance because 0.05 and 0.07 have no exact binary form.
    EXPECT_NEAR(record.totals[0], 0.12, 1e-9);
}

// Not even the total is reported, so a caller must not wait for it after passing no lines.
TEST(SpeedDownloadViewModelPingTest, AnEmptyBatchCallsNothing) {
    PingerHarness harness;
    BatchRecord record;
    viewModel().pingServerLineArray({}, 0, record.one(), record.all());
    testsupport::processEventsFor(20);
    EXPECT_TRUE(harness.hosts.empty());
    EXPECT_TRUE(record.pings.empty());
    EXPECT_TRUE(record.totals.empty());
}

// Needs no harness, as there is no host to send an echo to. The failed line adds nothing, which
// leaves a total of 0.
TEST(SpeedDownloadViewModelPingTest, ALineWithoutHostFailsAndTheBatchStillFinishes) {
    BatchRecord record;
    viewModel().pingServerLineArray({lineWithHost(std::nullopt)}, 0, record.one(), record.all());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !record.totals.empty(); }, 3000));
    ASSERT_EQ(record.pings.size(), 1u);
    EXPECT_TRUE(record.pings[0].error);
    EXPECT_EQ(record.totals, std::vector<double>{0});
}

TEST(SpeedDownloadViewModelPingTest, HostTextsArePingedTheSameWay) {
    PingerHarness harness;
    std::vector<std::string> reported;
    std::vector<double> totals;
    viewModel().pingHostArray(
        {"10.0.0.1", "http://10.0.0.2"}, 0,
        [&](const std::string& host, const std::optional<CCSimplePinger::Error>&, double) { reported.push_back(host); },
        [&](double total) { totals.push_back(total); });
    EXPECT_EQ(harness.hosts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    harness.advance(0.25);
    harness.echoes["10.0.0.1"]->reply();
    // The last reply ends the batch within this call, so the checks follow without a wait. Both
    // hosts took 0.25, which gives 0.5.
    harness.echoes["10.0.0.2"]->reply();
    EXPECT_EQ(reported, (std::vector<std::string>{"10.0.0.1", "http://10.0.0.2"}));
    EXPECT_EQ(totals, std::vector<double>{0.5});
}

// Real echoes in a private namespace where one address drops its requests; the 10-second time-out
// runs on a timer shortened fifty-fold.
TEST(SpeedDownloadViewModelPingTest, ARealBatchWithADroppedLineFinishesOnce) {
    testsupport::PrivateNetwork network;
    if (!network.ok())
        GTEST_SKIP() << network.reason();
    if (!network.dropEchoRequests("127.0.0.3"))
        GTEST_SKIP() << "nftables is not available here";
    CCSimplePinger::Environment environment;
    environment.schedule = [](double seconds, std::function<void()> step) {
        // 10 seconds become 10 * 20 = 200 milliseconds.
        QTimer::singleShot(int(seconds * 20), Qt::PreciseTimer, std::move(step));
    };
    // makeEcho and now stay unset here, so echoes and clock are the real ones.
    CCSimplePinger::setEnvironment(environment);
    BatchRecord record;
    viewModel().pingServerLineArray(
        {lineWithHost("127.0.0.1"), lineWithHost("127.0.0.3"), lineWithHost("http://127.0.0.2")}, 1, record.one(),
        record.all());
    bool finished = testsupport::waitUntil([&] { return !record.totals.empty(); }, 3000);
    testsupport::processEventsFor(50);
    // Comes before the ASSERT, which would leave the test on failure with the shortened timer
    // still installed.
    CCSimplePinger::setEnvironment({});
    ASSERT_TRUE(finished);
    ASSERT_EQ(record.pings.size(), 3u);
    double replies = 0;
    for (const OnePing& ping : record.pings) {
        SCOPED_TRACE(ping.host);
        if (ping.host == "127.0.0.3") {
            ASSERT_TRUE(ping.error);
            EXPECT_EQ(ping.error->code, -1001);
        } else {
            // The message is read only when the check fails, and then the error is there to
            // dereference.
            EXPECT_FALSE(ping.error) << ping.error->message;
            replies += ping.seconds;
        }
    }
    ASSERT_EQ(record.totals.size(), 1u);
    EXPECT_DOUBLE_EQ(record.totals[0], replies);
}

// The status monitor: the per-code 60-second throttle, the 1 -> 7 rule and the counting rules
// for codes 2, 4 and 5, with the clock moved by the test.
#include "engine/proxy_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int64_t g_now = 0;
std::vector<std::string> g_reports;

int64_t testClock()
{
    return g_now;
}

void testReporter(const char *code)
{
    g_reports.push_back(code);
}

class ProxyMonitorTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1700000000;
        g_reports.clear();
        proxy_monitor_set_clock(testClock);
        proxy_monitor_set_reporter(testReporter);
        proxy_monitor_init();
        // The first-failure time outlives init; a code-2 report is the only thing that clears it.
        proxy_monitor_notify_proxy_status(2);
        proxy_monitor_init();
        g_reports.clear();
    }
    void TearDown() override
    {
        proxy_monitor_set_clock(nullptr);
        proxy_monitor_set_reporter(nullptr);
    }
    void refuseAt(int64_t offset, int code)
    {
        g_now = 1700000000 + offset;
        proxy_monitor_set_status("defaults", code);
    }
    using Reports = std::vector<std::string>;
};

TEST_F(ProxyMonitorTest, CodeOneBecomesSevenAfterSixtySeconds)
{
    refuseAt(0, 1);
    refuseAt(61, 1);
    refuseAt(100, 1); // "7" was reported 39 seconds before: dropped
    refuseAt(130, 1);
    EXPECT_EQ(g_reports, (Reports{"1", "7", "7"}));
}

TEST_F(ProxyMonitorTest, SecondRefusalWithinSixtySecondsIsDropped)
{
    refuseAt(0, 101);
    refuseAt(30, 101);
    refuseAt(59, 101);
    refuseAt(31, 1); // another code has its own slot
    refuseAt(60, 101);
    EXPECT_EQ(g_reports, (Reports{"101", "1", "101"}));
}

TEST_F(ProxyMonitorTest, CodeOneWithinSixtySecondsOfTheFirstIsThrottledNotSeven)
{
    refuseAt(0, 1);
    refuseAt(30, 1);
    EXPECT_EQ(g_reports, (Reports{"1"}));
}

TEST_F(ProxyMonitorTest, CountingRulesForCodesTwoFourAndFive)
{
    refuseAt(0, 2);   // counter 0 -> 1: reported
    refuseAt(100, 2); // 1 -> 2: not reported
    refuseAt(200, 4); // never reported
    refuseAt(300, 5); // 2 -> 1
    EXPECT_EQ(proxy_monitor_connection_count(), 1);
    refuseAt(400, 5); // 1 -> 0: reported
    refuseAt(500, 5); // 0 -> -1: not reported
    EXPECT_EQ(proxy_monitor_connection_count(), -1);
    EXPECT_EQ(g_reports, (Reports{"2", "5"}));
}

TEST_F(ProxyMonitorTest, CodeTwoClearsTheFirstFailureTime)
{
    refuseAt(0, 1);
    refuseAt(10, 2);
    refuseAt(100, 1); // a new first failure: "1" again, not "7"
    EXPECT_EQ(g_reports, (Reports{"1", "2", "1"}));
}

TEST_F(ProxyMonitorTest, MissingTagIsIgnoredAndExemptCodesAreNotThrottled)
{
    g_now = 1700000000;
    proxy_monitor_set_status(nullptr, 101);
    const int exempt[] = {300};
    proxy_monitor_set_close_codes(exempt, 1);
    refuseAt(0, 300);
    refuseAt(1, 300);
    proxy_monitor_set_close_codes(nullptr, 0);
    refuseAt(2, 300);
    EXPECT_EQ(g_reports, (Reports{"300", "300"}));
}

} // namespace

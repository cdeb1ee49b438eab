#include "app/CCConnectView.h"

#include "common/CCCustomLabel.h"
#include "tests/app/HomeScreenSandbox.h"
#include "tests/common/MouseClicks.h"

#include <QLabel>

#include <chrono>
#include <memory>

using namespace hometest;

namespace {

class CCConnectViewTest : public HomeScreenSandbox {
protected:
    // The sandbox has to be ready before the view exists, because the view reads its language,
    // line and proxy flag from there. TearDown runs the other way round, so the view is gone
    // before the sandbox is.
    void SetUp() override {
        HomeScreenSandbox::SetUp();
        view = std::make_unique<CCConnectView>();
        view->setClickView([this](int state) { clicks.push_back(state); });
        view->show();
    }
    void TearDown() override {
        view.reset();
        HomeScreenSandbox::TearDown();
    }

    // The two looks are not opposites: a mix of shown and hidden labels makes both isIdle and
    // isConnected false, so a half-finished switch is noticed.
    bool isIdle() const {
        return !view->tipLabel()->isHidden() && view->successlabel()->isHidden() && view->disConnectlabel()->isHidden();
    }
    bool isConnected() const {
        return view->tipLabel()->isHidden() && !view->successlabel()->isHidden() &&
               !view->disConnectlabel()->isHidden();
    }
    // The point is the middle of the 142 by 142 area that the ring covers.
    void click() { testclicks::click(view.get(), QPoint(71, 71)); }

    std::unique_ptr<CCConnectView> view;
    std::vector<int> clicks;
};

TEST_F(CCConnectViewTest, ThreeLooksAndWhatAClickPasses) {
    view->setDefContentView();
    EXPECT_TRUE(isIdle());
    EXPECT_EQ(view->tipLabel()->text(), text("Connect"));
    EXPECT_EQ(view->ringImageView(), nullptr);
    click();

    view->setSuccessView();
    EXPECT_TRUE(isIdle()) << "the connecting look keeps the labels as they were";
    EXPECT_EQ(view->tipLabel()->text(), text("Connecting"));
    EXPECT_NE(view->circleImageView()->movie(), nullptr) << "the animated picture";
    ASSERT_NE(view->ringImageView(), nullptr);
    EXPECT_EQ(view->ringImageView()->geometry(), QRect(0, 0, 142, 142));
    EXPECT_FALSE(view->isClickAttached());
    click(); // ignored while connecting

    view->successState();
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(view->successlabel()->text(), text("Connected"));
    EXPECT_EQ(view->disConnectlabel()->text(), text("Disconnect"));
    EXPECT_EQ(view->circleImageView()->movie(), nullptr);
    EXPECT_TRUE(view->isClickAttached());
    click();

    view->setDefContentView();
    EXPECT_TRUE(isIdle());
    EXPECT_FALSE(view->ringImageView()->isHidden()) << "the ring stays once laid";
    // Three clicks were made but two numbers arrive: 0 from the idle look and 1 from the connected
    // look. The click during connecting adds nothing.
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
}

TEST_F(CCConnectViewTest, ConnectingTurnsConnectedAfterTwoSecondsUnlessAnotherLookCameFirst) {
    view->setDefContentView();
    view->setSuccessView();
    // 1500 ms stays short of the two-second step, and the wait that follows allows up to about
    // 3000 ms in total.
    testsupport::processEventsFor(1500);
    EXPECT_FALSE(isConnected());
    EXPECT_TRUE(testsupport::waitUntil([&] { return isConnected(); }, 1500));

    // A disconnect within the two seconds drops the pending step.
    view->setDefContentView();
    view->setSuccessView();
    view->setDefContentView();
    EXPECT_FALSE(view->isConnectingStepPending());
    // The pause is longer than two seconds, so a step that had survived would have turned the view
    // connected by now.
    testsupport::processEventsFor(2200);
    EXPECT_TRUE(isIdle());
}

struct ChinaRuleCase {
    const char* language;
    int abroad;
    bool chineseTexts;
};

TEST_F(CCConnectViewTest, ChinaLineInSimplifiedChineseShowsTheFixedTexts) {
    // The fixed texts need both conditions: simplified Chinese and a line with abroad 0. Each of
    // the other rows breaks one of them.
    const ChinaRuleCase cases[] = {
        {"zh-Hans-CN", 0, true}, {"zh-Hant-CN", 0, false}, {"en-CN", 0, false}, {"zh-Hans-CN", 1, false}};
    for (const ChinaRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " abroad " + std::to_string(c.abroad));
        CCLanguageManager::shareInstance().setUserlanguage(c.language);
        ASSERT_TRUE(Preference::sharedPreference().setCurrentServerLine(line("L", "198.51.100.7", 443, c.abroad)));
        ASSERT_TRUE(Preference::sharedPreference().getCurrentServerLine().has_value());
        view->setDefContentView();
        view->setSuccessView();
        EXPECT_EQ(view->tipLabel()->text(), c.chineseTexts ? std::string("正在回国") : text("Connecting"));
        view->successState();
        EXPECT_EQ(view->successlabel()->text(), c.chineseTexts ? std::string("回国成功") : text("Connected"));
    }
    // The last case leaves the language at zh-Hans-CN, so this shows that the language alone does
    // not satisfy the rule when no line is stored.
    Preference::sharedPreference().setCurrentServerLine(std::nullopt);
    EXPECT_FALSE(view->iSToChinaAndChinese());
}

TEST_F(CCConnectViewTest, LanguageChangeRecordsCheckNetworkOnlyWhileTheProxyFlagIsOn) {
    Preference::sharedPreference().setCurrentServerLine(line("L", "198.51.100.7", 443));
    setProxyFlag(false);
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    EXPECT_TRUE(isIdle());

    setProxyFlag(true);
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    EXPECT_TRUE(isConnected());
    ASSERT_TRUE(testsupport::waitUntil([] { return storedEvents("CheckNetwork") == 1; }));
    EXPECT_TRUE(service.waitForRequests("speedtest.jpg", 1)) << "each connected look runs a speed test";
    // The extra time lets a late second event arrive, so the count of one is not just an early
    // reading.
    testsupport::processEventsFor(200);
    EXPECT_EQ(storedEvents("CheckNetwork"), 1u) << "the change while the flag was off recorded nothing";

    const auto rows = AnalyticsViewModel::sharedBaseViewModel().eventDao().getInfoArray();
    const auto& desc = rows.front().desc()->at("properties");
    EXPECT_EQ(desc.at("line"), "198.51.100.7");
    EXPECT_EQ(desc.at("port"), 443);
    EXPECT_EQ(desc.at("line_name"), "L");
    EXPECT_EQ(desc.at("smart_mode"), false);
    // Only the type is checked, because the result of the ping depends on the machine's network.
    EXPECT_TRUE(desc.at("ping_result").is_boolean());
}

TEST_F(CCConnectViewTest, WithoutAStoredLineTheSpeedTestStillRunsAndNothingIsRecorded) {
    service.setReply("speedtest.jpg", testsupport::ServiceReply::rawBody(std::string(4096, 'x')));
    view->successState();
    ASSERT_TRUE(service.waitForRequests("speedtest.jpg", 1));
    // An event that must not come cannot be waited for, so the view gets 300 ms after the request
    // before the counts are read.
    testsupport::processEventsFor(300);
    EXPECT_EQ(storedEvents("CheckNetwork"), 0u);
    EXPECT_EQ(storedEvents("OrLUXSpeedTest"), 0u);
}

TEST_F(CCConnectViewTest, SuccessfulSpeedTestIsRecordedForTheStoredLine) {
    Preference::sharedPreference().setCurrentServerLine(line("L", "198.51.100.7", 443));
    service.setReply("speedtest.jpg", testsupport::ServiceReply::rawBody(std::string(4096, 'x')));
    view->successState();
    ASSERT_TRUE(testsupport::waitUntil([] { return storedEvents("OrLUXSpeedTest") == 1; }));
    // The store can hold events of other kinds as well, so the row is picked by name. Its size is
    // the 4096 bytes of the reply, carried as text.
    for (const EventInfo& row : AnalyticsViewModel::sharedBaseViewModel().eventDao().getInfoArray()) {
        if (row.name() == "OrLUXSpeedTest") {
            EXPECT_EQ(row.desc()->at("properties").at("size"), "4096");
            EXPECT_EQ(row.desc()->at("properties").at("line"), "198.51.100.7");
        }
    }
}

TEST(CCConnectViewSpeed, SpeedTextSteps) {
    // The unit is chosen before rounding. 1048576 bytes in 2 s are 524288 per second, shown as
    // 512KB/S, and exactly 1048576 per second is already 1.0MB/S. One byte less stays in KB and
    // rounds up to 1024KB/S.
    struct Case {
        std::int64_t bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {1048576, 2.0, "512KB/S"}, {10485760, 4.0, "2.5MB/S"}, {1048576, 1.0, "1.0MB/S"}, {1048575, 1.0, "1024KB/S"}};
    for (const Case& c : cases)
        EXPECT_EQ(CCConnectView::speedText(c.bytes, c.seconds), c.text) << c.bytes << " in " << c.seconds;
}

TEST(CCConnectViewSpeed, SpeedTestEventCarriesThirteenProperties) {
    ServerLineInfo info = line("上海", "198.51.100.9", 8388);
    const auto start = std::chrono::system_clock::now();
    const auto finish = start + std::chrono::milliseconds(2500);
    auto event = CCConnectView::speedTestEvent(info, true, std::vector<std::string>{"http://a.example/x", "b"}, 1048576,
                                               start, finish, 2.5);
    EXPECT_EQ(event.size(), 13u);
    EXPECT_EQ(event.at("smart_mode"), true);
    EXPECT_EQ(event.at("line"), "198.51.100.9");
    EXPECT_EQ(event.at("port"), 8388);
    EXPECT_EQ(event.at("line_name"), "上海");
    EXPECT_EQ(event.at("size"), "1048576");
    EXPECT_EQ(event.at("speed_time"), "2.5");
    EXPECT_EQ(event.at("download_url"), "http://a.example/x");
    // 1048576 bytes in 2.5 s are about 409.6 KB per second, which rounds to 410.
    EXPECT_EQ(event.at("speed_test"), "410KB/S");
    EXPECT_EQ(event.at("vpn"), true);
    EXPECT_EQ(event.at("longitude"), "0");
    EXPECT_EQ(event.at("latitude"), "0");
    // Only the length is compared, because the text itself changes with the clock.
    EXPECT_EQ(event.at("start_time").get<std::string>().size(), 19u);
    EXPECT_EQ(event.at("finish_time").get<std::string>().size(), 19u);

    // No addresses and a line without host or name: the event still goes out.
    auto bare =
        CCConnectView::speedTestEvent(ServerLineInfo(), false, std::nullopt, 10, std::nullopt, std::nullopt, 0.1);
    EXPECT_EQ(bare.at("download_url"), "");
    EXPECT_EQ(bare.at("speed_time"), "0.1");
    // A missing address list still gives an empty download_url, but a missing host leaves the line
    // key out altogether, so readers must test for it.
    EXPECT_FALSE(bare.contains("line"));
}

} // namespace

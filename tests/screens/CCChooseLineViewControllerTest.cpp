// The line chooser: its tabs, rows and delay texts (pings and the ping cache), the hand-over of a
// clicked line, the dismissal on a status-menu choice, the empty list and the language rebuild.
#include "screens/CCChooseLineViewController.h"

#include "common/CCCustomLabel.h"
#include "common/CCCustomSegmentControl.h"
#include "common/CCViewTag.h"
#include "screens/CCLineViewCell.h"
#include "screens/ChooseServerLineInfoDelegate.h"
#include "tests/common/MouseClicks.h"
#include "tests/screens/ScreensSandbox.h"

#include <QCoreApplication>
#include <QScrollArea>

#include <memory>

using namespace screentest;
using Json = Preference::Json;

namespace {

// Keeps each line handed over together with the page that sent it, at the same index in both
// vectors, so tests can check the count, the line and the sender.
struct RecordingDelegate : ChooseServerLineInfoDelegate {
    void chooseServerLineInfo(const ServerLineInfo& line, QWidget* chooseVC) override {
        lines.push_back(line);
        pages.push_back(chooseVC);
    }
    std::vector<ServerLineInfo> lines;
    std::vector<QWidget*> pages;
};

// Opens the chooser against the sandbox's stored lines and simulated echoes, with network state
// taken from `reachable`. Tests store lines and set flags first, then call `open()`, since the
// page reads them as it is built or shown.
class ChooseLineTest : public ScreensSandbox {
protected:
    void SetUp() override {
        ScreensSandbox::SetUp();
        // The provider is static and captures this fixture, so it outlives a page and has to be
        // cleared in TearDown before the fixture is destroyed.
        CCChooseLineViewController::setNetworkStateProvider([this] { return reachable; });
    }
    void TearDown() override {
        // The page goes first, while the provider and the sandbox it works with are still in
        // place.
        page.reset();
        CCChooseLineViewController::setNetworkStateProvider({});
        ScreensSandbox::TearDown();
    }

    // Calling this again reopens the chooser. The new page is constructed before the assignment
    // destroys the old one, so both exist for a moment. References or row pointers taken from the
    // earlier page are invalid afterwards.
    CCChooseLineViewController& open() {
        page = std::make_unique<CCChooseLineViewController>();
        page->setDelegate(&delegate);
        page->show();
        return *page;
    }

    // The delay texts of the shown rows, in row order ("" where the spinner shows).
    std::vector<std::string> shownDelays() const {
        std::vector<std::string> delays;
        // `isVisibleTo(cell)` asks about the label relative to its row, so the answer does not
        // depend on whether the page itself is on screen.
        for (CCLineViewCell* cell : page->rows())
            delays.push_back(cell->delaylabel()->isVisibleTo(cell) ? cell->delaylabel()->text() : "");
        return delays;
    }

    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (CCLineViewCell* cell : page->rows())
            names.push_back(cell->countryLabel()->text());
        return names;
    }

    // Clicks the middle of one half of the two-tab control. With a width of 194, index 0 gives x =
    // 48 and index 1 gives 48 + 97 = 145. Only 0 and 1 fall inside the control.
    void clickTab(int index) {
        CCCustomSegmentControl* tabs = page->segmentControl();
        testclicks::click(tabs, QPoint(tabs->width() / 4 + index * tabs->width() / 2, tabs->height() / 2));
    }

    // Objects released with `deleteLater` stay alive until their deferred-delete event is
    // delivered. Sending those events here makes the old views disappear at a known point.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    bool reachable = true;
    RecordingDelegate delegate;
    std::unique_ptr<CCChooseLineViewController> page;
};

} // namespace

TEST_F(ChooseLineTest, TabsSplitTheLinesAndTheChoiceSurvivesReopening) {
    // The fourth argument chooses the tab: 0 puts a line in the China tab and 1 in the abroad tab,
    // while Odd with 2 appears in neither. The fifth marks a paid line, as for Beijing.
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001), lineJson("Tokyo", "127.0.0.3", 8002, 1),
                lineJson("Beijing", "127.0.0.4", 8003, 0, 1), lineJson("Odd", "127.0.0.5", 8004, 2)});
    open();
    EXPECT_FALSE(page->isSelectAbord());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Shanghai", "Beijing"}));
    EXPECT_EQ(page->titleLabel()->text(), text("VisitChinaLineTips"));
    EXPECT_FALSE(page->rows()[0]->isPaid());
    EXPECT_TRUE(page->rows()[1]->isPaid());
    EXPECT_EQ(page->segmentControl()->geometry(), QRect(53, 55, 194, 26));
    EXPECT_EQ(page->titleLabel()->geometry().top(), 96);

    clickTab(1);
    EXPECT_TRUE(page->isSelectAbord());
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Tokyo"});
    EXPECT_EQ(page->titleLabel()->text(), text("VisitOtherLineTips"));
    // The chosen tab is kept in the shared view model and not in the page, which is how the page
    // opened next can start on it.
    EXPECT_EQ(StatusViewModel::sharedBaseViewModel().lineSelectIndex(), 1);

    open();
    EXPECT_TRUE(page->isSelectAbord());
    EXPECT_EQ(page->segmentControl()->selectIndex(), 1);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Tokyo"});
}

TEST_F(ChooseLineTest, PingsGiveMillisecondsOrTheTimeOutTextAndFillTheCache) {
    // The sixth argument is added to the measured time. After 45.6 ms Fast shows 46 + 20 = 66ms,
    // while Offline, which has no such addition, shows 46ms.
    storeLines({lineJson("Fast", "127.0.0.2", 8001, 0, 0, 20), lineJson("Lost", "127.0.0.3", 8002),
                lineJson("Offline", "127.0.0.4", 8003)});
    open();
    // Nothing measured yet: every row waits with its spinner.
    EXPECT_EQ(shownDelays(), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(page->rows()[0]->indicator()->isAnimating());
    // The cache may be absent altogether, so the optional is tested before looking for the key.
    const std::optional<Json> started = Preference::sharedPreference().getPingDic();
    EXPECT_FALSE(started && started->contains("Fast")) << "the cache is stored only after the last echo";

    // The simulated time moves on for all three pending echoes, which is why the later failure of
    // Offline also reports 46ms.
    pinger.advance(0.0456);
    ASSERT_NE(pinger.echo("127.0.0.2"), nullptr);
    pinger.echo("127.0.0.2")->reply();
    EXPECT_EQ(shownDelays(), (std::vector<std::string>{"66ms", "", ""}));
    EXPECT_FALSE(page->rows()[0]->indicator()->isVisibleTo(page->rows()[0]));

    // Another echo error while the network is reachable still shows the time it took.
    pinger.echo("127.0.0.4")->fail({platform::kCFNetworkErrorDomain, platform::kHostErrorHostNotFound, "no host"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownDelays()[2] != ""; }));
    EXPECT_EQ(shownDelays()[2], "46ms");

    // Fast and Offline have already ended, so Lost is the one echo left to time out. Its end also
    // completes the batch, which lets the cache be stored.
    pinger.fireTimeouts(); // the third echo times out
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownDelays()[1] != ""; }));
    EXPECT_EQ(shownDelays(), (std::vector<std::string>{"66ms", "Time out", "46ms"}));

    const std::optional<Json> cache = Preference::sharedPreference().getPingDic();
    ASSERT_TRUE(cache);
    // Each entry is keyed by the line's English name and holds address, port and shown text, in
    // that order. The text is stored as displayed, so the 20 added for Fast is included.
    EXPECT_EQ(*cache, (Json{{"Fast", {"127.0.0.2", 8001, "66ms"}},
                            {"Lost", {"127.0.0.3", 8002, "Time out"}},
                            {"Offline", {"127.0.0.4", 8003, "46ms"}}}));
}

TEST_F(ChooseLineTest, AnUnreachableNetworkShowsTheTimeOutText) {
    storeLines({lineJson("Fast", "127.0.0.2", 8001)});
    // Set before the reply arrives, because an answered echo still gives the time-out text when
    // the network counts as unreachable. The 10 ms measured are not shown.
    reachable = false;
    open();
    pinger.advance(0.01);
    pinger.echo("127.0.0.2")->reply();
    EXPECT_EQ(shownDelays(), std::vector<std::string>{"Time out"});
}

TEST_F(ChooseLineTest, ResultsReachTheCacheAfterThePageHasGone) {
    storeLines({lineJson("Fast", "127.0.0.2", 8001)});
    open();
    // The echo is still pending when the page is destroyed. Its reply must be handled without
    // touching the page or its rows, and the batch must still reach the cache.
    page.reset();
    pinger.advance(0.03);
    pinger.echo("127.0.0.2")->reply();
    EXPECT_EQ(Preference::sharedPreference().getPingDic(), (Json{{"Fast", {"127.0.0.2", 8001, "30ms"}}}));
}

TEST_F(ChooseLineTest, WhileTheProxyIsOnTheCacheGivesTheTextsAndNothingIsPinged) {
    storeLines({lineJson("Cached", "127.0.0.2", 8001), lineJson("Moved", "127.0.0.3", 8002),
                lineJson("Missing", "127.0.0.4", 8003), lineJson("Short", "127.0.0.5", 8004),
                lineJson("Chinese", "127.0.0.6", 8005), lineJson("Blank", "127.0.0.7", 8006),
                lineJson("TextPort", "127.0.0.8", 8007)});
    // Each entry tries one way of matching. Cached agrees fully, Moved has another address, Short
    // lacks the text, Chinese has another language's time-out text, and Blank has only spaces.
    // TextPort holds its port as a string, which still matches 8007. Missing has no entry and,
    // like Short, ends up as a time-out.
    Preference::sharedPreference().setPingDic(Json{{"Cached", {"127.0.0.2", 8001, "12ms"}},
                                                   {"Moved", {"127.0.0.9", 8002, "15ms"}},
                                                   {"Short", {"127.0.0.5", 8004}},
                                                   {"Chinese", {"127.0.0.6", 8005, "超时"}},
                                                   {"Blank", {"127.0.0.7", 8006, "  "}},
                                                   {"TextPort", {"127.0.0.8", "8007", "9ms"}}});
    setProxyFlag(true);
    open();
    EXPECT_TRUE(pinger.echoes.empty());
    // A moved line and a blank text keep the line's own (empty) text: the spinner goes on.
    EXPECT_EQ(shownDelays(), (std::vector<std::string>{"12ms", "", "Time out", "Time out", "Time out", "", "9ms"}));
    // The time-out text of another language is shown, and kept, in the current one.
    EXPECT_EQ(page->chinaServerLineArray()[4]->delayStr(), "Time out");
}

TEST_F(ChooseLineTest, LinesWithOneEnglishNameShareTheirCacheEntry) {
    storeLines({lineJson("Twin", "127.0.0.2", 8001), lineJson("Twin", "127.0.0.3", 8002)});
    // The name finds the entry, but address and port decide whether it applies. It fits the second
    // Twin only, so the first keeps its empty text and its spinner.
    Preference::sharedPreference().setPingDic(Json{{"Twin", {"127.0.0.3", 8002, "20ms"}}});
    setProxyFlag(true);
    open();
    EXPECT_EQ(shownDelays(), (std::vector<std::string>{"", "20ms"}));
}

TEST_F(ChooseLineTest, NoCacheAtAllGivesTheTimeOutText) {
    storeLines({lineJson("Cached", "127.0.0.2", 8001)});
    // No cache is stored before this. That differs from an entry with another address: here the
    // row gets the time-out text instead of waiting with a spinner.
    setProxyFlag(true);
    open();
    EXPECT_EQ(shownDelays(), std::vector<std::string>{"Time out"});
}

TEST_F(ChooseLineTest, AClickHandsTheLineToTheDelegateAndChangesNothingElse) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001), lineJson("Beijing", "127.0.0.3", 8002)});
    // The current line is stored before opening, so the page can mark its row as selected. The
    // click on the other row must leave both this preference and the mark as they are.
    Preference::sharedPreference().setCurrentServerLine(storedLine("Shanghai"));
    open();
    EXPECT_TRUE(page->rows()[0]->isSelected());
    EXPECT_FALSE(page->rows()[1]->isSelected());

    CCLineViewCell* row = page->rows()[1];
    testclicks::click(row, QPoint(100, 20));
    ASSERT_EQ(delegate.lines.size(), 1u);
    EXPECT_EQ(delegate.lines[0].enName(), "Beijing");
    EXPECT_EQ(delegate.pages[0], page.get());
    EXPECT_FALSE(page->shouldSelectRow(1)) << "no row is ever highlighted";
    EXPECT_EQ(Preference::sharedPreference().getCurrentServerLine()->enName(), "Shanghai");
    EXPECT_TRUE(page->rows()[0]->isSelected());
}

TEST_F(ChooseLineTest, ADestroyedDelegateIsNotCalled) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    // The delegate interface is not a QObject by itself. Deriving from QObject as well lets the
    // page notice that this delegate has been destroyed, after which `delegate()` returns null.
    struct ObjectDelegate : QObject, RecordingDelegate {};
    auto owner = std::make_unique<ObjectDelegate>();
    open();
    page->setDelegate(owner.get());
    owner.reset();
    EXPECT_EQ(page->delegate(), nullptr);
    EXPECT_FALSE(page->shouldSelectRow(0));
}

TEST_F(ChooseLineTest, BackAndAStatusMenuChoiceAskForDismissal) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    open();
    int asked = 0;
    QObject::connect(page.get(), &CCChooseLineViewController::dismissRequested, [&] { ++asked; });
    // The notification carries the line itself as its object, not a pointer or an optional. The
    // page reacts by asking for dismissal and does not hand the line to its delegate.
    platform::NotificationCenter::defaultCenter().postNotification("ChooseLineAction", *storedLine("Shanghai"));
    EXPECT_EQ(asked, 1);
    testclicks::click(page->navView(), QPoint(20, 10));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(delegate.lines.empty());
}

TEST_F(ChooseLineTest, AnEmptyAbroadTabShowsTheCoverAndTheChinaTabRemovesIt) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    open();
    EXPECT_EQ(page->noHaveAboardView(), nullptr);
    clickTab(1);
    QWidget* cover = page->noHaveAboardView();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), QRect(0, 87, 300, 410));
    auto* label =
        static_cast<CCCustomLabel*>(CCViewTag::viewWithTag(cover, CCChooseLineViewController::kCoverLabelTag));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), text("YourCanNotAccessOtherCountries"));

    // Going back removes the cover instead of hiding it, so the accessor returns null until the
    // abroad tab is chosen again.
    clickTab(0);
    EXPECT_EQ(page->noHaveAboardView(), nullptr);
    clickTab(1);
    EXPECT_NE(page->noHaveAboardView(), nullptr);
}

TEST_F(ChooseLineTest, WithoutLinesRetryFetchesAgainAndShowsTheLinesItGot) {
    open();
    EXPECT_TRUE(pinger.echoes.empty()) << "no batch for an empty list";
    ASSERT_NE(page->netErrorView(), nullptr);
    EXPECT_EQ(page->lineTableView(), nullptr);
    // With no lines the tip may be either absent or hidden, and both are accepted. Clicking a tab
    // is what makes it required.
    EXPECT_FALSE(page->titleLabel() && page->titleLabel()->isVisible());
    clickTab(1);
    ASSERT_NE(page->titleLabel(), nullptr);
    EXPECT_EQ(page->titleLabel()->text(), text("VisitOtherLineTips"));
    clickTab(0);

    // The fetch fails: the page is built again with the network-error view.
    Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::nullopt);
    service.setReply("v4/orlux/getLines.do", testsupport::ServiceReply::envelope(0, "down"));
    auto* retry = page->netErrorView()->findChild<QWidget*>("retry");
    ASSERT_NE(retry, nullptr);
    testclicks::click(retry, QPoint(10, 10));
    // The slider view is there while the request is running and goes when the reply has been
    // handled, so its disappearance serves as the signal that the page was built again.
    EXPECT_NE(page->sliderView(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->sliderView() == nullptr; }));
    ASSERT_NE(page->netErrorView(), nullptr);

    // The list arrives: lines show and are pinged.
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    // The button is looked up again because the failed fetch rebuilt the page, and the earlier
    // `retry` pointer may refer to a deleted widget. The lines are already stored, so the result
    // is checked without waiting.
    page->refreshLine(page->netErrorView()->findChild<QWidget*>("retry"));
    EXPECT_EQ(page->sliderView(), nullptr);
    EXPECT_EQ(page->netErrorView(), nullptr);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Shanghai"});
    EXPECT_NE(pinger.echo("127.0.0.2"), nullptr);
}

TEST_F(ChooseLineTest, ALanguageChangeRebuildsThePageInTheNewLanguage) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001), lineJson("Tokyo", "127.0.0.3", 8002, 1)});
    // The cached text is in English on purpose. With the proxy on, the row takes its text from
    // here, and after the rebuild it has to appear as the Chinese time-out text.
    Preference::sharedPreference().setPingDic(Json{{"Shanghai", {"127.0.0.2", 8001, "Time out"}}});
    setProxyFlag(true);
    open();
    clickTab(0);
    CCCustomLabel* tip = page->titleLabel();

    chooseLanguage("zh-Hans-CN");
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    // Replaced views are deleted later, so without this the search for segment controls at the end
    // could still find the old one beside the new one.
    flushDeletes();
    EXPECT_EQ(page->segmentControl()->titleArray(), (std::vector<std::string>{"回国线路", "更多线路"}));
    EXPECT_EQ(page->titleLabel(), tip) << "the tip line keeps its object";
    EXPECT_EQ(tip->text(), "用于访问国内网站和应用的线路");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Shanghai-cn"});
    EXPECT_EQ(shownDelays(), std::vector<std::string>{"超时"});
    EXPECT_EQ(page->findChildren<CCCustomSegmentControl*>().size(), 1u);
}

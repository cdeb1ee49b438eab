// The smart-mode page: the explanation and look for the stored state and line, the switch rules
// (abroad-line notice, delegate, menu notification, settings applied again) and the rule panel it
// opens as a popover each time it is shown.
#include "screens/CCSmartModelViewController.h"

#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCFont.h"
#include "common/CCWindowCloseNotifier.h"
#include "common/UIUtils.h"
#include "platform/NotificationCenter.h"
#include "screens/CCSetRuleViewController.h"
#include "screens/SmartVCDelegate.h"
#include "tests/common/MouseClicks.h"
#include "tests/screens/ScreensSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <any>
#include <memory>
#include <thread>

using namespace screentest;

namespace {

// Keeps the reported states in call order, so a test can compare the whole sequence: a switch on
// and then off leaves {true, false}.
struct RecordingSmartDelegate : SmartVCDelegate {
    void smartVCSmartModelSwitch(bool open) override { states.push_back(open); }
    std::vector<bool> states;
};

class SmartModelTest : public ScreensSandbox {
protected:
    // The host owns the page, so resetting it deletes both while the sandbox still stands. The
    // version source is shared by the whole process and has to be emptied here, or a later test
    // would see the version one test set.
    void TearDown() override {
        host.reset();
        UIUtils::setSystemVersionSource({});
        ScreensSandbox::TearDown();
    }

    // The page inside a window of its own, as the main window holds it.
    CCSmartModelViewController& open() {
        // A second call deletes the earlier window together with its page, so pointers taken from
        // page before it no longer hold.
        host = std::make_unique<QWidget>();
        host->resize(300, 497);
        page = new CCSmartModelViewController(host.get());
        page->setDelegate(&delegate);
        host->show();
        testsupport::processEventsFor(20); // the window takes its place on the screen
        return *page;
    }

    // A China line whose smart-mode rule file is on disk, stored as the current line.
    void chooseChinaLineWithRuleFile() {
        // The address serves to find where the rule file belongs on disk. The file is written
        // there by hand, so the switch finds it already present.
        const std::string url = service.baseUrl() + "rules/smart.conf";
        storeLines({lineJson("Shanghai", "127.0.0.2", 8001, 0, 0, 0, url)});
        const std::string path = SpeedDownloadViewModel::sharedBaseViewModel().ruleFilePathForUrl(url);
        // QFile creates a missing file but not a missing folder, so the folder has to exist before
        // the open below.
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        QFile file(QString::fromStdString(path));
        // A failing ASSERT returns from this helper and not from the test that called it, and it
        // compiles here because the helper returns void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Rule]\n#ip\nFINAL,DIRECT\n");
        // Reads the line back from the stored list, so storeLines has to run first; otherwise this
        // would set no line at all.
        Preference::sharedPreference().setCurrentServerLine(storedLine("Shanghai"));
    }

    // Asks the page for its button at each click, because a rebuild replaces the views and a kept
    // pointer would go stale.
    void clickSwitch() { testclicks::click(page->switchSmartBtn(), QPoint(10, 10)); }
    // Objects given to deleteLater stay alive until the event loop gets to them. Sending the
    // deferred deletes by hand removes replaced views and panels at once, so checks see what the
    // page has now.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before host, so it outlives the page that holds its address.
    RecordingSmartDelegate delegate;
    std::unique_ptr<QWidget> host;
    CCSmartModelViewController* page = nullptr;
};

} // namespace

TEST_F(SmartModelTest, AnAbroadLineIsRefusedWithTheNoticeAndNothingChanges) {
    // The last argument, abroad = 1, is what makes this line one the smart mode refuses; the China
    // line of the helper passes 0.
    storeLines({lineJson("Tokyo", "127.0.0.3", 8002, 1)});
    Preference::sharedPreference().setCurrentServerLine(storedLine("Tokyo"));
    // The log starts before the page is built, so the zero expected below covers building the page
    // as well as the refused click.
    NotificationLog log({"MenuNotification", "SwitchSmartModel"});
    open();
    EXPECT_EQ(page->tipLabel()->text(), text("CurrentLineNotUseSmart"));
    clickSwitch();
    ASSERT_NE(page->box(), nullptr);
    EXPECT_EQ(page->box()->title(), text("SmartModeOnlyBeUsedToVisitChinese"));
    EXPECT_EQ(page->box()->oneBtnName(), text("Yes"));
    EXPECT_FALSE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    EXPECT_TRUE(delegate.states.empty());
    EXPECT_EQ(log.posted().size(), 0u);
    EXPECT_STREQ(page->mapImageName(), "SmartMode_pic_map_off");

    // Runs the callback stored for the button directly, with index 0, in place of a mouse click on
    // the box.
    page->box()->btnClick()(0);
    EXPECT_EQ(page->box(), nullptr) << "its button closes and forgets the box";
}

TEST_F(SmartModelTest, WithoutALineTheSwitchFlipsInformsAndAppliesNothing) {
    NotificationLog log({"MenuNotification", "SwitchSmartModel"});
    open();
    EXPECT_EQ(page->tipLabel()->text(),
              text("Turnonthesmartmodetoaccelerate") + "\n" + text("OffallcontentswillbethroughChina"));
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnon"));

    // With no current line there is nothing to refuse and nothing to apply, yet the state, the
    // delegate and the menu still have to hear of the switch.
    clickSwitch();
    flushDeletes();
    EXPECT_TRUE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    EXPECT_TRUE(Preference::sharedPreference().getIsOpenSmartMode());
    EXPECT_EQ(delegate.states, std::vector<bool>{true});
    ASSERT_EQ(log.count("MenuNotification"), 1u);
    // The count asserted above makes sure that there is a first entry. any_cast throws if the
    // object holds something other than a std::string.
    EXPECT_EQ(std::any_cast<std::string>(log.posted()[0].object), "OSmartModel");
    // The page rebuilt on its own notification, with the on look.
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnoff"));
    EXPECT_STREQ(page->mapImageName(), "SmartMode_pic_map_on");
    // Applied settings are reported with a delay, as the next test shows by waiting for them. A
    // zero checked right after the click would prove nothing, so the loop runs for a while first.
    testsupport::processEventsFor(100);
    EXPECT_EQ(log.count("SwitchSmartModel"), 0u) << "no line, so no settings were applied";
}

TEST_F(SmartModelTest, AChinaLineFlipsAndAppliesTheSettingsAgain) {
    chooseChinaLineWithRuleFile();
    NotificationLog log({"MenuNotification", "SwitchSmartModel"});
    open();
    clickSwitch();
    EXPECT_EQ(delegate.states, std::vector<bool>{true});
    // The delegate has been told by the time the click returns, while the applied settings are
    // announced later and need a wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("SwitchSmartModel") == 1; }));
    flushDeletes();
    EXPECT_TRUE(StatusViewModel::sharedBaseViewModel().isOpenSmart()) << "the rule file is there: smart mode stays";
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnoff"));

    clickSwitch();
    EXPECT_EQ(delegate.states, (std::vector<bool>{true, false}));
    EXPECT_FALSE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    // The log is not cleared between the clicks, so the counts add up: 1 after switching on, 2
    // after switching off.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.count("SwitchSmartModel") == 2; }));
    flushDeletes();
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnon"));
}

TEST_F(SmartModelTest, OtherSwitchesOfTheStateRebuildThePage) {
    open();
    // Changing the view model does not go through the page; the notification that follows is what
    // makes the page read the state again.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    platform::NotificationCenter::defaultCenter().postNotification("SwitchSmartModel");
    flushDeletes();
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnoff"));
    // Counts labels that sit directly on the page. Views left over from before the rebuild would
    // push the number above 2.
    EXPECT_EQ(page->findChildren<CCCustomLabel*>(Qt::FindDirectChildrenOnly).size(), 2u) << "old views are gone";

    // A post from another thread rebuilds the page on the main thread.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
    std::thread([] { platform::NotificationCenter::defaultCenter().postNotification("MenuNotification"); }).join();
    // The other thread has ended, but the main thread has not run its event loop since, so the old
    // text must still be there. This shows that the rebuild is queued and not done on the posting
    // thread.
    EXPECT_EQ(page->switchSmartBtn()->text(), text("Turnoff"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return page->switchSmartBtn()->text() == text("Turnon"); }));
}

TEST_F(SmartModelTest, TheOldSystemVersionGivesTheButtonTheSystemFont) {
    // The version text ends in a line break, which the reading of the version has to cope with.
    UIUtils::setSystemVersionSource([] { return std::string("10.11.6\n"); });
    open();
    EXPECT_EQ(page->switchSmartBtn()->font(), CCFont::systemFontOfSize(14));
    UIUtils::setSystemVersionSource([] { return std::string("12\n"); });
    // The font is chosen while the page is built, so a new version shows after a refresh and not
    // by itself.
    page->refreshLanguage();
    EXPECT_EQ(page->switchSmartBtn()->font(), CCFont::fontWithName("PingFang-SC-Medium", 14));
}

TEST_F(SmartModelTest, EachShowingOpensANewRulePanelBesideThePage) {
    open();
    // A QPointer turns null when its object is deleted, which is how the test sees later that the
    // old panel is really gone.
    QPointer<CCSetRuleViewController> first = page->ccRuleVC();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    host->move(30, 20);
    testsupport::processEventsFor(20);
    EXPECT_EQ(first->x(), page->mapToGlobal(QPoint(page->width(), 0)).x()) << "the popover follows the window";

    page->hide();
    // The page lets go of the panel as soon as it is hidden; the object itself may live on until
    // the deferred deletes run.
    EXPECT_EQ(page->ccRuleVC(), nullptr);
    page->show();
    QPointer<CCSetRuleViewController> second = page->ccRuleVC();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    flushDeletes();
    EXPECT_FALSE(first) << "the page keeps only the latest panel";

    // The window stays where it is and the page moves 40 pixels inside it. No events are processed
    // before the check, so the panel has to follow within the move itself.
    page->move(40, 0);
    EXPECT_EQ(second->x(), page->mapToGlobal(QPoint(page->width(), 0)).x()) << "the popover follows the page";
    page->back();
    EXPECT_EQ(page->ccRuleVC(), nullptr);
}

TEST_F(SmartModelTest, TheRulePanelLeavesWithThePageWithoutAWindowCloseNotice) {
    // A window-will-close notice makes the application switch the system proxy off for a window
    // that took no click; the popover going away with its page is no such window.
    CCWindowCloseNotifier::install();
    open();
    QPointer<CCSetRuleViewController> panel = page->ccRuleVC();
    ASSERT_TRUE(panel);
    int notices = 0;
    // Registered after the page has opened, so it counts notices that come from leaving the page.
    // The callback writes to a local variable and has to be removed before the test returns.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        CCWindowCloseNotifier::kWindowWillCloseNotification, [&](const platform::Notification&) { ++notices; });
    // back() already drops the panel, so the hide() after it also covers leaving a page that has
    // no panel any more.
    page->back();
    page->hide();
    flushDeletes();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(panel);
    EXPECT_EQ(notices, 0);
}

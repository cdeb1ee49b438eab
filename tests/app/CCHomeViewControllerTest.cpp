/*
 * Drives the home screen inside a sandbox that supplies a fake service, shared state and recorders
 * for opened pages, login windows, links and terminations. A test first stores lines, user, proxy
 * flag or service reply, then calls makeHome(), because the screen reads that state as it loads.
 * After that it acts through notifications, button clicks or direct calls, and reads the outcome
 * from the connect control, the two rows, the message box and the stored line. The version check
 * tests add a prepared reply and wait for the request that loading sends.
 */
#include "app/CCHomeViewController.h"

#include "BaseViewModel/ConnectSocksViewModel.h"
#include "app/AnimatorTool.h"
#include "app/CCConnectView.h"
#include "app/CCDisplayItemView.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "tests/app/HomeScreenSandbox.h"

#include <QLabel>

#include <memory>
#include <thread>

using namespace hometest;

namespace {

// Of the last two numbers, the first is 1 only for the Tokyo line and the second is 1 only for the
// VIP line. The hosts are from a range reserved for documentation, so no real server stands behind
// them.
const nlohmann::ordered_json kChinaLine = lineJson("Shanghai", "198.51.100.1", 8001, 0, 0);
const nlohmann::ordered_json kAbroadLine = lineJson("Tokyo", "198.51.100.2", 8002, 1, 0);
const nlohmann::ordered_json kVipLine = lineJson("Beijing VIP", "198.51.100.3", 8003, 0, 1);

class CCHomeViewControllerTest : public HomeScreenSandbox {
protected:
    // The screen goes before the sandbox is taken down. Left to the fixture's destructor, it would
    // outlive the base TearDown() and could still react to shared state being cleaned up.
    void TearDown() override {
        home.reset();
        HomeScreenSandbox::TearDown();
    }

    // Assigning to home builds the new screen before it destroys the old one. Tests that load more
    // than once therefore call home.reset() first; otherwise two screens would exist for a moment,
    // both able to receive notifications.
    void makeHome() {
        home = std::make_unique<CCHomeViewController>();
        home->resize(300, 497);
        home->show();
    }

    // The control has three looks, told apart by two signs. A visible tip label means not
    // connected, and the pending step then separates connecting from idle. In the connected look
    // the tip label is hidden, so connecting() and idle() are both false.
    bool connecting() const {
        return home->connectView()->isConnectingStepPending() && !home->connectView()->tipLabel()->isHidden();
    }
    bool idle() const {
        return !home->connectView()->isConnectingStepPending() && !home->connectView()->tipLabel()->isHidden();
    }
    // Gives an empty string when there is no box, so comparing with an empty title also checks
    // that none was opened.
    std::string boxTitle() const { return home->box() ? home->box()->title() : std::string(); }
    std::string currentRowDetail() const { return home->topItemView()->detailLabel()->text(); }
    // Static, so that a lambda without captures can poll it, as the cross-thread test does.
    static bool proxyFlag() { return ConnectSocksViewModel::sharedBaseViewModel().isRunning(); }
    static std::optional<ServerLineInfo> stored() { return Preference::sharedPreference().getCurrentServerLine(); }

    std::unique_ptr<CCHomeViewController> home;
};

TEST_F(CCHomeViewControllerTest, LaysOutTheControlAndTheRowsOnTheBackground) {
    makeHome();
    EXPECT_EQ(home->backgroundView()->geometry(), QRect(0, 0, 300, 497));
    // Centred across the width: (300 - 142) / 2 = 79.
    EXPECT_EQ(home->connectView()->geometry(), QRect(79, 107, 142, 142));
    // The rows stack downwards from the control: 107 + 142 + 52 = 301 for the upper one, then 301
    // + 44 + 30 = 375 for the lower one.
    EXPECT_EQ(home->topItemView()->geometry(), QRect(0, 107 + 142 + 52, 300, 44));
    EXPECT_EQ(home->bottomItemView()->geometry(), QRect(0, 301 + 44 + 30, 300, 44));
    // Qt keeps sibling widgets in stacking order in children(), with the lowest first, so index 0
    // is painted beneath the others.
    EXPECT_EQ(home->children().indexOf(home->backgroundView()), 0) << "the background lies behind the rest";
    EXPECT_TRUE(idle());
}

TEST_F(CCHomeViewControllerTest, RowTextsFollowTheSelectedLineTheListAndSmartMode) {
    storeLines({kChinaLine, kAbroadLine});
    Preference::sharedPreference().setCurrentServerLine(line("Tokyo", "198.51.100.2", 8002, 1));
    makeHome();
    EXPECT_EQ(currentRowDetail(), "Tokyo");
    EXPECT_EQ(home->bottomItemView()->subTitlelabel()->text(), text("Off"));
    EXPECT_EQ(home->bottomItemView()->detailLabel()->text(), text("CurrentLineNotUseSmart"));

    // The flag is changed before the post, so that whoever handles the notification already finds
    // the new value.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    platform::NotificationCenter::defaultCenter().postNotification("SwitchSmartModel");
    EXPECT_EQ(home->bottomItemView()->subTitlelabel()->text(), text("On"));
    EXPECT_EQ(home->bottomItemView()->detailLabel()->text(), text("OnlyforChina"));
    // The old screen is dropped before the stored state changes, so the next makeHome() shows what
    // a fresh load makes of it.
    home.reset();

    // A selected line no longer in the list: the row asks for a line, the control still connects with it.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
    storeLines({kAbroadLine});
    Preference::sharedPreference().setCurrentServerLine(line("Gone", "198.51.100.9", 8009, 0));
    makeHome();
    EXPECT_EQ(currentRowDetail(), text("Pleaseselectthelinefirst"));
    // Smart mode is off here as it was at the start of the test, yet the text differs: the Tokyo
    // line gave CurrentLineNotUseSmart, this one gives AllsitesbacktoChina.
    EXPECT_EQ(home->bottomItemView()->detailLabel()->text(), text("AllsitesbacktoChina"));
    home->connectSocks();
    EXPECT_TRUE(connecting());
    EXPECT_EQ(home->box(), nullptr);
}

TEST_F(CCHomeViewControllerTest, ConnectWithoutALineAsksForOne) {
    makeHome();
    // A post from the main thread is handled before postNotification() returns, so the box can be
    // checked on the next line without waiting.
    platform::NotificationCenter::defaultCenter().postNotification("ConnectSocksAction");
    EXPECT_EQ(boxTitle(), text("firstChoose"));
    EXPECT_EQ(home->box()->oneBtnName(), text("Ok"));
    // Type 0 goes with a single button; the question with "Yes" and "No" further down has type 1.
    EXPECT_EQ(home->box()->BtnType(), 0);
    EXPECT_TRUE(idle());
    home->box()->btnClick(home->box()->sureBtn());
    // The box object stays reachable after its button is clicked, so closing shows in the window's
    // visibility and not in a null box().
    EXPECT_FALSE(home->box()->window()->isVisible());
}

// Each refusal has its own sign. Signed out opens the login window and no message box; signed in
// without VIP opens the message box and no login window. In both cases the line is neither stored
// nor selected, and only the VIP case goes on to connect.
TEST_F(CCHomeViewControllerTest, VipLinesPassTheSignInAndVipGate) {
    struct Case {
        const char* name;
        bool signedIn, vip;
        bool connects;
        const char* message; // the message box, or none
    } cases[] = {{"signed out", false, false, false, nullptr},
                 {"signed in, no VIP", true, false, false, "YouarenotVIP"},
                 {"VIP", true, true, true, nullptr}};
    storeLines({kVipLine});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // User, recorded login titles and stored line outlast a single pass, so they are reset
        // here. Otherwise the "Login" title recorded for the signed-out case would still be in the
        // list when the next case expects it empty.
        UserViewModel::sharedBaseViewModel().setUser(std::nullopt);
        if (c.signedIn)
            signIn(c.vip);
        loginTitles.clear();
        Preference::sharedPreference().setCurrentServerLine(std::nullopt);
        makeHome();

        // A VIP line from the status menu while disconnected.
        platform::NotificationCenter::defaultCenter().postNotification("ChooseLineAction",
                                                                       line("Beijing VIP", "198.51.100.3", 8003, 0, 1));
        EXPECT_EQ(connecting(), c.connects);
        EXPECT_EQ(stored().has_value(), c.connects);
        EXPECT_EQ(home->selectServerInfo().has_value(), c.connects);
        EXPECT_EQ(loginTitles, c.signedIn ? std::vector<std::string>{} : std::vector<std::string>{text("Login")});
        EXPECT_EQ(boxTitle(), c.message ? text(c.message) : std::string());
        EXPECT_EQ(home->loginBox() != nullptr, !c.signedIn);
        // Without this the next post could reach the screen of the previous case.
        home.reset();
    }
}

TEST_F(CCHomeViewControllerTest, ChosenLineIsAppliedAndConnectsAndTheChooserCloses) {
    storeLines({kChinaLine, kAbroadLine});
    makeHome();
    home->topItemView()->clickEvent();
    ASSERT_EQ(pages.size(), 1u);
    // QPointer turns null when the widget is deleted, which lets the test wait for the end of the
    // closing animation without touching a dead object.
    QPointer<QWidget> chooser = pages.front();
    EXPECT_EQ(AnimatorTool::presentingViewController(chooser), home.get());

    // Handing over the chooser makes the home screen close it; the tests that pass nullptr have no
    // page to close.
    home->chooseServerLineInfo(line("Shanghai", "198.51.100.1", 8001), chooser);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->host(), "198.51.100.1");
    EXPECT_EQ(home->selectServerInfo()->host(), "198.51.100.1");
    EXPECT_EQ(currentRowDetail(), "Shanghai");
    // Being in the connecting look says nothing about the proxy: the flag is still false, as
    // checked below.
    EXPECT_TRUE(connecting());
    EXPECT_TRUE(testsupport::waitUntil([&] { return chooser.isNull(); }, 2000)) << "the chooser slides out and goes";

    // Without authority the view model refuses the system proxy and shows its notice, whose
    // button asks the home screen to go idle.
    EXPECT_FALSE(proxyFlag());
    platform::NotificationCenter::defaultCenter().postNotification("CloseSocksAction");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(home->selectServerInfo().has_value()) << "a stored line stays selected";
}

// The three posts carry an object of another type, no object, and an optional of the right type
// without a line. Reading the line out of any of them unchecked would fail, so the handler has to
// leave both storage and control as they were.
TEST_F(CCHomeViewControllerTest, OtherObjectsOfChooseLineActionAreIgnored) {
    makeHome();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.postNotification("ChooseLineAction", std::string("Shanghai"));
    center.postNotification("ChooseLineAction");
    center.postNotification("ChooseLineAction", std::optional<ServerLineInfo>());
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(idle());
}

TEST_F(CCHomeViewControllerTest, WhileConnectedALineChangeIsAskedFirst) {
    storeLines({kChinaLine, kAbroadLine});
    Preference::sharedPreference().setCurrentServerLine(line("Shanghai", "198.51.100.1", 8001));
    // Flag and stored line must both be set before the load. With the flag on but no line stored,
    // the refresh on loading would disconnect and there would be no connected state to test.
    setProxyFlag(true);
    makeHome();
    EXPECT_TRUE(home->connectView()->tipLabel()->isHidden()) << "connected look at load";

    // The line in use: nothing at all.
    home->chooseServerLineInfo(line("Shanghai", "198.51.100.1", 8001), nullptr);
    EXPECT_EQ(home->box(), nullptr);

    // Another line, answered "No": everything stays.
    home->chooseServerLineInfo(line("Tokyo", "198.51.100.2", 8002, 1), nullptr);
    // An assertion that ends the test, since the lines below dereference box(); boxTitle() itself
    // copes with a missing one.
    ASSERT_EQ(boxTitle(), text("Thecurrentlinewillbedisconnected"));
    EXPECT_EQ(home->box()->BtnType(), 1);
    EXPECT_EQ(home->box()->oneBtnName(), text("Yes"));
    EXPECT_EQ(home->box()->secondBtnName(), text("No"));
    home->box()->btnClick(home->box()->cancelBtn());
    EXPECT_FALSE(home->box()->window()->isVisible());
    EXPECT_EQ(stored()->host(), "198.51.100.1");
    EXPECT_TRUE(proxyFlag());

    // Answered "Yes": applied, idle and then connecting.
    home->chooseServerLineInfo(line("Tokyo", "198.51.100.2", 8002, 1), nullptr);
    home->box()->btnClick(home->box()->sureBtn());
    EXPECT_EQ(stored()->host(), "198.51.100.2");
    EXPECT_EQ(currentRowDetail(), "Tokyo");
    EXPECT_TRUE(connecting());
}

TEST_F(CCHomeViewControllerTest, ConnectedControlClickDisconnects) {
    Preference::sharedPreference().setCurrentServerLine(line("Shanghai", "198.51.100.1", 8001));
    setProxyFlag(true);
    makeHome();
    // The same control that starts a connection ends it when the proxy flag is on, and the flag is
    // already off when the call returns.
    home->connectView()->clickConnect();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(proxyFlag());
}

TEST_F(CCHomeViewControllerTest, PostsFromAnotherThreadAreHandledOnTheMainThread) {
    Preference::sharedPreference().setCurrentServerLine(line("Shanghai", "198.51.100.1", 8001));
    setProxyFlag(true);
    makeHome();
    // join() returns only after the post has been made. The main thread has not processed events
    // since then, so the flag must still be on; waitUntil() then lets the queued work run.
    std::thread([] { platform::NotificationCenter::defaultCenter().postNotification("CloseSocksAction"); }).join();
    EXPECT_TRUE(proxyFlag()) << "nothing ran on the posting thread";
    EXPECT_TRUE(testsupport::waitUntil([] { return !proxyFlag(); }, 2000));
    EXPECT_TRUE(idle());

    // A post that arrives after the screen is gone finds nobody.
    std::thread([] { platform::NotificationCenter::defaultCenter().postNotification("ConnectSocksAction"); }).join();
    // The order matters: the post is already queued when the screen is destroyed, and only then
    // are events processed, so delivery meets a receiver that no longer exists.
    home.reset();
    testsupport::processEventsFor(50);
}

TEST_F(CCHomeViewControllerTest, RefreshWithTheFlagOnAndNoStoredLineDisconnects) {
    setProxyFlag(true);
    makeHome(); // the load runs the refresh once
    EXPECT_FALSE(proxyFlag());
    EXPECT_TRUE(idle());

    // The first half switched the flag off, so it is set again, this time with a line to keep.
    setProxyFlag(true);
    Preference::sharedPreference().setCurrentServerLine(line("Shanghai", "198.51.100.1", 8001));
    // Drops the requests sent by the load, so the two waits below can be met only by those that
    // follow the notification.
    service.clearRequests();
    platform::NotificationCenter::defaultCenter().postNotification("HomeWillAppearName");
    EXPECT_TRUE(proxyFlag()) << "a stored line keeps the connection";
    // The refresh asks for the client configuration (forced) and sends a page view.
    EXPECT_TRUE(service.waitForRequests("v4/client/conf.do", 1));
    EXPECT_TRUE(service.waitForRequests("collect", 1));
}

// ---- Version check ----

class CCHomeVersionCheckTest : public CCHomeViewControllerTest {
protected:
    // Prepares the reply before the screen loads. Status -1 leads to the forced update box, 1 to
    // the optional reminder and 0 to nothing. The message "New version" is what the forced box
    // shows as its title.
    void answerVersionCheck(int status, const std::string& version, const std::string& url) {
        service.setReply(
            "v4/client/versionCheck.do",
            testsupport::ServiceReply::envelope(status, std::string("New version"),
                                                nlohmann::ordered_json{{"url", url}, {"clientVersion", version}}));
    }
    // The request arriving at the service does not mean the reply has been handled, hence the
    // extra 200 ms of event processing. Tests that expect nothing to appear depend on it, as they
    // have no event to wait for. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void loadAndWaitForTheCheck() {
        makeHome();
        ASSERT_TRUE(service.waitForRequests("v4/client/versionCheck.do", 1));
        testsupport::processEventsFor(200);
    }
};

TEST_F(CCHomeVersionCheckTest, ForcedUpdateOffersOnlyTheLinkOrTheEnd) {
    answerVersionCheck(-1, "2.0.0", "");
    loadAndWaitForTheCheck();
    ASSERT_EQ(boxTitle(), "New version");
    EXPECT_EQ(home->box()->oneBtnName(), "确定");
    EXPECT_EQ(home->box()->secondBtnName(), "取消");
    // The blank link leaves the box open, which is why the same box can then take the cancel click
    // that ends the application.
    home->box()->btnClick(home->box()->sureBtn());
    EXPECT_TRUE(openedUrls.empty()) << "a blank link opens nothing";
    EXPECT_TRUE(home->box()->window()->isVisible()) << "the box stays";
    EXPECT_EQ(terminations, 0);
    home->box()->btnClick(home->box()->cancelBtn());
    EXPECT_EQ(terminations, 1);
}

TEST_F(CCHomeVersionCheckTest, ForcedUpdateLinkOpensInTheBrowser) {
    answerVersionCheck(-1, "2.0.0", "https://download.example/velmora");
    loadAndWaitForTheCheck();
    home->box()->btnClick(home->box()->sureBtn());
    EXPECT_EQ(openedUrls, std::vector<std::string>{"https://download.example/velmora"});
}

TEST_F(CCHomeVersionCheckTest, OptionalUpdateReminderOncePerDayUnlessIgnored) {
    struct Case {
        const char* name;
        const char* ignored; // stored ignored version, or none
        const char* offered;
        bool shown;
    } cases[] = {{"nothing ignored", nullptr, "1.1.0", true},
                 {"nothing ignored, own version", nullptr, "1.0.9", true},
                 {"ignored this one", "1.1.0", "1.1.0", false},
                 {"ignored another, offered contains ours", "1.0.8", "1.0.9.1", false},
                 {"ignored another", "1.0.8", "1.1.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the date lifts the once-a-day limit; without it the first case would silence
        // the later ones.
        Preference::sharedPreference().setLastUpdateBoxDate(std::nullopt);
        Preference::sharedPreference().setUpdateVersionInfo(c.ignored ? std::optional<std::string>(c.ignored)
                                                                      : std::nullopt);
        updateTexts.clear();
        answerVersionCheck(1, c.offered, "https://download.example/v");
        // Must come before the load, or the wait would be satisfied by the request of the previous
        // case.
        service.clearRequests();
        loadAndWaitForTheCheck();
        EXPECT_EQ(updateTexts.size(), c.shown ? 1u : 0u);
        home.reset();
    }

    // Shown once: not again within the day, whatever the check says.
    Preference::sharedPreference().setUpdateVersionInfo(std::nullopt);
    // The date is deliberately left alone here: the last case showed its reminder and so used up
    // the day. Its reply, offering 1.1.0, is still in place.
    updateTexts.clear();
    service.clearRequests();
    loadAndWaitForTheCheck();
    EXPECT_TRUE(updateTexts.empty());

    // The reminder's buttons: ignoring stores the offered version; updating opens the link.
    ASSERT_TRUE(ignoreUpdate && doUpdate);
    ignoreUpdate();
    EXPECT_EQ(Preference::sharedPreference().getUpdateVersionInfo(), "1.1.0");
    doUpdate();
    EXPECT_EQ(openedUrls, std::vector<std::string>{"https://download.example/v"});
}

// Status 0 with no data must open neither the forced box nor the reminder, so both are checked.
TEST_F(CCHomeVersionCheckTest, NoReplyOrFailureStatusShowsNothing) {
    service.setReply("v4/client/versionCheck.do", testsupport::ServiceReply::envelope(0, std::string("no")));
    loadAndWaitForTheCheck();
    EXPECT_EQ(home->box(), nullptr);
    EXPECT_TRUE(updateTexts.empty());
}

} // namespace

// The account view model against the stand-in service over loopback HTTP, on a scratch settings
// database.
#include "BaseViewModel/UserViewModel.h"

#include "BaseViewModel/ServerLineViewModel.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomTipBox.h"
#include "common/CCTokenErrorView.h"
#include "dao/KeyValueDao.h"
#include "dao/Preference.h"
#include "dao/SettingsDatabase.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/QBNetworkClient.h"
#include "tests/common/MouseClicks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using nlohmann::ordered_json;
using testsupport::ServiceReply;
using testsupport::ServiceStandIn;

namespace {

// What a completion made by into() reported. The flag called tells a completion that ran with
// failure values from one that has not run.
struct Answer {
    bool called = false;
    bool success = false;
    std::int32_t status = 0;
    std::optional<std::string> msg;
};

// Builds the user object the service sends as the data of a reply. The end time is given in
// seconds but sent in milliseconds, so 1700000000 becomes 1700000000000, and 0 leaves the field
// out altogether.
ordered_json userFields(int userId, const std::string& token, bool vip = false, double vipEndSeconds = 0) {
    ordered_json fields = {{"userId", userId}, {"openId", "me@mail.example"}, {"token", token}, {"isVip", vip}};
    if (vipEndSeconds != 0)
        fields["vipEndTime"] = static_cast<std::int64_t>(vipEndSeconds * 1000);
    return fields;
}

// The user held before a request. Its token "OLD" and its password differ from what the scripted
// replies carry, so a check can tell a kept field from a replaced one.
User signedInUser(bool vip = false) {
    User user;
    user.setUserId(9);
    user.setOpenId("me@mail.example");
    user.setToken("OLD");
    user.setPassword("typed pw");
    user.setIsVip(vip);
    return user;
}

// Fractional seconds since the epoch, the unit that setVipEndTime takes in the VipTime test.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A complete server line in which only the mode varies. The sign-out test uses mode 1 as a VIP
// line and mode 0 as a free one.
ServerLineInfo lineOfMode(int mode) {
    ServerLineInfo line;
    line.setHost("10.0.0.1");
    line.setPort(443);
    line.setMode(mode);
    line.setCnName("线路");
    line.setEnName("Line");
    line.setTwName("線路");
    return line;
}

// The view model, the preferences and the notification center outlive each test, so the fixture
// clears the user before and after and moves the storage to a scratch folder. Tests script a
// reply, call the view model, wait for the Answer, then compare the held user, the stored user,
// the posted names and the request that was sent.
struct UserViewModelTest : testing::Test {
    testsupport::ScratchDir dir;
    ServiceStandIn service;
    UserViewModel& vm = UserViewModel::sharedBaseViewModel();
    Preference& store = Preference::sharedPreference();
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Token> observers;

    void SetUp() override {
        service.installSettings(dir.path());
        SettingsDatabase::setPath(dir.file("orLUX.data"));
        // The table has to exist before the user is reset below, because the view model's user is
        // also kept in this database.
        ASSERT_TRUE(KeyValueDao().createTable());
        vm.setUser(std::nullopt);
        platform::UserDefaults::standardUserDefaults().setBool("ShadowsocksIsRunning", false);
        // Observers come last, so posted starts out with what the test itself causes.
        for (const char* name : {"RefershUserHead", "CloseSocksAction"})
            observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) { posted.push_back(n.name); }));
    }
    void TearDown() override {
        // The callbacks capture this fixture, so they must be gone before it is destroyed.
        for (auto token : observers)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        // Session dialogs a test opened are top-level windows of the shared application and would
        // stay visible into the next test.
        for (QWidget* top : QApplication::topLevelWidgets())
            top->hide();
        platform::UserDefaults::standardUserDefaults().removeObjectForKey("ShadowsocksIsRunning");
        // Cleared while the scratch database is still selected, so the reset does not touch the
        // default one.
        vm.setUser(std::nullopt);
        SettingsDatabase::setPath(std::nullopt);
        ServiceStandIn::uninstallSettings();
    }

    // The completion keeps a reference to the answer, which therefore has to stay alive until the
    // reply has come in.
    UserViewModel::Completion into(Answer& answer) {
        return [&answer](bool success, std::int32_t status, const std::optional<std::string>& msg) {
            answer = {true, success, status, msg};
        };
    }
    // A timeout after 10 s is a fatal failure, but it returns only from this helper, so the
    // calling test carries on with an unfilled answer.
    void await(const Answer& answer) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.called; }, 10000));
    }
};

} // namespace

// For a sign-in, status 2 is as good as 1, whereas a refresh treats it as a failure.
TEST_F(UserViewModelTest, SignInWithStatusTwoCountsAndStoresTheTypedPassword) {
    store.setAuthorityInfo(ordered_json{{"authKey", "stale"}});
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(2, "welcome", userFields(9, "T1")));
    Answer answer;
    vm.userLoginWithOpenId("me@mail.example", "typed pw", into(answer));
    await(answer);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.status, 2);
    EXPECT_EQ(answer.msg, "welcome");
    EXPECT_TRUE(vm.isLogin());
    std::optional<User> stored = store.getUser();
    ASSERT_TRUE(stored);
    // The reply carries no password, so the stored one can only come from the argument of the
    // call.
    EXPECT_EQ(stored->password(), "typed pw");
    EXPECT_EQ(stored->token(), "T1");
    EXPECT_TRUE(store.getAuthorityInfo().empty()) << "the paid authority is dropped at sign-in";
    EXPECT_EQ(posted, std::vector<std::string>{"RefershUserHead"});
    auto sent = service.lastRequest(LOGIN_ACCOUNT_URL);
    ASSERT_TRUE(sent && sent->json);
    EXPECT_EQ(sent->json->at("loginType"), 4);
    EXPECT_EQ(sent->json->at("nickName"), "");
    // Time for an unwanted authority request to reach the service, without which the count of 0
    // would prove little.
    testsupport::processEventsFor(50);
    EXPECT_EQ(service.requestCount(GET_AuthorityInfo_URL), 0u) << "no paid authority for a free account";
}

// A successful sign-in of a VIP user starts a second request by itself, using the id and token
// just received.
TEST_F(UserViewModelTest, AVipSignInFetchesItsPaidAuthority) {
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(1, std::nullopt, userFields(9, "T1", true)));
    service.setReply(GET_AuthorityInfo_URL,
                     ServiceReply::envelope(1, std::nullopt, ordered_json{{"authKey", "K"}, {"flowLimit", 5}}));
    Answer answer;
    vm.userLoginWithOpenId("me@mail.example", "pw", into(answer));
    await(answer);
    ASSERT_TRUE(service.waitForRequests(GET_AuthorityInfo_URL, 1));
    auto sent = service.lastRequest(GET_AuthorityInfo_URL);
    EXPECT_EQ(sent->json->at("userId"), 9);
    EXPECT_EQ(sent->json->at("token"), "T1");
    // The service having seen the request does not mean its reply has been stored, hence the
    // second wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !store.getAuthorityInfo().empty(); }, 5000));
    EXPECT_EQ(store.getAuthorityInfo()["authKey"], "K");
}

// The completion still has to run for each bad reply, while the user held before, the stored copy
// and the notifications stay as they were.
TEST_F(UserViewModelTest, ARefusedOrBrokenSignInChangesNothing) {
    vm.setUser(signedInUser());
    const std::vector<std::pair<const char*, ServiceReply>> replies = {
        {"status 0", ServiceReply::envelope(0, std::nullopt, userFields(5, "X"))},
        {"status -1", ServiceReply::envelope(-1, "no")},
        {"garbage", ServiceReply::garbage()},
        {"empty", ServiceReply::empty()},
        {"5xx garbage", ServiceReply::garbage(502)},
        {"connection closed", ServiceReply::closeConnection()},
        {"success without a user", ServiceReply::envelope(1, "odd", ordered_json::array())},
    };
    for (const auto& [name, reply] : replies) {
        service.setReply(LOGIN_ACCOUNT_URL, reply);
        Answer answer;
        vm.userLoginWithOpenId("other@mail.example", "new pw", into(answer));
        await(answer);
        EXPECT_TRUE(posted.empty()) << name;
        std::optional<User> stored = store.getUser();
        ASSERT_TRUE(stored) << name;
        EXPECT_EQ(stored->userId(), 9) << name;
        EXPECT_EQ(stored->password(), "typed pw") << name;
        EXPECT_EQ(vm.user()->token(), "OLD") << name;
    }
}

// A refresh takes over the account state from the reply, here the VIP flag, but keeps the held
// token even though the reply brings "NEW", and keeps the password the reply lacks.
TEST_F(UserViewModelTest, RefreshKeepsTokenAndPassword) {
    vm.setUser(signedInUser());
    service.setReply(USER_REFRESH_URL, ServiceReply::envelope(1, std::nullopt, userFields(9, "NEW", true)));
    Answer answer;
    vm.userRefreshCompletion(into(answer));
    await(answer);
    EXPECT_EQ(answer.status, 1);
    std::optional<User> held = vm.user();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->token(), "OLD");
    EXPECT_EQ(held->password(), "typed pw");
    EXPECT_TRUE(held->isVip());
    EXPECT_EQ(store.getUser()->token(), "OLD");
    EXPECT_EQ(posted, std::vector<std::string>{"RefershUserHead"});
    auto sent = service.lastRequest(USER_REFRESH_URL);
    // The whole body is compared, so an added or missing field fails the test too.
    EXPECT_EQ(*sent->json, (ordered_json{{"userId", 9}, {"lang", vm.client().currentLanguage()}, {"token", "OLD"}}));

    posted.clear();
    // The second reply is well formed and says the user is not VIP, so the flag would drop to
    // false if status 2 were accepted here.
    for (ServiceReply reply : {ServiceReply::garbage(), ServiceReply::envelope(2, "x", userFields(9, "N2"))}) {
        service.setReply(USER_REFRESH_URL, reply);
        Answer failed;
        vm.userRefreshCompletion(into(failed));
        await(failed);
        EXPECT_TRUE(vm.user()->isVip()) << "a failed refresh keeps the held user";
        EXPECT_TRUE(posted.empty());
    }
}

// The sign-out overtakes a refresh that is still under way. The late reply must run its completion
// without putting the user back, in memory or in the store.
TEST_F(UserViewModelTest, ARefreshAnsweredAfterSignOutBringsNoAccountBack) {
    vm.setUser(signedInUser());
    ServiceReply slow = ServiceReply::envelope(1, std::nullopt, userFields(9, "NEW"));
    // The 200 ms delay keeps the reply open while the sign-out below runs.
    slow.delayMs = 200;
    service.setReply(USER_REFRESH_URL, slow);
    service.setReply(LOGOUT_ACCOUNT_URL, ServiceReply::envelope(1));
    Answer answer;
    vm.userRefreshCompletion(into(answer));
    // Makes sure the refresh was sent on behalf of the signed-in user, since without one no
    // request would go out.
    ASSERT_TRUE(service.waitForRequests(USER_REFRESH_URL, 1));
    vm.userLogoutCompletion(nullptr);
    await(answer);
    EXPECT_FALSE(vm.user());
    EXPECT_FALSE(store.getUser());
}

// Without a user, refresh and sign-out return without a request and without calling their
// completion, so a caller must not wait for one. The authority calls differ in that they complete
// with success.
TEST_F(UserViewModelTest, OperationsOfASignedOutUserDoNothing) {
    Answer refresh, logout;
    vm.userRefreshCompletion(into(refresh));
    vm.userLogoutCompletion(into(logout));
    testsupport::processEventsFor(100);
    EXPECT_FALSE(refresh.called);
    EXPECT_FALSE(logout.called);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(posted.empty());
}

// The connection is closed only when it is running and its line is a VIP line, and then before the
// head is refreshed, which is why the vectors compare order as well.
TEST_F(UserViewModelTest, SignOutOnAVipLinePostsCloseSocksActionFirst) {
    struct Case {
        const char* name;
        bool running;
        int mode;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"connected, VIP line", true, 1, {"CloseSocksAction", "RefershUserHead"}},
        {"connected, free line", true, 0, {"RefershUserHead"}},
        {"not connected, VIP line", false, 1, {"RefershUserHead"}},
    };
    // In the server-line request of the dialog tests, the same status -5 opens the session dialog.
    // Here it must not.
    service.setReply(LOGOUT_ACCOUNT_URL, ServiceReply::envelope(-5, "gone"));
    for (const Case& c : cases) {
        posted.clear();
        // Each case signs in again, because the one before ended signed out.
        vm.setUser(signedInUser(true));
        store.setAuthorityInfo(ordered_json{{"authKey", "paid"}});
        store.setFreeAuthorityInfo(ordered_json{{"authKey", "free"}});
        store.setCurrentServerLine(lineOfMode(c.mode));
        platform::UserDefaults::standardUserDefaults().setBool("ShadowsocksIsRunning", c.running);
        CCTokenErrorView* dialogBefore = vm.client().errorView();
        Answer answer;
        vm.userLogoutCompletion(into(answer));
        // Checked before any waiting, so the notifications and the cleared state below must come
        // about within the call itself.
        EXPECT_EQ(posted, c.expected) << c.name << ": the local sign-out does not wait for the reply";
        EXPECT_FALSE(vm.isLogin());
        EXPECT_FALSE(store.getUser());
        EXPECT_TRUE(store.getAuthorityInfo().empty());
        // Only the paid authority belongs to the account, so the free one outlives the sign-out.
        EXPECT_EQ(store.getFreeAuthorityInfo()["authKey"], "free");
        await(answer);
        EXPECT_EQ(answer.status, -5);
        EXPECT_EQ(vm.client().errorView(), dialogBefore) << "sign-out opens no session dialog";
        auto sent = service.lastRequest(LOGOUT_ACCOUNT_URL);
        // The request still carries the old token although the user is cleared without waiting, so
        // the token has to be taken before the clearing.
        EXPECT_EQ(sent->json->at("token"), "OLD");
    }
}

// Nobody signed in, a free user and a VIP with a stored authority are all answered at once with
// status 1 and without a request. Only a VIP with nothing stored goes to the service.
TEST_F(UserViewModelTest, PaidAuthorityIsFetchedOnlyForAVipWithoutOne) {
    service.setReply(GET_AuthorityInfo_URL, ServiceReply::envelope(1, std::nullopt, ordered_json{{"authKey", "K"}}));
    Answer nobody;
    vm.getAuthorityInfoCompletion(into(nobody));
    // Read without waiting, so the completion has run before the call returned.
    EXPECT_TRUE(nobody.called && nobody.success && nobody.status == 1 && !nobody.msg);

    vm.setUser(signedInUser(false));
    Answer free;
    vm.getAuthorityInfoCompletion(into(free));
    EXPECT_TRUE(free.called && free.status == 1);

    vm.setUser(signedInUser(true));
    store.setAuthorityInfo(ordered_json{{"authKey", "stored"}});
    Answer stored;
    vm.getAuthorityInfoCompletion(into(stored));
    EXPECT_TRUE(stored.called && stored.status == 1);
    EXPECT_EQ(service.requestCount(GET_AuthorityInfo_URL), 0u);

    // With the stored authority gone, the same VIP user now needs the service, first with a
    // refusal that must store nothing.
    store.setAuthorityInfo(std::nullopt);
    service.setReply(GET_AuthorityInfo_URL, ServiceReply::envelope(0, "refused"));
    Answer refused;
    vm.getAuthorityInfoCompletion(into(refused));
    await(refused);
    EXPECT_EQ(refused.msg, "refused");
    EXPECT_TRUE(store.getAuthorityInfo().empty());

    service.setReply(GET_AuthorityInfo_URL, ServiceReply::envelope(1, std::nullopt, ordered_json{{"authKey", "K"}}));
    Answer fetched;
    vm.getAuthorityInfoCompletion(into(fetched));
    await(fetched);
    EXPECT_EQ(store.getAuthorityInfo()["authKey"], "K");
    // The reply holds only authKey, so this field is added on the way into the store.
    EXPECT_TRUE(store.getAuthorityInfo().contains("packageName"));
}

// The free authority needs no signed-in user, as SetUp leaves none. The first call fetches and
// stores it, and the second completes from the store within the call, so the request count stays
// at 1.
TEST_F(UserViewModelTest, FreeAuthorityIsFetchedOnceAndKept) {
    store.setFreeAuthorityInfo(std::nullopt);
    service.setReply(GET_FREE_AUTHORITY, ServiceReply::envelope(1, std::nullopt, ordered_json{{"authKey", "F"}}));
    Answer first;
    vm.getFreeAuthorityInfoCompletion(into(first));
    await(first);
    EXPECT_EQ(store.getFreeAuthorityInfo()["authKey"], "F");
    Answer second;
    vm.getFreeAuthorityInfoCompletion(into(second));
    EXPECT_TRUE(second.called && second.status == 1);
    EXPECT_EQ(service.requestCount(GET_FREE_AUTHORITY), 1u);
}

// VIP time needs both the flag and an end in the future. An end of 0 stands for no end time and
// counts as not running, and a VIP flag with an end 10 s ago is not enough.
TEST_F(UserViewModelTest, VipTime) {
    struct Case {
        const char* name;
        bool vip;
        double end;
        bool expected;
    };
    const double now = nowSeconds();
    for (const Case& c : std::vector<Case>{{"not VIP", false, now + 3600, false},
                                           {"no end time", true, 0, false},
                                           {"ended", true, now - 10, false},
                                           {"running", true, now + 3600, true}}) {
        User user = signedInUser(c.vip);
        user.setVipEndTime(c.end);
        vm.setUser(user);
        EXPECT_EQ(vm.inTheVipTime(), c.expected) << c.name;
    }
    vm.setUser(std::nullopt);
    EXPECT_FALSE(vm.inTheVipTime());
}

// One missing part is enough to count as signed out: first a user without a token, then one whose
// id is 0, while the other fields stay filled.
TEST_F(UserViewModelTest, IsLoginNeedsAnIdAnOpenIdAndAToken) {
    User partial = signedInUser();
    partial.setToken(std::nullopt);
    vm.setUser(partial);
    EXPECT_FALSE(vm.isLogin());
    User noId = signedInUser();
    noId.setUserId(0);
    vm.setUser(noId);
    EXPECT_FALSE(vm.isLogin());
    vm.setUser(signedInUser());
    EXPECT_TRUE(vm.isLogin());
}

namespace {

// A view model whose constructor takes 20 ms, so that other threads arrive while the first
// instance is still being built. The constructor is private, and the friend declaration lets the
// base class template create it.
class FirstOtherViewModel : public BaseViewModel {
    friend class BaseViewModel;
    FirstOtherViewModel() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};
// A second class with nothing of its own, to show that each class gets a separate instance.
class SecondOtherViewModel : public BaseViewModel {
    friend class BaseViewModel;
    SecondOtherViewModel() = default;
};

} // namespace

// Four threads ask for an instance that does not exist yet and must all receive the same address.
// The rest checks that different classes do not share an instance but do share one network client.
TEST(BaseViewModelTest, OneInstancePerClassEvenForConcurrentFirstCalls) {
    std::atomic<FirstOtherViewModel*> seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &BaseViewModel::sharedBaseViewModel<FirstOtherViewModel>(); });
    // The addresses are compared only after all threads have finished writing their slots.
    for (auto& thread : threads)
        thread.join();
    for (auto& slot : seen)
        EXPECT_EQ(slot.load(), seen[0].load());
    EXPECT_EQ(&UserViewModel::sharedBaseViewModel(), &UserViewModel::sharedBaseViewModel());
    // The classes differ, so the addresses are compared as plain pointers.
    EXPECT_NE(static_cast<void*>(&UserViewModel::sharedBaseViewModel()),
              static_cast<void*>(&ServerLineViewModel::sharedBaseViewModel()));
    EXPECT_NE(static_cast<void*>(&BaseViewModel::sharedBaseViewModel<SecondOtherViewModel>()),
              static_cast<void*>(seen[0].load()));
    EXPECT_EQ(&BaseViewModel::sharedBaseViewModel<SecondOtherViewModel>().client(),
              &QBNetworkClient::sharedQBNetworkClient());
}

// The dialog signs in with the held user's openId and password, and a second click during that
// request must not send another one.
TEST_F(UserViewModelTest, TheSessionDialogsTwoQuickLoginAgainClicksSignInOnce) {
    vm.setUser(signedInUser());
    // An expired session is played by answering the server-line request with -5, which makes the
    // client open its dialog.
    service.setReply(GET_SERVERLINE_URL, ServiceReply::envelope(-5));
    bool answered = false;
    vm.client().getServerLinesCompletion([&](bool, std::int32_t, auto&, auto&) { answered = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }, 10000));
    CCTokenErrorView* dialog = vm.client().errorView();
    ASSERT_NE(dialog, nullptr);

    ServiceReply slow = ServiceReply::envelope(1, std::nullopt, userFields(9, "FRESH"));
    // Slow enough for the second click to fall into the running sign-in.
    slow.delayMs = 150;
    service.setReply(LOGIN_ACCOUNT_URL, slow);
    QWidget* window = dialog->box()->window();
    const QPoint loginAgain = dialog->box()->sureBtn()->geometry().center();
    testclicks::click(window, loginAgain);
    testclicks::click(window, loginAgain);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialog->isLogin(); }, 10000));
    EXPECT_EQ(service.requestCount(LOGIN_ACCOUNT_URL), 1u);
    auto sent = service.lastRequest(LOGIN_ACCOUNT_URL);
    EXPECT_EQ(sent->json->at("openId"), "me@mail.example");
    EXPECT_EQ(sent->json->at("password"), "typed pw");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(vm.isLogin()) << "closing after the new sign-in keeps the user";
    EXPECT_EQ(store.getUser()->token(), "FRESH");
}

// Closing the dialog signs the user out locally at once and tells the service a single time.
TEST_F(UserViewModelTest, TheSessionDialogsCloseSignsOut) {
    vm.setUser(signedInUser());
    service.setReply(GET_SERVERLINE_URL, ServiceReply::envelope(-5));
    service.setReply(LOGOUT_ACCOUNT_URL, ServiceReply::envelope(1));
    bool answered = false;
    vm.client().getServerLinesCompletion([&](bool, std::int32_t, auto&, auto&) { answered = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }, 10000));
    CCTokenErrorView* dialog = vm.client().errorView();
    testclicks::click(dialog->box()->window(), dialog->box()->cancelBtn()->geometry().center());
    EXPECT_FALSE(vm.isLogin());
    EXPECT_FALSE(store.getUser());
    ASSERT_TRUE(service.waitForRequests(LOGOUT_ACCOUNT_URL, 1));
    // Leaves room for a second sign-out request to arrive before the count is taken.
    testsupport::processEventsFor(50);
    EXPECT_EQ(service.requestCount(LOGOUT_ACCOUNT_URL), 1u) << "the second sign-out finds nobody";
}

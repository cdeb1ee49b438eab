/*
 * Drives the shared connection view model through its public calls and checks what it leaves
 * behind: chosen credentials, decoded keys, notifications, stored usage events, boxes and helper
 * tool runs. The tests seed the store, and where needed the signed-in user, then make the call and
 * read the results back. Some results arrive through the event loop, so tests wait for them; where
 * nothing may happen, they let events run for a fixed time before looking. The view model is one
 * shared object, so a new box or dialog is recognised by its pointer differing from the one noted
 * before the call.
 */
#include "BaseViewModel/ConnectSocksViewModel.h"

#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCTokenErrorView.h"
#include "dao/Preference.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "service/QBNetworkClient.h"
#include "tests/BaseViewModel/ConnectSocksTestSupport.h"
#include "tests/BaseViewModel/ViewModelSandbox.h"
#include "tests/support/WaitUntil.h"

#include <QWidget>

using nlohmann::ordered_json;
using testsupport::ServiceReply;

namespace {

ConnectSocksViewModel& connect() {
    return ConnectSocksViewModel::sharedBaseViewModel();
}
Preference& store() {
    return Preference::sharedPreference();
}
std::string L(const std::string& key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// The "Connectionfailure" text with the VPN code in place of its "%@".
std::string connectionFailure(const std::string& vpnCode) {
    // The text must contain "%@": find would otherwise return npos and replace would throw.
    // Exactly those two characters go, so with "3033" the code stands where the mark was.
    std::string text = L("Connectionfailure");
    return text.replace(text.find("%@"), 2, vpnCode);
}

// The type is in upper case here and comes back as "aes-256-cfb", which shows that decoding lowers
// it.
const ordered_json kPaidKey = {{"userId", 42},
                               {"partnerKey", "pk"},
                               {"encryptKey", "paid-pass"},
                               {"encryptType", "AES-256-CFB"},
                               {"orderId", "o-1"}};
// No "userId" here, yet credentials built from this key still carry 42 when that user is signed
// in: the number comes from the user, not the key.
const ordered_json kFreeKey = {{"encryptKey", "free-pass"}, {"encryptType", "chacha20"}};

// Mode 1 stands for a VIP line and 0 for a free one; abroad 1 makes applying the line switch smart
// mode off. Host, port and the Chinese name turn up again in the "EndConnectVPN" event, so tests
// there depend on these values.
ServerLineInfo makeLine(int mode, int abroad = 0) {
    ServerLineInfo line;
    line.setCnName("线路");
    line.setEnName("Line");
    line.setTwName("線路");
    line.setHost("line.example");
    line.setPort(8388);
    line.setMode(mode);
    line.setAbroad(abroad);
    return line;
}

// The id 42 appears in the credential text, but "user-token" does not: the token there is the
// authority's own.
User makeUser(bool vip) {
    User user;
    user.setUserId(42);
    user.setToken("user-token");
    user.setOpenId("someone@example.com");
    user.setIsVip(vip);
    return user;
}

// Adds a canned "txt" reply and a way to store both authorities to the sandbox, which supplies the
// service and the tool folder.
class ConnectSocksViewModelTest : public vmtest::HelperToolSandbox {
protected:
    void SetUp() override {
        HelperToolSandbox::SetUp();
        service.setReply("txt", ServiceReply::rawBody("198.51.100.20"));
    }

    // Must stay a void function, because ASSERT_TRUE returns without a value. The two authorities
    // differ in token, order number and password, so a result shows which one was used.
    void storeBothAuthorities() {
        ASSERT_TRUE(store().setAuthorityInfo(vmtest::authority("paid-token", "P-1", kPaidKey)));
        ASSERT_TRUE(store().setFreeAuthorityInfo(vmtest::authority("free-token", "F-1", kFreeKey)));
    }
};

} // namespace

// ---- Authorities and credentials ----

TEST_F(ConnectSocksViewModelTest, AVipLineWithAVipUserUsesThePaidAuthorityEveryOtherCaseTheFreeOne) {
    // Both are stored so that the choice depends on line and user alone, not on one authority
    // being absent.
    storeBothAuthorities();
    struct Case {
        const char* name;
        int mode;
        std::optional<bool> vipUser; // none: nobody signed in
        bool paid;
        // Starts with "|" because the field before it is left empty here; the end-to-end test sees
        // the target host in that place, as in "localhost|free-token|velmora|F-77|7|3|1.0.9".
        std::string credential;
    };
    // Only mode 1 together with a VIP user gives the paid authority. With nobody signed in the
    // user field is 0, as in "|free-token|velmora|F-1|0|3|1.0.9".
    const std::vector<Case> cases = {
        {"VIP line, VIP user", 1, true, true, "|paid-token|velmora|P-1|42|3|1.0.9"},
        {"VIP line, ordinary user", 1, false, false, "|free-token|velmora|F-1|42|3|1.0.9"},
        {"VIP line, nobody", 1, std::nullopt, false, "|free-token|velmora|F-1|0|3|1.0.9"},
        {"free line, VIP user", 0, true, false, "|free-token|velmora|F-1|42|3|1.0.9"},
        {"free line, nobody", 0, std::nullopt, false, "|free-token|velmora|F-1|0|3|1.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, nullopt included, so that the user of the previous case does not
        // carry over. The explicit optional gives both branches of the conditional a common type.
        UserViewModel::sharedBaseViewModel().setUser(c.vipUser ? std::optional<User>(makeUser(*c.vipUser))
                                                               : std::nullopt);
        ConnectSocksViewModel::Credentials credentials = connect().credentialsForLine(makeLine(c.mode));
        EXPECT_EQ(credentials.paid, c.paid);
        EXPECT_EQ(credentials.credentialText, c.credential);
        // Has to be fatal, since the next lines dereference keyInfo.
        ASSERT_TRUE(credentials.keyInfo);
        EXPECT_EQ(credentials.keyInfo->encryptKey(), c.paid ? "paid-pass" : "free-pass");
        EXPECT_EQ(credentials.keyInfo->encryptType(), c.paid ? "aes-256-cfb" : "chacha20");
        EXPECT_EQ(credentials.keyInfo->type(), "tamsok-ss");
    }
}

// Covers three kinds of absence: an entry left out, an entry that is null, and no JSON at all.
// Each must still end in a usable key.
TEST_F(ConnectSocksViewModelTest, DecodedKeysTakeTheirDefaultsForMissingOrNullEntries) {
    const std::string defaultPassword = platform::Bundle::mainBundle().setting("DefaultTunnelPassword");
    // Guards the comparisons below: if the setting came back empty, a password that was never
    // filled in would match it.
    ASSERT_EQ(defaultPassword.size(), 10u);

    // A given type wins over the default and is lowered, while the absent password falls back to
    // the bundle setting, and the absent id and texts to 0 and "".
    AuthKeyInfo onlyType = ConnectSocksViewModel::parsiAuthKeyParam(ordered_json{{"encryptType", "AES-128-CFB"}});
    EXPECT_EQ(onlyType.encryptType(), "aes-128-cfb");
    EXPECT_EQ(onlyType.encryptKey(), defaultPassword);
    EXPECT_EQ(onlyType.type(), "tamsok-ss");
    EXPECT_EQ(onlyType.userId(), 0);
    EXPECT_EQ(onlyType.partnerKey(), "");
    EXPECT_EQ(onlyType.orderId(), "");

    // Null has to be handled like a missing entry; asking nlohmann::json for a string from a null
    // value throws.
    AuthKeyInfo nulls = ConnectSocksViewModel::parsiAuthKeyParam(
        ordered_json{{"userId", nullptr}, {"encryptKey", nullptr}, {"encryptType", nullptr}, {"orderId", nullptr}});
    EXPECT_EQ(nulls.encryptKey(), defaultPassword);
    EXPECT_EQ(nulls.encryptType(), "aes-256-cfb");

    AuthKeyInfo none = ConnectSocksViewModel::parsiAuthKeyParam(std::nullopt);
    EXPECT_EQ(none.encryptKey(), defaultPassword);
    EXPECT_EQ(none.encryptType(), "aes-256-cfb");
    EXPECT_EQ(none.type(), "tamsok-ss");

    // With a full key the entries win, so the defaults must not overwrite them.
    AuthKeyInfo full = ConnectSocksViewModel::parsiAuthKeyParam(kPaidKey);
    EXPECT_EQ(full.userId(), 42);
    EXPECT_EQ(full.partnerKey(), "pk");
    EXPECT_EQ(full.encryptKey(), "paid-pass");
    EXPECT_EQ(full.orderId(), "o-1");
}

// Callers can tell two failures apart: an empty or missing "authKey" gives nullopt, while a
// non-empty one that cannot be decrypted gives a key made of defaults.
TEST_F(ConnectSocksViewModelTest, AnAuthorityWithoutAUsableKeyGivesNoneAndAKeyThatDoesNotDecryptGivesDefaults) {
    EXPECT_FALSE(connect().analyseAuthkey()); // nothing stored
    ASSERT_TRUE(store().setAuthorityInfo(ordered_json{{"token", "t"}, {"authKey", ""}}));
    EXPECT_FALSE(connect().analyseAuthkey());
    ASSERT_TRUE(store().setAuthorityInfo(ordered_json{{"token", "t"}}));
    EXPECT_FALSE(connect().keyInfo());

    // From here on the free authority is used, which analyseDefaultAuthkey() and freeKeyInfo()
    // read; analyseAuthkey() and keyInfo() read the paid one.
    ASSERT_TRUE(store().setFreeAuthorityInfo(ordered_json{{"token", "t"}, {"authKey", "bm90IGEga2V5"}}));
    std::optional<AuthKeyInfo> garbled = connect().analyseDefaultAuthkey();
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->encryptKey(), platform::Bundle::mainBundle().setting("DefaultTunnelPassword"));
    EXPECT_EQ(garbled->type(), "tamsok-ss");

    ASSERT_TRUE(store().setFreeAuthorityInfo(vmtest::authority("t", "c", kFreeKey)));
    // Storing a good authority over the garbled one is enough for the new key to be returned.
    ASSERT_TRUE(connect().freeKeyInfo());
    EXPECT_EQ(connect().freeKeyInfo()->encryptKey(), "free-pass");
}

// The separators stay even when a field is empty, so the later fields keep their positions.
TEST_F(ConnectSocksViewModelTest, AMissingTokenOrOrderNumberLeavesItsFieldEmpty) {
    EXPECT_EQ(ConnectSocksViewModel::credentialText(ordered_json::object(), std::nullopt), "||velmora||0|3|1.0.9");
    // A null token counts as missing, and an order number stored as a number is written out as
    // text: 77 becomes "77".
    EXPECT_EQ(
        ConnectSocksViewModel::credentialText(ordered_json{{"token", nullptr}, {"cpOrderNo", 77}}, makeUser(true)),
        "||velmora|77|42|3|1.0.9");
}

// ---- Applying a line ----

TEST_F(ConnectSocksViewModelTest, AnAbroadLineSwitchesSmartModeOffAndPostsOSmartModel) {
    // Switched on first, as otherwise the switch to off could not be seen.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    vmtest::NotificationLog log({"SwitchSmartModel", "MenuNotification"});

    // No authority is stored, so the engine's settings stay incomplete and nothing listens.
    connect().setSocksWithServerInfo(makeLine(0, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.posted().size() == 2; }));
    EXPECT_FALSE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    // The change has to reach the store as well as the view model.
    EXPECT_FALSE(store().getIsOpenSmartMode());
    auto posted = log.posted();
    EXPECT_EQ(posted[0].name, "SwitchSmartModel");
    EXPECT_FALSE(posted[0].object.has_value());
    EXPECT_EQ(posted[1].name, "MenuNotification");
    // Checked before the cast, because any_cast throws on another type; the notice must carry a
    // std::string, not a character pointer.
    ASSERT_EQ(posted[1].object.type(), typeid(std::string));
    EXPECT_EQ(std::any_cast<std::string>(posted[1].object), "OSmartModel");
    EXPECT_TRUE(connect().isRunProxyEd());

    // A line into China posts "SwitchSmartModel" only and leaves smart mode alone; no line does nothing.
    log.clear();
    // The abroad line above turned smart mode off, so it is turned on again to show that this line
    // leaves it alone.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    connect().setSocksWithServerInfo(makeLine(0, 0));
    connect().setSocksWithServerInfo(std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.posted().size() == 1; }));
    // Gives a late second notice time to arrive, which the wait for the first one would miss.
    testsupport::processEventsFor(100);
    EXPECT_EQ(log.names(), std::vector<std::string>{"SwitchSmartModel"});
    EXPECT_TRUE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
}

// ---- Engine codes ----

TEST_F(ConnectSocksViewModelTest, EngineCode105ClosesRecordsTheEventAndShowsTheRepairBox) {
    // The event takes its line, port and name from the stored current line, so one must be there
    // before the code comes in.
    ASSERT_TRUE(store().setCurrentServerLine(makeLine(0)));
    vmtest::NotificationLog log({"CloseSocksAction"});
    CCCustomTipBox* previous = connect().tipBox();

    connect().dealWithErrorCode("105");
    ASSERT_TRUE(testsupport::waitUntil([&] { return connect().tipBox() != previous; }));
    EXPECT_EQ(log.count("CloseSocksAction"), 1u);
    EXPECT_EQ(connect().tipBox()->title(), L("TheLineIsBeingRepaired"));
    EXPECT_EQ(connect().tipBox()->oneBtnName(), L("Ok"));

    ASSERT_TRUE(vmtest::waitForEvents("EndConnectVPN", 1));
    ordered_json properties = vmtest::propertiesOf(vmtest::storedEvents("EndConnectVPN")[0]);
    // The engine's 105 is recorded under the VPN code 3035.
    EXPECT_EQ(properties["code"], 3035);
    EXPECT_EQ(properties["msg"], "节点错误");
    EXPECT_EQ(properties["line"], "line.example");
    EXPECT_EQ(properties["port"], 8388);
    EXPECT_EQ(properties["line_name"], "线路");
    EXPECT_EQ(properties["status"], 1);
    EXPECT_EQ(properties["smart_mode"], false);

    // The button closes the box.
    connect().tipBox()->btnClick()(0);
    EXPECT_FALSE(connect().tipBox()->window()->isVisible());
}

TEST_F(ConnectSocksViewModelTest, Codes130And3AndTextWithoutDigitsDoNothing) {
    ASSERT_TRUE(store().setCurrentServerLine(makeLine(0)));
    vmtest::NotificationLog log({"CloseSocksAction"});
    CCCustomTipBox* box = connect().tipBox();
    CCTokenErrorView* dialog = connect().errorView();
    // All codes are sent first and share one wait, since the absence of a reaction can only be
    // checked after some time has passed.
    for (const char* code : {"130", "3", "0", "x"})
        connect().dealWithErrorCode(code);
    testsupport::processEventsFor(300);
    EXPECT_TRUE(log.posted().empty());
    EXPECT_EQ(connect().tipBox(), box);
    EXPECT_EQ(connect().errorView(), dialog);
    EXPECT_TRUE(vmtest::storedEvents("EndConnectVPN").empty());
}

// In this table the line mode changes the outcome for "101" only: the login dialog on mode 1, a
// box with feedback code 4000 on mode 0.
TEST_F(ConnectSocksViewModelTest, EveryRowOfTheMessageTableShowsItsBoxOrDialog) {
    struct Case {
        const char* code;
        int lineMode;
        bool dialog; // the session-error dialog instead of a message box
        std::string title;
    };
    // The engine codes 103, 1 and 2 appear in the text as 3033, 3027 and 3028. The entry " 2"
    // shows that a leading space does not stop the number from being read.
    const std::vector<Case> cases = {
        {"101", 1, true, L("LoginInformationIsWrong")},
        {"101", 0, false, L("VPNDisconnectedFeedback") + "(" + L("FeedbackCode") + ":4000)"},
        {"102", 0, true, L("LoginInformationIsInvalid")},
        {"104", 0, false, L("YouarenotVIP")},
        {"7", 0, false, L("TheLineIsBeingRepaired")},
        {"103", 0, false, connectionFailure("3033")},
        {"1", 0, false, connectionFailure("3027")},
        {" 2", 0, false, connectionFailure("3028")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " on a line of mode " + std::to_string(c.lineMode));
        ASSERT_TRUE(store().setCurrentServerLine(makeLine(c.lineMode)));
        // Both pointers are noted, because each row must renew one of the two and leave the other
        // untouched.
        CCCustomTipBox* box = connect().tipBox();
        CCTokenErrorView* dialog = connect().errorView();
        connect().dealWithErrorCode(c.code);
        if (c.dialog) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return connect().errorView() != dialog; }));
            EXPECT_EQ(connect().errorView()->box()->title(), c.title);
            EXPECT_EQ(connect().tipBox(), box);
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return connect().tipBox() != box; }));
            EXPECT_EQ(connect().tipBox()->title(), c.title);
            EXPECT_EQ(connect().tipBox()->oneBtnName(), L("Ok"));
            EXPECT_EQ(connect().errorView(), dialog);
        }
    }
}

// Code 101 on a free line gives the feedback box, whose button does more than close it: it also
// requests a free authority.
TEST_F(ConnectSocksViewModelTest, TheFeedbackBoxButtonFetchesTheFreeAuthority) {
    ASSERT_TRUE(store().setCurrentServerLine(makeLine(0)));
    CCCustomTipBox* previous = connect().tipBox();
    connect().dealWithErrorCode("101");
    ASSERT_TRUE(testsupport::waitUntil([&] { return connect().tipBox() != previous; }));
    connect().tipBox()->btnClick()(0);
    EXPECT_TRUE(service.waitForRequests(GET_FREE_AUTHORITY, 1));
    EXPECT_FALSE(connect().tipBox()->window()->isVisible());
}

// ---- System proxy ----

TEST_F(ConnectSocksViewModelTest, SwitchingOnWithoutThePaidAuthorityShowsTheBoxAndLeavesTheFlag) {
    // The tool is present so that the empty list of runs at the end means it was not called,
    // rather than not found.
    vmtest::installFakeHelperTool(m_toolFolder);
    UserViewModel::sharedBaseViewModel().setUser(makeUser(true));
    // A VIP user on a VIP line needs the paid authority, so storing just the free one makes the
    // check fail.
    ASSERT_TRUE(store().setFreeAuthorityInfo(vmtest::authority("free-token", "F-1", kFreeKey)));
    ASSERT_TRUE(store().setCurrentServerLine(makeLine(1)));
    vmtest::NotificationLog log({"CloseSocksAction", "MenuNotification"});

    // The round without a flag must come first: the second round stores the key, and nothing here
    // removes it again.
    for (std::optional<bool> before : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(before ? "flag stored as off" : "no flag stored");
        if (before)
            platform::UserDefaults::standardUserDefaults().setBool("ShadowsocksIsRunning", *before);
        CCCustomTipBox* previous = connect().tipBox();
        connect().toggleSystemProxy(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return connect().tipBox() != previous; }));
        EXPECT_EQ(connect().tipBox()->title(), "鉴权信息失败");
        EXPECT_EQ(connect().tipBox()->oneBtnName(), "重新获取");
        // A failed switch must not even create the key: it stays absent in the first round and
        // present in the second.
        EXPECT_EQ(platform::UserDefaults::standardUserDefaults().hasKey("ShadowsocksIsRunning"), before.has_value());
        EXPECT_FALSE(connect().isRunning());
    }
    // The event is recorded before the check; the missing paid authority is asked for.
    ASSERT_TRUE(vmtest::waitForEvents("StartConnectVPN", 2));
    EXPECT_EQ(vmtest::propertiesOf(vmtest::storedEvents("StartConnectVPN")[0])["msg"], "");
    EXPECT_TRUE(service.waitForRequests(GET_AuthorityInfo_URL, 1));
    EXPECT_TRUE(vmtest::toolRuns(m_toolFolder).empty());
    EXPECT_EQ(log.count("MenuNotification"), 0u);

    // "重新获取" asks the main window to go idle and closes the box.
    connect().tipBox()->btnClick()(0);
    // A total of one after two failed attempts shows that the failures post nothing themselves;
    // only the button does.
    EXPECT_EQ(log.count("CloseSocksAction"), 1u);
    EXPECT_FALSE(connect().tipBox()->window()->isVisible());
}

// The flag and the tool's log are read without waiting, so toggleSystemProxy must have finished
// with both by the time it returns.
TEST_F(ConnectSocksViewModelTest, SwitchingRunsTheHelperToolAndStoresTheFlag) {
    vmtest::installFakeHelperTool(m_toolFolder);
    storeBothAuthorities();
    ASSERT_TRUE(store().setCurrentServerLine(makeLine(0)));
    vmtest::NotificationLog log({"MenuNotification"});

    connect().toggleSystemProxy(true);
    EXPECT_TRUE(connect().isRunning());
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("ShadowsocksIsRunning"));
    EXPECT_EQ(vmtest::toolRuns(m_toolFolder), std::vector<std::string>{"global"});

    connect().toggleSystemProxy(false);
    EXPECT_FALSE(connect().isRunning());
    // The fake tool appends to its log, so the earlier "global" is still there and the order of
    // the runs can be checked.
    EXPECT_EQ(vmtest::toolRuns(m_toolFolder), (std::vector<std::string>{"global", "off"}));
    EXPECT_EQ(log.count("MenuNotification"), 2u);

    ASSERT_TRUE(vmtest::waitForEvents("EndConnectVPN", 1));
    ordered_json off = vmtest::propertiesOf(vmtest::storedEvents("EndConnectVPN")[0]);
    // This text tells a switch-off by the user from an engine failure, which stores "节点错误" in the
    // same event.
    EXPECT_EQ(off["msg"], "主动断开");
    EXPECT_EQ(off["line"], "line.example");
    EXPECT_EQ(off["status"], 1);
    ASSERT_TRUE(vmtest::waitForEvents("StartConnectVPN", 1));
}

// A missing tool does not count as a failure of the switch, and without a current line the
// authority check that would show a box is skipped.
TEST_F(ConnectSocksViewModelTest, WithoutAToolOrALineTheFlagStillChanges) {
    // No tool in the folder, no current line: no event, no check, the flag and the notice change.
    vmtest::NotificationLog log({"MenuNotification"});
    connect().toggleSystemProxy(true);
    EXPECT_TRUE(connect().isRunning());
    connect().toggleSystemProxy(false);
    EXPECT_FALSE(connect().isRunning());
    EXPECT_EQ(log.count("MenuNotification"), 2u);
    // Events may be stored with a delay, so the loop runs a little before their absence is
    // checked.
    testsupport::processEventsFor(100);
    EXPECT_TRUE(vmtest::storedEvents("StartConnectVPN").empty());
    EXPECT_TRUE(vmtest::toolRuns(m_toolFolder).empty());
}

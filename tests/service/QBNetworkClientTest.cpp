// The service client against the stand-in service over loopback HTTP.
#include "service/QBNetworkClient.h"

#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCTokenErrorView.h"
#include "common/UIUtils.h"
#include "model/EventInfo.h"
#include "service/StringCrypto.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using nlohmann::ordered_json;
using testsupport::ServiceReply;
using testsupport::ServiceStandIn;

namespace {

// Holds one completion call. The flag tells "not answered yet" from an answer with status 0, and
// the optionals tell a missing message or missing fields from empty ones.
struct Result {
    bool called = false;
    bool success = false;
    std::int32_t status = 0;
    std::optional<std::string> msg;
    std::optional<ordered_json> fields;
};

// Looks the key up when called, so the expected text follows the language set at that moment;
// SetUp chooses English before a test begins.
std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// A visible top-level window whose labels show `message`.
bool windowShows(const std::string& message) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // Searches all levels below the window, so a label deep inside a box counts; the text has
        // to match in full.
        for (CCCustomLabel* label : top->findChildren<CCCustomLabel*>())
            if (label->text() == message)
                return true;
    }
    return false;
}

// A box left open would satisfy windowShows in a later check, so tests call this between steps and
// TearDown calls it at the end.
void closeAllWindows() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            top->close();
}

struct QBNetworkClientTest : testing::Test {
    testsupport::ScratchDir dir;
    ServiceStandIn service;
    // The client is shared by the whole process, so state such as its last error view carries over
    // from one test to the next.
    QBNetworkClient& client = QBNetworkClient::sharedQBNetworkClient();

    void SetUp() override {
        // This identifier comes back in the sign-in request as the package name and is what the
        // expected signature belongs to.
        service.installSettings(dir.path(), {{"BundleIdentifier", "com.example.client"}});
        CCLanguageManager::shareInstance().saveLanguage("en");
    }
    void TearDown() override {
        // Windows go first, while the service settings are still installed.
        closeAllWindows();
        ServiceStandIn::uninstallSettings();
    }

    // The callback keeps a reference to the result, so the result has to stay alive until the
    // answer is in; tests await it in the same scope.
    QBNetworkClient::Completion recordInto(Result& result) {
        return [&result](bool success, std::int32_t status, const std::optional<std::string>& msg,
                         const std::optional<ordered_json>& fields) {
            result = {true, success, status, msg, fields};
        };
    }
    // Uses EXPECT because ASSERT does not compile in a function that returns a value. After ten
    // seconds without an answer the test is marked failed and the result comes back with called
    // still false.
    Result await(Result& result) {
        EXPECT_TRUE(testsupport::waitUntil([&] { return result.called; }, 10000));
        return result;
    }
    // The line list request serves as the carrier for replies of any kind, since the tests that
    // use this look at how a reply is read and not at the lines.
    Result lineListAnswered(ServiceReply reply) {
        service.setReply(GET_SERVERLINE_URL, std::move(reply));
        Result result;
        client.getServerLinesCompletion(recordInto(result));
        return await(result);
    }
};

} // namespace

TEST_F(QBNetworkClientTest, ReadsTheEnvelope) {
    const std::string abnormal = text("TheServerIsAbnormal");
    struct Case {
        const char* name;
        ServiceReply reply;
        std::int32_t status;
        std::optional<std::string> msg;
        std::optional<ordered_json> fields;
    };
    // The rules behind the table: a missing message is filled with the standard text for status 0
    // and -1 but stays missing for 1, 2 and 3. A message that is not text is dropped, as are
    // fields that are neither object nor array. An object with content but no status counts as 0,
    // while an empty object counts as unreadable and gives -1.
    const std::vector<Case> cases = {
        {"status only", ServiceReply::packed({{"status", 1}}), 1, std::nullopt, std::nullopt},
        {"status 2 keeps no message", ServiceReply::packed({{"status", 2}}), 2, std::nullopt, std::nullopt},
        {"status 0 without message", ServiceReply::packed({{"status", 0}}), 0, abnormal, std::nullopt},
        {"status 0 with message", ServiceReply::envelope(0, "refused"), 0, "refused", std::nullopt},
        {"status -1", ServiceReply::packed({{"status", -1}, {"fields", {{"a", 1}}}}), -1, abnormal,
         ordered_json{{"a", 1}}},
        {"msg a number, fields a number", ServiceReply::packed({{"status", 1}, {"msg", 5}, {"fields", 3}}), 1,
         std::nullopt, std::nullopt},
        {"fields a text", ServiceReply::packed({{"status", 1}, {"msg", "m"}, {"fields", "x"}}), 1, "m", std::nullopt},
        {"fields an array", ServiceReply::envelope(1, std::nullopt, ordered_json::array({1, 2})), 1, std::nullopt,
         ordered_json::array({1, 2})},
        {"status as text", ServiceReply::packed({{"status", "3"}}), 3, std::nullopt, std::nullopt},
        {"no status", ServiceReply::packed({{"msg", "hello"}}), 0, "hello", std::nullopt},
        {"empty object", ServiceReply::packed(ordered_json::object()), -1, abnormal, std::nullopt},
        {"garbage", ServiceReply::garbage(), -1, abnormal, std::nullopt},
        {"empty body", ServiceReply::empty(), -1, abnormal, std::nullopt},
        {"plain JSON", ServiceReply::rawBody("{\"status\":1}"), -1, abnormal, std::nullopt},
        {"packed array", ServiceReply::packed(ordered_json::array({1})), -1, abnormal, std::nullopt},
        {"packed in the other mode",
         [] {
             ServiceReply reply = ServiceReply::packed({{"status", 1}});
             // The line list is expected uncompressed. Packed the other way the reply cannot be
             // read, so it ends like garbage with -1.
             reply.compressed = true;
             return reply;
         }(),
         -1, abnormal, std::nullopt},
    };
    for (const Case& c : cases) {
        Result result = lineListAnswered(c.reply);
        // success says that an answer arrived, not that it was good: even garbage gives true, and
        // the status carries the rest.
        EXPECT_TRUE(result.success) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.msg, c.msg) << c.name;
        EXPECT_EQ(result.fields, c.fields) << c.name;
    }
}

TEST_F(QBNetworkClientTest, TransportFailureReportsNetworkError) {
    // No HTTP answer arrives at all. This is told apart from an unreadable one by success = false
    // and status 0, where garbage gives true and -1.
    Result result = lineListAnswered(ServiceReply::closeConnection());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.msg, text("NetworkError"));
    EXPECT_FALSE(result.fields);
}

TEST_F(QBNetworkClientTest, ServerErrorPassesTheBodyThenOpensTheMaintenanceBox) {
    // The text is expected in Chinese although SetUp chose English, so the box does not follow the
    // language.
    const std::string maintenance = "服务器维护中，账号临时下线，请稍后重试噢~";
    Result result = lineListAnswered(ServiceReply::packed({{"status", 1}, {"msg", "busy"}}, 503));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.msg, "busy");
    // The completion has already run when this wait starts; the box may open a little later.
    EXPECT_TRUE(testsupport::waitUntil([&] { return windowShows(maintenance); }, 2000));
    // Has to be closed here, or the next check would find this box and pass without a new one.
    closeAllWindows();

    // The box depends on the HTTP code and not on the body: an unreadable reply with 500 opens it
    // as well.
    Result garbage = lineListAnswered(ServiceReply::garbage(500));
    EXPECT_EQ(garbage.status, -1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return windowShows(maintenance); }, 2000));
    closeAllWindows();

    // 499 lies just below the server errors, so it marks the lower edge of the range that opens
    // the box.
    lineListAnswered(ServiceReply::packed({{"status", 1}}, 499));
    // Since the box may open after the completion, the loop runs for a moment before its absence
    // means anything.
    testsupport::processEventsFor(50);
    EXPECT_FALSE(windowShows(maintenance));
}

TEST_F(QBNetworkClientTest, SessionErrorOpensTheDialogExceptForSignOutAndUploads) {
    const std::string loggedOut = text("Youraccountislogged");
    // Fetched with the language of SetUp; the dialog's title is compared with it, and the last
    // check makes sure that no window shows it again.
    CCTokenErrorView* before = client.errorView();
    Result lines = lineListAnswered(ServiceReply::envelope(-5, "other device"));
    EXPECT_EQ(lines.status, -5);
    EXPECT_EQ(lines.msg, "other device");
    ASSERT_NE(client.errorView(), nullptr);
    // An earlier test may have left a view in the shared client, so being non-null is not enough:
    // it has to be a different one.
    EXPECT_NE(client.errorView(), before);
    EXPECT_EQ(client.errorView()->box()->title(), loggedOut);
    EXPECT_TRUE(client.errorView()->box()->window()->isVisible());
    closeAllWindows();

    // Kept as a marker: if a later call opened the dialog again, the client would hold another
    // view.
    CCTokenErrorView* afterLines = client.errorView();
    service.setReply(LOGOUT_ACCOUNT_URL, ServiceReply::envelope(-5));
    Result logout;
    // The caller still gets the -5, so leaving out the dialog does not hide the status.
    client.userLogoutWithUserId(7, "tok", recordInto(logout));
    EXPECT_EQ(await(logout).status, -5);
    EXPECT_EQ(client.errorView(), afterLines) << "sign-out never opens the dialog";

    service.setReply("v4/analysis/event.do", ServiceReply::envelope(-5));
    Result upload;
    client.reportWithDictionary(EventInfo(), ordered_json::array(), recordInto(upload));
    EXPECT_EQ(await(upload).status, -5);
    EXPECT_EQ(client.errorView(), afterLines) << "the compressed upload has no session check";
    EXPECT_FALSE(windowShows(loggedOut));
}

TEST_F(QBNetworkClientTest, LangIsTheInterfaceLanguageAndReplacesTheCallers) {
    // French stands for any language without a translation of its own in the protocol: it is sent
    // as "en".
    const std::vector<std::pair<std::string, std::string>> languages = {
        {"zh-Hans", "zh_cn"}, {"zh-Hant", "zh_tw"}, {"en", "en"}, {"fr", "en"}};
    service.setReply(USER_REFRESH_URL, ServiceReply::envelope(1));
    for (const auto& [language, lang] : languages) {
        CCLanguageManager::shareInstance().saveLanguage(language);
        EXPECT_EQ(client.currentLanguage(), lang) << language;
        Result result;
        // "CN-zh" is the language passed by the caller; the body checked below must carry the
        // interface language in its place.
        client.userRefreshWithUserId(12, "tok", "CN-zh", recordInto(result));
        await(result);
        auto sent = service.lastRequest(USER_REFRESH_URL);
        ASSERT_TRUE(sent && sent->json);
        // ordered_json compares its keys in order too, so this also fixes the place of lang
        // between userId and token.
        EXPECT_EQ(*sent->json, (ordered_json{{"userId", 12}, {"lang", lang}, {"token", "tok"}})) << language;
        EXPECT_FALSE(sent->compressed);
    }
}

TEST_F(QBNetworkClientTest, SignInSendsTheTwentySevenParametersInOrder) {
    // Fixes the random draws at 0, so the verify value that was sent can be computed again below.
    UIUtils::setRandomSource([](std::uint32_t) { return 0u; });
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(1, std::nullopt, ordered_json{{"userId", 3}}));
    Result result;
    client.userLoginWithOpenId("me@mail.example", "p&ss=word", 4, "", recordInto(result));
    await(result);
    auto sent = service.lastRequest(LOGIN_ACCOUNT_URL);
    ASSERT_TRUE(sent && sent->json);
    const ordered_json& p = *sent->json;
    std::vector<std::string> keys;
    // The body keeps the order in which keys were written, so comparing the two lists checks
    // order, missing keys and extra keys at once.
    for (const auto& item : p.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"time",
                                              "openId",
                                              "password",
                                              "loginType",
                                              "nickName",
                                              "deviceId",
                                              "mac",
                                              "imei",
                                              "udid",
                                              "openUdid",
                                              "uuid",
                                              "idfa",
                                              "os",
                                              "osVersion",
                                              "manufacture",
                                              "deviceType",
                                              "clientVersion",
                                              "promoPlatformCode",
                                              "verify",
                                              "signature",
                                              "certification",
                                              "userId",
                                              "lang",
                                              "sdkPartnerKey",
                                              "sdkPartnerUserId",
                                              "packagename",
                                              "appId"}));
    const std::string uuid = UIUtils::getUUID();
    // The moment of sending cannot be known beforehand, so it is read from the request. Its length
    // is checked and it then feeds the verify value; 17 characters is the length of a stamp such
    // as 20240101000000000.
    const std::string time = p["time"];
    EXPECT_EQ(time.size(), 17u);
    EXPECT_EQ(p["openId"], "me@mail.example");
    EXPECT_EQ(p["password"], "p&ss=word");
    EXPECT_EQ(p["loginType"], 4);
    EXPECT_EQ(p["nickName"], "");
    // The four device identifiers all carry the same value, the one getUUID() returns.
    for (const char* key : {"deviceId", "udid", "openUdid", "uuid"})
        EXPECT_EQ(p[key], uuid) << key;
    EXPECT_EQ(p["mac"], UIUtils::getMac());
    EXPECT_EQ(p["imei"], "");
    EXPECT_EQ(p["idfa"], "ddacdb7579921238");
    EXPECT_EQ(p["os"], "IOS");
    EXPECT_EQ(p["osVersion"], UIUtils::getSystemVersion());
    EXPECT_EQ(p["manufacture"], "Apple Inc");
    EXPECT_EQ(p["deviceType"], "mac");
    EXPECT_EQ(p["clientVersion"], "1.0.9");
    EXPECT_EQ(p["promoPlatformCode"], 400000090);
    // With the same random draws, the verify value of the sent "time" is the one sent.
    EXPECT_EQ(p["verify"], UIUtils::makeVerifyCode(uuid, time, UIUtils::kVerifyInsertPosition));
    // The signature of "com.example.client", from the shared vectors.
    EXPECT_EQ(p["signature"], "Y2JlMTNkZjA5OGM3NDIyYjNmMzEzMTBiNTM5ZDk1ODA=");
    EXPECT_EQ(p["certification"], p["signature"]);
    EXPECT_EQ(p["userId"], "");
    EXPECT_EQ(p["lang"], "en");
    EXPECT_EQ(p["sdkPartnerKey"], "");
    EXPECT_EQ(p["sdkPartnerUserId"], "");
    EXPECT_EQ(p["packagename"], "com.example.client");
    EXPECT_EQ(p["appId"], 3);
    // The source is shared by the process, so it is taken away again before other tests run.
    UIUtils::setRandomSource(nullptr);
}

TEST_F(QBNetworkClientTest, EachOperationSendsItsPathAndParameters) {
    // Answers whatever path has no reply of its own, so the cases need no setup one by one.
    service.setDefaultReply(ServiceReply::envelope(1));
    struct Case {
        const char* path;
        std::function<void(QBNetworkClient::Completion)> call;
        ordered_json expected; // without "time", checked apart
    };
    // The value of os differs by operation: the line list and the version check send "MAC", the
    // client configuration sends "IOS". Where the caller gives no lang, it is added at the end.
    const std::vector<Case> cases = {
        {"/v4/user/logout.do",
         [&](auto done) { client.userLogoutWithUserId(5, "t", done); },
         {{"userId", 5}, {"token", "t"}, {"lang", "en"}}},
        {"/v4/orlux/getAuthority.do",
         [&](auto done) { client.getAuthorityInfoWithUserId(5, "t", done); },
         {{"userId", 5}, {"token", "t"}, {"lang", "en"}}},
        {"/v4/orlux/getFreeAuthority.do",
         [&](auto done) { client.getFreeAuthorityWithCompletion(done); },
         {{"mac", UIUtils::getMac()}, {"openUdid", UIUtils::getUUID()}, {"lang", "en"}}},
        {"/v4/orlux/getLines.do",
         [&](auto done) { client.getServerLinesCompletion(done); },
         {{"os", "MAC"}, {"clientVersion", "1.0.9"}, {"lang", "en"}}},
        {"/v4/client/conf.do",
         [&](auto done) { client.clientConfigCompletion(done); },
         {{"os", "IOS"}, {"lang", "en"}}},
        {"/v4/client/versionCheck.do",
         [&](auto done) { client.versionCheckCompletion(done); },
         {{"clientVersion", "1.0.9"}, {"os", "MAC"}, {"lang", "en"}}},
    };
    for (const Case& c : cases) {
        Result result;
        c.call(recordInto(result));
        // Waiting for the answer makes sure that the request has reached the service before it is
        // looked up.
        EXPECT_EQ(await(result).status, 1) << c.path;
        auto sent = service.lastRequest(c.path);
        ASSERT_TRUE(sent && sent->json) << c.path;
        ordered_json body = *sent->json;
        // Where a time is sent it has to be the first key. Its value changes from run to run, so
        // it is checked for length and removed before the comparison.
        if (body.contains("time")) {
            EXPECT_EQ(body.begin().key(), "time");
            EXPECT_EQ(body["time"].get<std::string>().size(), 17u);
            body.erase("time");
        }
        EXPECT_EQ(body, c.expected) << c.path;
        EXPECT_EQ(sent->method, "POST");
    }
}

TEST_F(QBNetworkClientTest, UploadGoesCompressedWithoutLang) {
    EventInfo info;
    info.setUserId(42);
    info.setToken("tok");
    info.setOs(2);
    info.setAppVersion("1.0.9");
    info.setPackageName("com.example.client");
    info.setSource("mac");
    info.setSourceVersion("13");
    const ordered_json events = ordered_json::array({{{"name", "$AppStart"}, {"time", "20240101000000000"}}});
    service.setReply("v4/analysis/event.do", ServiceReply::envelope(1));
    Result result;
    client.reportWithDictionary(info, events, recordInto(result));
    EXPECT_EQ(await(result).status, 1);
    auto sent = service.lastRequest("v4/analysis/event.do");
    ASSERT_TRUE(sent && sent->json);
    EXPECT_TRUE(sent->compressed);
    // The compression is announced in the address as the bare word "gzip", while the parameters
    // travel in the body.
    EXPECT_EQ(sent->query, "gzip");
    // A partner key was not set, yet it is sent as empty text. The events come last under "event",
    // and there is no lang, unlike in the other operations.
    EXPECT_EQ(*sent->json, (ordered_json{{"userId", 42},
                                         {"token", "tok"},
                                         {"os", 2},
                                         {"appVersion", "1.0.9"},
                                         {"packageName", "com.example.client"},
                                         {"source", "mac"},
                                         {"sourceVersion", "13"},
                                         {"sdkPartnerKey", ""},
                                         {"event", events}}));
}

TEST_F(QBNetworkClientTest, PageViewHitKeepsItsFourPairsAndEscapesValues) {
    // The identifier holds the characters that would break a query apart. "a&b=c d" has to arrive
    // as "a%26b%3Dc%20d", with the space as %20 and not as a plus sign.
    service.installSettings(dir.path(), {{"AnalyticsId", "a&b=c d"}});
    service.setReply("collect", ServiceReply::empty(200));
    client.recordToGA();
    // The hit has no completion to wait for, so the test waits until the service has seen one
    // request.
    ASSERT_TRUE(service.waitForRequests("collect", 1));
    auto sent = service.lastRequest("collect");
    EXPECT_EQ(sent->method, "POST");
    // The four pairs travel in the query although the method is POST.
    EXPECT_TRUE(sent->rawBody.empty());
    EXPECT_EQ(sent->query,
              "v=1.0.9&tid=a%26b%3Dc%20d&cid=" + StringCrypto::urlEncoded(UIUtils::getUUID()) + "&t=pageview");
}

TEST_F(QBNetworkClientTest, PingHandsOverToTheInstalledPinger) {
    std::string pingedUrl;
    double pingedTimeout = 0;
    // The pinger is shared by all callers and captures locals of this test by reference, so it has
    // to be taken away before the test ends.
    QBNetworkClient::setPinger([&](const std::string& url, double timeout, std::int32_t tag,
                                   QBNetworkClient::PingSuccess success, QBNetworkClient::PingFailure) {
        pingedUrl = url;
        pingedTimeout = timeout;
        // Answers within the call, which is why the values below can be checked without waiting.
        success(tag, 0.25);
    });
    std::int32_t gotTag = 0;
    double gotSeconds = 0;
    client.pingHost(
        "http://10.1.2.3", 10, 9,
        [&](std::int32_t tag, double seconds) {
            gotTag = tag;
            gotSeconds = seconds;
        },
        nullptr);
    EXPECT_EQ(pingedUrl, "http://10.1.2.3");
    EXPECT_EQ(pingedTimeout, 10);
    EXPECT_EQ(gotTag, 9);
    EXPECT_EQ(gotSeconds, 0.25);

    // Without a pinger the call must still end, through the failure callback and with the caller's
    // own tag, here 4.
    QBNetworkClient::setPinger(nullptr);
    bool failed = false;
    client.pingHost("http://10.1.2.3", 10, 4, nullptr,
                    [&](const platform::EchoError&, std::int32_t tag, double) { failed = tag == 4; });
    // This failure may come later and not within pingHost, so it needs a wait; failed stays false
    // if the tag is wrong.
    EXPECT_TRUE(testsupport::waitUntil([&] { return failed; }, 2000));
}

TEST_F(QBNetworkClientTest, DownloadStoresTheFile) {
    service.setReply("speedtest.jpg", ServiceReply::rawBody("0123456789"));
    const std::string path = dir.file("download.bin");
    bool moved = false;
    // Set by both callbacks, so a failed download ends the wait early instead of running into the
    // time limit; moved then tells which way it went.
    bool done = false;
    // The file is given its final path here, inside the scratch directory, so nothing is left
    // behind after the test.
    auto task = client.downloadFileUrl(
        service.baseUrl() + "speedtest.jpg", 60, path, nullptr,
        [&](bool ok, std::int64_t, auto, auto, double) {
            moved = ok;
            done = true;
        },
        [&](const NetworkError&) { done = true; });
    EXPECT_NE(task, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
    // Checked before the file is read, so a failed move is reported as such and not just as wrong
    // content.
    EXPECT_TRUE(moved);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789");
}

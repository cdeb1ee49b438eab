#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "Mapper/AuthorityInfoMapper.h"
#include "common/UIUtils.h"
#include "tests/BaseViewModel/StandInServiceFixture.h"

#include <algorithm>
#include <set>

using testsupport::ServiceReply;
using nlohmann::ordered_json;

namespace {

constexpr const char* kEventPath = "v4/analysis/event.do";

class AnalyticsViewModelTest : public StandInServiceFixture {
protected:
    AnalyticsViewModel& vm() { return AnalyticsViewModel::sharedBaseViewModel(); }

    // Builds the row with the view model's own eventRow(), then overwrites the account, so one
    // test can queue rows for several users without signing in. The row goes straight to the DAO
    // and waits there for report().
    EventInfo storedRow(int userId, const std::string& token, const std::string& name) {
        EventInfo row = vm().eventRow(name, ordered_json{{"event", name}});
        row.setUserId(userId);
        row.setToken(token);
        EXPECT_TRUE(vm().eventDao().add(row));
        return row;
    }

    // A row without a name is listed as "", so the size of the result is still the number of
    // stored rows.
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const EventInfo& row : vm().eventDao().getInfoArray())
            names.push_back(row.name().value_or(""));
        return names;
    }

    // Expects a parsed body: callers check request.json first. A missing "event" or "name" makes
    // at() throw, which fails the test.
    static std::vector<std::string> uploadedNames(const testsupport::ServiceRequest& request) {
        std::vector<std::string> names;
        for (const auto& entry : request.json->at("event"))
            names.push_back(entry.at("name").get<std::string>());
        return names;
    }
};

} // namespace

TEST_F(AnalyticsViewModelTest, QueuedEventsOfTwoAccountsGoOutAsTwoUploads) {
    storedRow(7, "token-a", "a1");
    storedRow(9, "token-b", "b1");
    storedRow(7, "token-a", "a2");
    // Accepted, but only after a row has been stored while the uploads were on their way.
    m_service.setReply(kEventPath, [] {
        ServiceReply reply = ServiceReply::envelope(1);
        // The delay holds both uploads open long enough for another row to be stored before either
        // is accepted.
        reply.delayMs = 300;
        return reply;
    }());

    vm().report();
    ASSERT_TRUE(m_service.waitForRequests(kEventPath, 2, 20000));
    // Has the same user and token as an upload in flight. Deleting by account on acceptance would
    // lose this row unsent; only deleting exactly the rows that were sent keeps it.
    storedRow(7, "token-a", "late");

    const auto uploads = m_service.requests(kEventPath);
    ASSERT_EQ(uploads.size(), 2u);
    // Keyed by user, so the checks do not depend on which upload arrives first.
    std::map<int, testsupport::ServiceRequest> byUser;
    for (const auto& upload : uploads) {
        ASSERT_TRUE(upload.json.has_value());
        EXPECT_TRUE(upload.compressed);
        EXPECT_FALSE(upload.json->contains("lang"));
        byUser[upload.json->at("userId").get<int>()] = upload;
    }
    ASSERT_EQ(byUser.size(), 2u);
    EXPECT_EQ(byUser[7].json->at("token"), "token-a");
    EXPECT_EQ(uploadedNames(byUser[7]), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(byUser[9].json->at("token"), "token-b");
    EXPECT_EQ(uploadedNames(byUser[9]), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(byUser[9].json->at("os"), 3);
    EXPECT_EQ(byUser[9].json->at("source"), "ORLUX");

    // Four rows were stored and three were sent, so one must remain. The extra 100 ms would reveal
    // a late deletion of that one too.
    EXPECT_TRUE(testsupport::waitUntil([&] { return storedNames().size() == 1; }, 20000));
    testsupport::processEventsFor(100);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"late"}));
}

TEST_F(AnalyticsViewModelTest, RefusedOrBrokenUploadsKeepTheRows) {
    // Covers other status values, unreadable and empty bodies, an HTTP error and a dropped
    // connection. The same row goes through all seven rounds, so one wrong deletion also breaks
    // the rounds after it.
    const std::vector<ServiceReply> replies = {ServiceReply::envelope(0, "no"), ServiceReply::envelope(2),
                                               ServiceReply::envelope(-5), ServiceReply::garbage(),
                                               ServiceReply::empty(), ServiceReply::garbage(503),
                                               ServiceReply::closeConnection()};
    storedRow(7, "token-a", "kept");
    for (const ServiceReply& reply : replies) {
        // Forgets the previous round's request; otherwise the wait below would be satisfied at
        // once by the old one.
        m_service.clearRequests();
        m_service.setReply(kEventPath, reply);
        vm().report();
        ASSERT_TRUE(m_service.waitForRequests(kEventPath, 1, 20000));
        // The wait above ends when the request arrives, not when its reply has been handled, so
        // the reply needs this time to take effect.
        testsupport::processEventsFor(300);
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"kept"}));
    }
    // An accepted body counts whatever the HTTP status.
    m_service.setReply(kEventPath, ServiceReply::packed(ordered_json{{"status", 1}}, 500));
    vm().report();
    EXPECT_TRUE(testsupport::waitUntil([&] { return storedNames().empty(); }, 20000));
}

TEST_F(AnalyticsViewModelTest, SignedOutEventIsStoredUploadedAndDeleted) {
    m_service.setReply("txt", ServiceReply::rawBody("203.0.113.7"));
    m_service.setReply(kEventPath, ServiceReply::envelope(1));
    // Passes its own "$os" to show that the view model's value wins: "Linux" goes in and "Mac" is
    // uploaded. The apostrophe in "it's" must survive storing and uploading unchanged.
    vm().event("OperateRules", ordered_json{{"$os", "Linux"}, {"rule", "it's"}});

    ASSERT_TRUE(m_service.waitForRequests(kEventPath, 1, 20000));
    const auto upload = *m_service.lastRequest(kEventPath);
    EXPECT_EQ(upload.json->at("userId"), 0);
    EXPECT_EQ(upload.json->at("token"), "");
    ASSERT_EQ(upload.json->at("event").size(), 1u);
    const ordered_json& entry = upload.json->at("event")[0];
    EXPECT_EQ(entry.at("name"), "OperateRules");
    EXPECT_EQ(entry.at("time").get<std::string>().size(), 17u);
    const ordered_json& object = entry.at("desc");
    EXPECT_EQ(object.at("project"), "ORLUX");
    EXPECT_EQ(object.at("event"), "OperateRules");
    // Without an account the device's UUID identifies the sender; a signed-in user is identified
    // by the user ID as text, such as "42".
    EXPECT_EQ(object.at("distinct_id"), UIUtils::getUUID());
    const ordered_json& properties = object.at("properties");
    EXPECT_EQ(properties.at("$os"), "Mac");
    EXPECT_EQ(properties.at("rule"), "it's");
    EXPECT_EQ(properties.at("$app_version"), "1.0.9");
    EXPECT_EQ(properties.at("$ip"), "203.0.113.7");
    // -1 stands for no account, as opposed to the 1 of a signed-in VIP user.
    EXPECT_EQ(properties.at("is_vip"), -1);
    EXPECT_TRUE(m_service.lastRequest("txt").has_value());

    EXPECT_TRUE(testsupport::waitUntil([&] { return storedNames().empty(); }, 20000));
}

TEST_F(AnalyticsViewModelTest, SignedInEventCarriesTheAccount) {
    User user;
    user.setUserId(42);
    user.setOpenId(std::string("a@b.example"));
    user.setToken(std::string("tok"));
    user.setIsVip(true);
    UserViewModel::sharedBaseViewModel().setUser(user);
    // Status 0 refuses the upload, so the row stays in the store and can be examined at the end.
    m_service.setReply(kEventPath, ServiceReply::envelope(0));

    vm().event("StartConnectVPN");
    ASSERT_TRUE(m_service.waitForRequests(kEventPath, 1, 20000));
    const auto upload = *m_service.lastRequest(kEventPath);
    EXPECT_EQ(upload.json->at("userId"), 42);
    EXPECT_EQ(upload.json->at("token"), "tok");
    const ordered_json& object = upload.json->at("event")[0].at("desc");
    EXPECT_EQ(object.at("distinct_id"), "42");
    EXPECT_EQ(object.at("properties").at("is_vip"), 1);

    const auto rows = vm().eventDao().getInfoArray();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].userId(), 42);
    EXPECT_EQ(rows[0].token(), "tok");
    EXPECT_EQ(rows[0].packageName(), AuthorityInfoMapper::bundleIdentifier());
}

TEST_F(AnalyticsViewModelTest, EventWithoutNameRecordsNothing) {
    vm().event(std::nullopt, ordered_json{{"a", 1}});
    // Nothing signals that an event was ignored, so the test gives a wrong store or upload time to
    // show up.
    testsupport::processEventsFor(300);
    EXPECT_TRUE(storedNames().empty());
    EXPECT_EQ(m_service.requestCount(kEventPath), 0u);
}

// The limit lies between 20 and 21 characters: the 20-digit text is returned, the 21-digit one
// gives "". Blank text, invalid UTF-8 and HTTP errors give "" as well, so here, unlike for event
// uploads, the HTTP status matters.
TEST_F(AnalyticsViewModelTest, IpLookupTakesOnlyShortTexts) {
    struct Case {
        ServiceReply reply;
        std::string ip;
    };
    const std::vector<Case> cases = {
        {ServiceReply::rawBody("2001:db8::1"), "2001:db8::1"},
        {ServiceReply::rawBody("12345678901234567890"), "12345678901234567890"},
        {ServiceReply::rawBody("123456789012345678901"), ""},
        {ServiceReply::rawBody(" \n "), ""},
        {ServiceReply::rawBody(""), ""},
        {ServiceReply::rawBody("\xff\xfe"), ""},
        {ServiceReply::rawBody("1.2.3.4", 500), ""},
        {ServiceReply::rawBody("1.2.3.4", 404), ""},
        {ServiceReply::closeConnection(), ""},
    };
    for (const Case& c : cases) {
        // One reply is queued for each lookup. The final count proves that every lookup sent
        // exactly one request, so no address was reused and no failure was retried.
        m_service.queueReply("txt", c.reply);
        EXPECT_EQ(vm().getIp(), c.ip) << c.reply.raw;
    }
    EXPECT_EQ(m_service.requests("txt").size(), cases.size());
}

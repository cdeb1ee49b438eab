#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/AnalyticsViewModel.h"
#include "Mapper/ServerLineMapper.h"
#include "dao/Preference.h"
#include "tests/BaseViewModel/StandInServiceFixture.h"
#include "tests/support/LineJson.h"

#include <chrono>

using nlohmann::ordered_json;
using testsupport::lineJson;
using testsupport::ServiceReply;

namespace {

// Replies are set and requests are counted under this one path, so both sides look at the same
// call.
constexpr const char* kLinesPath = "v4/orlux/getLines.do";

class ServerLineViewModelTest : public StandInServiceFixture {
protected:
    ServerLineViewModel& vm() { return ServerLineViewModel::sharedBaseViewModel(); }

    // Turns the callback into a value: the completion handed in by awaitAnswer fills the returned
    // answer, whose calls member shows whether it ran exactly once.
    ServiceAnswer fetch() {
        return awaitAnswer([this](auto completion) { vm().getServerLineCompletion(completion); });
    }

    // The list sits under "lines" in an answer of status 1 without a message, the form the view
    // model takes as a success.
    static ServiceReply lines(const ordered_json& list) {
        return ServiceReply::envelope(1, std::nullopt, ordered_json{{"lines", list}});
    }

    // Keeps list order, so comparing the result checks order as well as membership. A line without
    // a host still takes a place, as an empty text.
    static std::vector<std::string> hosts(const std::vector<ServerLineInfo>& list) {
        std::vector<std::string> result;
        for (const ServerLineInfo& info : list)
            result.push_back(info.host().value_or(""));
        return result;
    }

    // Goes through ServerLineMapper, so the current line is built from the same JSON shape as the
    // lines in a reply.
    static void storeCurrent(const ordered_json& dict) {
        Preference::sharedPreference().setCurrentServerLine(ServerLineMapper::dictToInfoWithDict(dict));
    }

    // Gives four lines, hence the sizes of 4 below. The split goes by the fourth argument: 0 for
    // Shanghai and Beijing, 1 for Tokyo, and 2 for Odd, which falls in neither half.
    static ordered_json threeLines() {
        return ordered_json::array({lineJson("Shanghai", "sh.example", 8001, 0),
                                    lineJson("Tokyo", "tk.example", 8002, 1), lineJson("Odd", "odd.example", 8003, 2),
                                    lineJson("Beijing", "bj.example", 8004, 0, 1)});
    }
};

} // namespace

TEST_F(ServerLineViewModelTest, FetchStoresTheListAndSplitsIt) {
    // Same name, host and port as the Tokyo entry in the reply, so the fetch must leave it
    // current.
    storeCurrent(lineJson("Tokyo", "tk.example", 8002, 1));
    m_service.setReply(kLinesPath, lines(threeLines()));
    const ServiceAnswer answer = fetch();
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.status, 1);

    const auto request = m_service.lastRequest(kLinesPath);
    // An ASSERT, because the next lines dereference both the request and its JSON.
    ASSERT_TRUE(request && request->json);
    EXPECT_EQ(request->json->at("os"), "MAC");
    EXPECT_EQ(request->json->at("clientVersion"), "1.0.9");

    EXPECT_EQ(hosts(vm().serverLines()),
              (std::vector<std::string>{"sh.example", "tk.example", "odd.example", "bj.example"}));
    EXPECT_EQ(hosts(vm().chinaServerList()), (std::vector<std::string>{"sh.example", "bj.example"}));
    // odd.example appears only in the full list, so the two halves hold 3 of the 4 lines.
    EXPECT_EQ(hosts(vm().otherServerList()), (std::vector<std::string>{"tk.example"}));
    EXPECT_EQ(hosts(Preference::sharedPreference().getLineInfoArray()), hosts(vm().serverLines()));
    // The current line is still offered, so it stays.
    ASSERT_TRUE(vm().currentLine().has_value());
    EXPECT_EQ(vm().currentLine()->host(), "tk.example");
    EXPECT_EQ(postedCount("CloseSocksAction"), 0u);
    EXPECT_EQ(postedCount("MenuNotification"), 1u);
}

TEST_F(ServerLineViewModelTest, ListWithinADaySendsNoRequestAndIsDueADayLater) {
    m_service.setReply(kLinesPath, lines(threeLines()));
    ASSERT_EQ(fetch().status, 1);
    ASSERT_EQ(m_service.requestCount(kLinesPath), 1u);

    // The answer now comes from the kept list, yet the completion must still run once and report
    // success, or a caller waiting on it would hang.
    const ServiceAnswer again = fetch();
    EXPECT_EQ(again.calls, 1);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(again.status, 1);
    EXPECT_FALSE(again.msg.has_value());
    EXPECT_EQ(m_service.requestCount(kLinesPath), 1u);
    EXPECT_EQ(vm().serverLines().size(), 4u);

    // 86401 seconds is one second more than a day (24 * 3600 = 86400), which makes the list due.
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(86401);
    Preference::sharedPreference().setClock([later] { return later; });
    EXPECT_EQ(fetch().status, 1);
    // Preference is shared, so the moved clock is taken out as soon as the fetch is over.
    Preference::sharedPreference().setClock(nullptr);
    EXPECT_EQ(m_service.requestCount(kLinesPath), 2u);
}

// The good reply is queued for the first fetch only; the empty one set afterwards answers both
// later fetches.
TEST_F(ServerLineViewModelTest, EmptyListKeepsTheOldOneAndStaysDue) {
    m_service.queueReply(kLinesPath, lines(threeLines()));
    ASSERT_EQ(fetch().status, 1);
    // Make the list due again, then answer with no lines twice.
    Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::string());
    m_service.setReply(kLinesPath, lines(ordered_json::array()));
    // Copied into a string, since the vector returned by hosts() is gone at the end of the
    // statement.
    const std::string storedBefore = hosts(Preference::sharedPreference().getLineInfoArray()).front();

    EXPECT_EQ(fetch().status, 1);
    EXPECT_EQ(fetch().status, 1);
    // One good fetch plus two empty ones. The second empty fetch reaches the service only because
    // the first did not renew the update date.
    EXPECT_EQ(m_service.requestCount(kLinesPath), 3u);
    EXPECT_EQ(vm().serverLines().size(), 4u);
    EXPECT_EQ(Preference::sharedPreference().getLineInfoArray().size(), 4u);
    EXPECT_EQ(hosts(Preference::sharedPreference().getLineInfoArray()).front(), storedBefore);
    EXPECT_EQ(Preference::sharedPreference().getLastUpdateServerLineInfoDate(), "");
}

// Name, host and port must all match for a line to count as still offered. The first three entries
// each differ from Tokyo in just one of them; with no current line the close is posted as well.
TEST_F(ServerLineViewModelTest, CurrentLineThatLeftTheListIsCleared) {
    // Changed port, changed host, changed name, and no current line at all.
    const std::vector<std::optional<ordered_json>> currents = {lineJson("Tokyo", "tk.example", 9999, 1),
                                                               lineJson("Tokyo", "other.example", 8002, 1),
                                                               lineJson("Tokio", "tk.example", 8002, 1), std::nullopt};
    m_service.setReply(kLinesPath, lines(threeLines()));
    size_t closes = 0;
    for (const auto& current : currents) {
        // Without this the rounds after the first would fall within the day and send no request.
        Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::nullopt);
        if (current)
            storeCurrent(*current);
        else
            Preference::sharedPreference().setCurrentServerLine(std::nullopt);
        ASSERT_EQ(fetch().status, 1);
        // Posts add up over the whole test, so the expected total is 1, 2, 3 and then 4.
        EXPECT_EQ(postedCount("CloseSocksAction"), ++closes);
        EXPECT_FALSE(vm().currentLine().has_value());
    }
}

TEST_F(ServerLineViewModelTest, FailedFetchesKeepTheListAndRecordTheFailure) {
    storeCurrent(lineJson("Tokyo", "tk.example", 8002, 1));
    m_service.queueReply(kLinesPath, lines(threeLines()));
    ASSERT_EQ(fetch().status, 1);

    // Covers refusals by status, unreadable and empty bodies, an HTTP error and a dropped
    // connection. The last reply claims status 1 but carries no lines, and must still count as a
    // failure.
    const std::vector<ServiceReply> replies = {ServiceReply::envelope(0),
                                               ServiceReply::envelope(2, "later"),
                                               ServiceReply::garbage(),
                                               ServiceReply::empty(),
                                               ServiceReply::garbage(502),
                                               ServiceReply::closeConnection(),
                                               ServiceReply::rawBody("{\"status\":1}")};
    for (const ServiceReply& reply : replies) {
        Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::nullopt);
        m_service.queueReply(kLinesPath, reply);
        const ServiceAnswer answer = fetch();
        EXPECT_EQ(answer.calls, 1);
        EXPECT_NE(answer.status, 1);
    }
    // One post for each of the 7 failures and one for the good fetch at the start, 8 in all.
    EXPECT_EQ(postedCount("MenuNotification"), replies.size() + 1);
    EXPECT_EQ(vm().serverLines().size(), 4u);
    EXPECT_EQ(Preference::sharedPreference().getLineInfoArray().size(), 4u);
    EXPECT_TRUE(vm().currentLine().has_value());
    EXPECT_EQ(postedCount("CloseSocksAction"), 0u);

    // Each failure was recorded (the event uploads fail too, so the rows stay).
    auto& analytics = AnalyticsViewModel::sharedBaseViewModel();
    // The rows may arrive after the last fetch has returned, so their number is waited for.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return analytics.eventDao().getInfoArray().size() == replies.size(); }, 20000));
    const auto rows = analytics.eventDao().getInfoArray();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name(), "FailRequestLine");
    const ordered_json& properties = rows.front().desc()->at("properties");
    EXPECT_EQ(properties.at("status"), 0);
    EXPECT_EQ(properties.at("smart_mode"), false);
    EXPECT_TRUE(properties.at("msg").is_string());
}

/*
 * Tests Preference, which turns settings such as the current line, the user, flags, JSON objects
 * and update dates into texts and keeps them through a KeyValueDao. Most tests write with a setter
 * and read with the matching getter, then look at the decrypted row where the stored form matters.
 * Some put odd text into a row through a second KeyValueDao, which works because both use the same
 * configured file. Clearing a setting often stores an empty text or object and leaves the row in
 * place, so getters must treat such rows as unset. The due-time test replaces the clock.
 */
#include "dao/Preference.h"

#include "Mapper/AuthorityInfoMapper.h"
#include "dao/KeyValueDao.h"
#include "dao/StoreCipher.h"
#include "tests/dao/ScratchDatabase.h"

#include <ctime>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

ServerLineInfo line(const std::string& host, int abroad = 0) {
    ServerLineInfo info;
    info.setCnName("线路 " + host);
    info.setTwName("線路 " + host);
    info.setEnName("Line " + host);
    info.setHost(host);
    info.setPort(443);
    info.setAbroad(abroad);
    info.setRuleUrl("http://rules.velmora.example/" + host);
    return info;
}

// Builds a line in the JSON form that setLineInfo takes, where the names are a list of language
// and name pairs; the line helper above fills the object directly.
Json lineJson(const std::string& host) {
    return Json{{"lineName", Json::array({Json{{"language", "en"}, {"name", "Line " + host}}})},
                {"host", host},
                {"port", 8388}};
}

// A local wall-clock time as the clock's answer.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // tm counts years from 1900 and months from 0, so January 2024 is 124 and 0.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies to the date.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

// The table has to exist before Preference is used, so SetUp creates it and then hands the dao
// over. database is declared first, so it is built before preference and destroyed after it.
class PreferenceTest : public testing::Test {
protected:
    void SetUp() override {
        auto dao = std::make_shared<KeyValueDao>();
        ASSERT_TRUE(dao->createTable());
        preference = std::make_unique<Preference>(dao);
    }

    // The decrypted value of a row as it lies in the file.
    std::optional<std::string> storedRow(const std::string& key) {
        // Equal keys encrypt equally, so the row can be found by encrypting the key again. None
        // means there is no row, while a NULL value is decrypted as empty text.
        auto rows = database.rows("select value from key_value where key = '" + *StoreCipher::encrypt(key) + "';");
        if (rows.empty())
            return std::nullopt;
        return StoreCipher::decrypt(rows[0][0].value_or(""));
    }

    ScratchDatabase database;
    std::unique_ptr<Preference> preference;
};

} // namespace

TEST_F(PreferenceTest, FreshInstallDefaults) {
    Preference& p = *preference;
    EXPECT_TRUE(p.getFirstToApp());
    EXPECT_FALSE(p.getIsOpenSmartMode());
    EXPECT_FALSE(p.getLineSelectIndex());
    EXPECT_EQ(p.getCurrentServerLine(), std::nullopt);
    EXPECT_TRUE(p.getLineInfoArray().empty());
    // The rule list and the authority settings fall back to an empty array and an empty object,
    // unlike the JSON getters below that answer none, so callers can use them without a check.
    EXPECT_EQ(p.getMyRuleArray(), Json::array());
    EXPECT_EQ(p.getAuthorityInfo(), Json::object());
    EXPECT_EQ(p.getFreeAuthorityInfo(), Json::object());
    EXPECT_FALSE(p.getUser().has_value());
    EXPECT_EQ(p.getRemeberLoginDic(), std::nullopt);
    EXPECT_EQ(p.getPingDic(), std::nullopt);
    EXPECT_EQ(p.getClientConfig(), std::nullopt);
    EXPECT_EQ(p.getLastUpdateServerLineInfoDate(), std::nullopt);
    EXPECT_EQ(p.getLastUpdateClientConfigDate(), std::nullopt);
    EXPECT_EQ(p.getLastUpdateBoxDate(), std::nullopt);
    EXPECT_EQ(p.getUpdateVersionInfo(), std::nullopt);
    EXPECT_EQ(p.getLastUpdateRuleDateWithRuleUrl("http://rules.velmora.example/a"), std::nullopt);
    EXPECT_TRUE(database.rows("select * from key_value;").empty()) << "reading writes nothing";
}

TEST_F(PreferenceTest, CurrentLineAndLineList) {
    ASSERT_TRUE(preference->setCurrentServerLine(line("a.example", 1)));
    auto current = preference->getCurrentServerLine();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->host(), "a.example");
    EXPECT_EQ(current->abroad(), 1);
    EXPECT_EQ(current->twName(), "線路 a.example");
    EXPECT_TRUE(current->isEqualToServerLine(line("a.example", 1)));

    // Clearing the current line writes an empty object over the old row, and the getter reads that
    // as no line.
    ASSERT_TRUE(preference->setCurrentServerLine(std::nullopt));
    EXPECT_EQ(storedRow("kServerLineInfo"), "{}");
    EXPECT_EQ(preference->getCurrentServerLine(), std::nullopt);

    // The empty object and the plain text are no usable lines and are skipped, so four entries
    // give two lines in their original order.
    Json fields{{"lines", Json::array({lineJson("one"), Json::object(), "not a line", lineJson("two")})}, {"count", 2}};
    ASSERT_TRUE(preference->setLineInfo(fields));
    auto lines = preference->getLineInfoArray();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].host(), "one");
    EXPECT_EQ(lines[1].host(), "two");
    EXPECT_EQ(lines[1].port(), 8388);

    ASSERT_TRUE(preference->setLineInfo(Json{{"count", 0}}));
    EXPECT_TRUE(preference->getLineInfoArray().empty());
    ASSERT_TRUE(preference->setLineInfo(std::nullopt));
    EXPECT_EQ(storedRow("ServerLineInfoArray"), "");
    EXPECT_TRUE(preference->getLineInfoArray().empty());
}

TEST_F(PreferenceTest, SignInRememberedAndSignOut) {
    User user;
    user.setToken("sess-4711");
    user.setOpenId("a@b.cn");
    user.setPassword("hunter2-secret");
    user.setUserId(42);
    user.setIsVip(true);
    ASSERT_TRUE(preference->setUser(user));
    ASSERT_TRUE(preference->setRemeberLoginDic(Json{{"email", "a@b.cn"}, {"pwd", "hunter2-secret"}, {"selectPot", true}}));
    // Just the known fields survive: extra is dropped, and the result also carries packageName,
    // filled with the bundle identifier.
    ASSERT_TRUE(preference->setAuthorityInfo(Json{{"authKey", "k"}, {"cpOrderNo", "c"}, {"extra", 1}}));

    auto read = preference->getUser();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->password(), "hunter2-secret");
    EXPECT_EQ(read->token(), "sess-4711");
    EXPECT_EQ(read->userId(), 42);
    EXPECT_TRUE(read->isVip());
    EXPECT_EQ(preference->getRemeberLoginDic().value()["pwd"], "hunter2-secret");
    Json authority = preference->getAuthorityInfo();
    EXPECT_EQ(authority, (Json{{"authKey", "k"}, {"cpOrderNo", "c"}, {"packageName", AuthorityInfoMapper::bundleIdentifier()}}));

    // The password went in twice, with the user and with the remembered sign-in, so both columns
    // of all rows are searched for a part of it.
    for (const auto& row : database.rows("select key, value from key_value;"))
        for (const auto& column : row)
            EXPECT_EQ(column.value_or("").find("hunter2"), std::string::npos) << "no password in readable form";

    // Signing out overwrites the row with empty text and does not delete it; the getter has to
    // read that as no user.
    ASSERT_TRUE(preference->setUser(std::nullopt));
    ASSERT_TRUE(preference->setAuthorityInfo(std::nullopt));
    EXPECT_EQ(storedRow("UserInfo"), "");
    EXPECT_FALSE(preference->getUser().has_value());
    EXPECT_EQ(preference->getAuthorityInfo(), Json::object());
}

TEST_F(PreferenceTest, RuleDatesPerAddress) {
    const std::string a = "http://rules.velmora.example/a", b = "http://rules.velmora.example/b";
    ASSERT_TRUE(preference->setLastUpdateRuleDate("2024-02-01 10:00:00", a));
    ASSERT_TRUE(preference->setLastUpdateRuleDate("2024-02-02 11:00:00", b));
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(a), "2024-02-01 10:00:00");
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(b), "2024-02-02 11:00:00");

    // An empty date and a missing date both clear the entry of that one address.
    ASSERT_TRUE(preference->setLastUpdateRuleDate("", a));
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(a), std::nullopt);
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(b), "2024-02-02 11:00:00") << "the others stay";
    ASSERT_TRUE(preference->setLastUpdateRuleDate(std::nullopt, b));
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(b), std::nullopt);

    // Both addresses were cleared above, so a date is stored again to give the first removal
    // something to delete; the second finds nothing and answers false.
    ASSERT_TRUE(preference->setLastUpdateRuleDate("2024-02-03 12:00:00", a));
    EXPECT_TRUE(preference->removeALlUpdateRuleDate());
    EXPECT_FALSE(preference->removeALlUpdateRuleDate());
    EXPECT_EQ(preference->getLastUpdateRuleDateWithRuleUrl(a), std::nullopt);
}

TEST_F(PreferenceTest, FlagsAndIndexReadBackAsBooleans) {
    struct Case {
        std::function<bool(Preference&)> set;
        std::function<bool(Preference&)> get;
        bool expected;
    } cases[] = {
        {[](Preference& p) { return p.setIsOpenSmartMode(true); }, [](Preference& p) { return p.getIsOpenSmartMode(); }, true},
        {[](Preference& p) { return p.setIsOpenSmartMode(false); }, [](Preference& p) { return p.getIsOpenSmartMode(); }, false},
        {[](Preference& p) { return p.setLineSelectIndex(1); }, [](Preference& p) { return p.getLineSelectIndex(); }, true},
        {[](Preference& p) { return p.setLineSelectIndex(0); }, [](Preference& p) { return p.getLineSelectIndex(); }, false},
        {[](Preference& p) { return p.setLineSelectIndex(2); }, [](Preference& p) { return p.getLineSelectIndex(); }, true},
        {[](Preference& p) { return p.setFirstToApp(); }, [](Preference& p) { return p.getFirstToApp(); }, false},
    };
    // The cases share one store and run in order, so a later one overwrites an earlier one. The
    // rows checked afterwards come from the last write to each key: the index keeps its 2 although
    // its getter answers only true or false.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(cases[i].set(*preference)) << i;
        EXPECT_EQ(cases[i].get(*preference), cases[i].expected) << i;
    }
    EXPECT_EQ(storedRow("OpenSmartMode"), "0");
    EXPECT_EQ(storedRow("MemorySelectIndex"), "2");
    EXPECT_EQ(storedRow("FirstToApp"), "FirstToApp");

    KeyValueDao dao;
    ASSERT_TRUE(dao.set("FirstToApp", " \n"));
    EXPECT_TRUE(preference->getFirstToApp()) << "a blank row is still the first run";
    ASSERT_TRUE(dao.set("OpenSmartMode", ""));
    EXPECT_FALSE(preference->getIsOpenSmartMode());
}

TEST_F(PreferenceTest, JsonAndTextGettersOnOddRows) {
    KeyValueDao dao;
    // Each row holds the wrong kind of content: an array for an object, broken JSON, an object for
    // an array and a text for an object. The getters answer with their unset value and do not
    // throw.
    ASSERT_TRUE(dao.set("PingDict", "[1,2]"));
    ASSERT_TRUE(dao.set("ClientConfig", "{broken"));
    ASSERT_TRUE(dao.set("MyRuleArray", "{}"));
    ASSERT_TRUE(dao.set("AuthorityInfo", "\"text\""));
    EXPECT_EQ(preference->getPingDic(), std::nullopt);
    EXPECT_EQ(preference->getClientConfig(), std::nullopt);
    EXPECT_EQ(preference->getMyRuleArray(), Json::array());
    EXPECT_EQ(preference->getAuthorityInfo(), Json::object());

    // Two plain strings in braces make an array; an object would need each element to be a pair
    // that starts with a string, as in the ping entry below.
    ASSERT_TRUE(preference->setMyRuleArray(Json{"a.example", "b.example"}));
    EXPECT_EQ(preference->getMyRuleArray(), (Json{"a.example", "b.example"}));
    ASSERT_TRUE(preference->setPingDic(Json{{"Line it's", {"h", 1, "35ms"}}}));
    EXPECT_EQ(preference->getPingDic().value()["Line it's"][2], "35ms");

    ASSERT_TRUE(preference->setUpdateVersionInfo(""));
    EXPECT_EQ(preference->getUpdateVersionInfo(), "");
    ASSERT_TRUE(preference->setUpdateVersionInfo("1.1.0"));
    EXPECT_EQ(preference->getUpdateVersionInfo(), "1.1.0");
    // Storing none leaves a row with empty text, so the date reads back as empty and not as none;
    // isDue treats both as due.
    ASSERT_TRUE(preference->setLastUpdateBoxDate(std::nullopt));
    EXPECT_EQ(preference->getLastUpdateBoxDate(), "");
}

TEST_F(PreferenceTest, DueTimeIsATextComparisonInLocalTime) {
    auto now = localTime(2024, 1, 31, 23, 59, 59);
    // The clock captures now by reference, so each later assignment to now moves the time that
    // Preference sees.
    preference->setClock([&] { return now; });
    EXPECT_EQ(preference->currentTimeText(), "2024-01-31 23:59:59");
    EXPECT_EQ(preference->nextDueTimeText(), "2024-02-01 23:59:59");

    // Comparing texts gives the order in time because the format is of fixed width and runs from
    // year down to second. A stored time is due once the current text is greater, so an equal one
    // has to wait another second.
    struct Case {
        std::optional<std::string> stored;
        int secondsLater;
        bool due;
    } cases[] = {
        {"2024-01-31 23:59:59", 0, false}, // equal: not yet
        {"2024-01-31 23:59:59", 1, true},  // one second later
        {"2024-02-01 00:00:00", 0, false}, // stored is later
        {"", 0, true},                     // empty counts as due
        {std::nullopt, 0, true},           // nothing stored
    };
    for (const Case& c : cases) {
        now = localTime(2024, 1, 31, 23, 59, 59) + std::chrono::seconds(c.secondsLater);
        EXPECT_EQ(preference->isDue(c.stored), c.due) << c.stored.value_or("<none>") << " +" << c.secondsLater;
    }

    now = localTime(2024, 1, 31, 23, 59, 59);
    ASSERT_TRUE(preference->setLastUpdateServerLineInfoDate(preference->nextDueTimeText()));
    // The stored due time is 2024-02-01 23:59:59. One day on, the clock shows exactly that text
    // and nothing is due; the next second makes it due.
    now += std::chrono::seconds(86400);
    EXPECT_FALSE(preference->isDue(preference->getLastUpdateServerLineInfoDate()));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(preference->isDue(preference->getLastUpdateServerLineInfoDate()));
}

TEST_F(PreferenceTest, SharedStoreIsOneObjectMadeOnce) {
    // Each thread writes to its own slot, and the slots are compared after all joins, so the test
    // adds no race of its own to the one it provokes on the first call of sharedPreference.
    Preference* seen[8] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &Preference::sharedPreference(); });
    for (auto& thread : threads)
        thread.join();
    for (Preference* p : seen)
        EXPECT_EQ(p, seen[0]);
    // The shared store works on the configured file.
    ASSERT_TRUE(Preference::sharedPreference().setUpdateVersionInfo("2.0"));
    EXPECT_EQ(preference->getUpdateVersionInfo(), "2.0");
}

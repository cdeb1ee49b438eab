/*
 * Tests EventDao against a scratch SQLite file: creating the table, adding events, reading them
 * back in order and removing them by row or by user and token. Most tests go through the dao and
 * then look at the raw rows, which shows what form the values have in the file. Others write rows
 * by plain SQL to check how values the dao would not write itself are read. Failures are expected
 * as false or an empty list, not as exceptions.
 */
#include "dao/EventDao.h"

#include "dao/KeyValueDao.h"
#include "dao/StoreCipher.h"
#include "tests/dao/ScratchDatabase.h"

#include <filesystem>

namespace {

// The defaults fill a signed-in event. ip and clientVersion stay unset, so a test can check that
// they read back as none, and the apostrophe in desc tries the quoting of SQL text.
EventInfo event(const std::string& name, std::int32_t userId = 7, std::optional<std::string> token = "tok-7") {
    EventInfo info;
    info.setUserId(userId);
    info.setToken(std::move(token));
    info.setOs(2);
    info.setAppVersion("1.0.9");
    info.setPackageName("com.velmora.client");
    info.setSource("mac");
    info.setSourceVersion("12\n");
    info.setName(name);
    info.setDesc(nlohmann::ordered_json{{"line", "Tom's line"}, {"n", 3}});
    info.setTime("20240131235959781");
    return info;
}

class EventDaoTest : public testing::Test {
protected:
    void SetUp() override {
        // EventDao does not make the folder itself, so it has to exist before createTable can
        // succeed.
        std::filesystem::create_directories(database.folder());
        ASSERT_TRUE(dao.createTable());
    }
    ScratchDatabase database;
    EventDao dao;
};

} // namespace

TEST_F(EventDaoTest, TableIsCreatedOnceWithItsStatement) {
    EXPECT_FALSE(dao.createTable());
    EXPECT_TRUE(dao.alterTable());
    // SQLite drops the closing semicolon, so it is put back for the comparison; 12 is the length
    // of the two leading keywords.
    auto schema = database.rows("select sql from sqlite_master where name = 'event';");
    ASSERT_EQ(schema.size(), 1u);
    // SQLite keeps the statement with its leading keywords in upper case.
    EXPECT_EQ(schema[0][0].value() + ";", "CREATE TABLE" + std::string(EventDao::kCreateStatement).substr(12));
}

TEST(EventDaoNoFolderTest, CreatesNoFolder) {
    ScratchDatabase database;
    EventDao dao;
    EXPECT_FALSE(dao.createTable());
    EXPECT_FALSE(std::filesystem::exists(database.folder()));
    EXPECT_FALSE(dao.add(event("$AppStart")));
    EXPECT_TRUE(dao.getInfoArray().empty());
}

TEST_F(EventDaoTest, EventsReadBackInOrderWithEveryField) {
    ASSERT_TRUE(dao.add(event("$AppStart")));
    EventInfo signedOut = event("StartConnectVPN", 0, std::nullopt);
    // A missing token and a missing desc are both stored as empty text but read back differently:
    // the token as empty text, the desc as none.
    signedOut.setDesc(std::nullopt);
    ASSERT_TRUE(dao.add(signedOut));

    auto infos = dao.getInfoArray();
    ASSERT_EQ(infos.size(), 2u);
    const EventInfo& first = infos[0];
    EXPECT_GT(first.nId(), 0);
    EXPECT_EQ(first.userId(), 7);
    EXPECT_EQ(first.token(), "tok-7");
    EXPECT_EQ(first.os(), 2);
    EXPECT_EQ(first.appVersion(), "1.0.9");
    EXPECT_EQ(first.packageName(), "com.velmora.client");
    EXPECT_EQ(first.source(), "mac");
    EXPECT_EQ(first.sourceVersion(), "12\n");
    EXPECT_EQ(first.name(), "$AppStart");
    EXPECT_EQ(first.desc(), (nlohmann::ordered_json{{"line", "Tom's line"}, {"n", 3}}));
    EXPECT_EQ(first.time(), "20240131235959781");
    EXPECT_EQ(first.ip(), std::nullopt);
    EXPECT_EQ(first.clientVersion(), std::nullopt);

    EXPECT_GT(infos[1].nId(), first.nId());
    EXPECT_EQ(infos[1].userId(), 0);
    EXPECT_EQ(infos[1].token(), "");
    EXPECT_EQ(infos[1].desc(), std::nullopt) << "an event without properties has no desc";

    auto stored = database.rows("select token, desc from event order by id;");
    // Comparing with a fresh encryption works because equal texts encrypt to equal results. desc
    // is stored as readable, compact JSON with its keys in the order they were given.
    EXPECT_EQ(stored[0][0], StoreCipher::encrypt("tok-7"));
    EXPECT_EQ(stored[0][1], R"({"line":"Tom's line","n":3})");
    EXPECT_EQ(stored[1][0], "");
    EXPECT_EQ(stored[1][1], "");
}

TEST_F(EventDaoTest, RemoveDeletesOneRowAndIdsAreNeverReused) {
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(dao.add(event(name, 0, "")));
    auto infos = dao.getInfoArray();
    ASSERT_TRUE(dao.remove(infos[1]));
    EXPECT_FALSE(dao.remove(infos[1])) << "gone already";
    ASSERT_TRUE(dao.add(event("d")));
    auto after = dao.getInfoArray();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].name(), "a");
    EXPECT_EQ(after[1].name(), "c");
    EXPECT_EQ(after[2].name(), "d");

    // The table is emptied before the next add. A plain SQLite row id would start again at 1 then,
    // so a larger id proves that used ids are remembered beyond the life of their rows.
    int highest = after[2].nId();
    for (const EventInfo& info : after)
        ASSERT_TRUE(dao.remove(info));
    ASSERT_TRUE(dao.add(event("e")));
    EXPECT_GT(dao.getInfoArray().at(0).nId(), highest);
}

TEST_F(EventDaoTest, RemoveByUserAndToken) {
    ASSERT_TRUE(dao.add(event("a", 7, "tok-7")));
    ASSERT_TRUE(dao.add(event("b", 7, "tok-7")));
    // These two rows match on user or token alone and must stay; removal needs both to match.
    ASSERT_TRUE(dao.add(event("c", 7, "other")));
    ASSERT_TRUE(dao.add(event("d", 8, "tok-7")));
    EXPECT_TRUE(dao.remove(7, "tok-7"));
    EXPECT_FALSE(dao.remove(7, "tok-7"));
    auto left = dao.getInfoArray();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name(), "c");
    EXPECT_EQ(left[1].name(), "d");
}

TEST_F(EventDaoTest, RowsOfEarlierVersionsAndOddValuesStillRead) {
    ASSERT_TRUE(dao.add(event("kept")));
    // Plain SQL goes round the dao's encryption and types. The text 12x reads as 12 from its
    // leading digits, the NULL os reads as 0, the unquoted time comes back as text, and the
    // omitted appVersion reads as empty text.
    database.execute("insert into event(userId, token, os, name, desc, time) "
                     "values('12x', 'clear-token', NULL, 'old', '[1,2]', 20240101);");
    database.execute("insert into event(token) values(NULL);");
    auto infos = dao.getInfoArray();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].token(), "tok-7");
    EXPECT_EQ(infos[1].userId(), 12);
    EXPECT_EQ(infos[1].token(), "clear-token") << "a token that does not decrypt is used as stored";
    EXPECT_EQ(infos[1].os(), 0);
    EXPECT_EQ(infos[1].desc(), std::nullopt) << "not an object";
    EXPECT_EQ(infos[1].time(), "20240101");
    EXPECT_EQ(infos[1].appVersion(), "");
    EXPECT_EQ(infos[2].name(), "");
    EXPECT_EQ(infos[2].token(), "");
}

TEST_F(EventDaoTest, MissingTableAndUnreadableFileGiveNothing) {
    database.execute("drop table event;");
    EXPECT_FALSE(dao.add(event("a")));
    EXPECT_TRUE(dao.getInfoArray().empty());
    EXPECT_FALSE(dao.remove(event("a")));
    EXPECT_FALSE(dao.remove(7, "tok-7"));

    // The file has to go first, because a folder cannot be made at a path a file occupies. The
    // folder then makes opening the database fail.
    std::filesystem::remove(database.path());
    std::filesystem::create_directories(database.path());
    EXPECT_FALSE(dao.createTable());
    EXPECT_TRUE(dao.getInfoArray().empty());
}

/*
 * Tests KeyValueDao, which keeps encrypted keys and values in one SQLite table, and the DaoFactory
 * that makes it. The table itself allows several rows with one key, so the rule of one row per key
 * rests on set, which replaces where a row exists and adds where none does. Two kinds of empty
 * answer are kept apart throughout: none for a missing row or a failed read, and empty text for a
 * row that is empty or damaged. The later tests hold locks from a second connection or run two
 * writers at once.
 */
#include "dao/KeyValueDao.h"

#include "dao/DaoFactory.h"
#include "dao/StoreCipher.h"
#include "tests/dao/ScratchDatabase.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <thread>

namespace {

// No folder is made before createTable, because KeyValueDao makes it there. The rows read through
// database bypass the dao, so they show the encrypted text as stored.
class KeyValueDaoTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dao.createTable()); }

    std::size_t rowCount() const { return database.rows("select key from key_value;").size(); }

    ScratchDatabase database;
    KeyValueDao dao;
};

} // namespace

TEST(DaoFactoryTest, MakesTheKeyValueDaoOnceAndCreatesItsTableOnce) {
    ScratchDatabase database;
    DaoFactory factory;
    auto first = factory.create(KeyValueDaoName);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KeyValueDao>(first), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(database.folder())) << "the product folder is made";
    EXPECT_EQ(factory.create("KeyValueDao"), first);
    EXPECT_EQ(factory.create("EventDao"), nullptr);
    EXPECT_EQ(factory.create("keyvaluedao"), nullptr);

    auto kv = std::dynamic_pointer_cast<KeyValueDao>(first);
    ASSERT_TRUE(kv->set("UserInfo", "kept"));
    // A second factory has its own cache but meets the same file. That createTable answers false
    // for an existing table does not stop create from returning a usable dao.
    DaoFactory later;
    auto again = std::dynamic_pointer_cast<KeyValueDao>(later.create(KeyValueDaoName));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->createTable()) << "the table is there already";
    EXPECT_TRUE(again->alterTable());
    EXPECT_EQ(again->get("UserInfo"), "kept");

    auto schema = database.rows("select sql from sqlite_master where name = 'key_value';");
    ASSERT_EQ(schema.size(), 1u);
    // SQLite keeps the statement with its leading keywords in upper case.
    EXPECT_EQ(schema[0][0].value() + ";", "CREATE TABLE" + std::string(KeyValueDao::kCreateStatement).substr(12));
}

TEST_F(KeyValueDaoTest, SetAddsOnceThenReplaces) {
    EXPECT_EQ(dao.get("UserInfo"), std::nullopt);
    EXPECT_TRUE(dao.set("UserInfo", "one"));
    EXPECT_TRUE(dao.set("UserInfo", "two"));
    EXPECT_EQ(dao.get("UserInfo"), "two");
    EXPECT_EQ(rowCount(), 1u);

    EXPECT_TRUE(dao.set("UserInfo", ""));
    EXPECT_EQ(dao.get("UserInfo"), "") << "empty is a value, unlike a missing row";
    auto stored = database.rows("select value from key_value;");
    EXPECT_EQ(stored[0][0], "") << "the empty text is stored as the empty text";

    EXPECT_FALSE(dao.remove("OpenSmartMode"));
    EXPECT_TRUE(dao.remove("UserInfo"));
    EXPECT_EQ(dao.get("UserInfo"), std::nullopt);
    EXPECT_FALSE(dao.update("UserInfo", "x")) << "update adds no row";
    EXPECT_EQ(rowCount(), 0u);
}

TEST_F(KeyValueDaoTest, DuplicateRowsReadFirstUpdateAllRemoveAll) {
    // add does not look for an existing row, which is how the duplicates arise. set then goes on
    // to change both rows instead of adding a third for this key, so the count stays at 3.
    ASSERT_TRUE(dao.add("PingDict", "first"));
    ASSERT_TRUE(dao.add("PingDict", "second"));
    ASSERT_TRUE(dao.add("Other", "other"));
    EXPECT_EQ(dao.get("PingDict"), "first");
    EXPECT_TRUE(dao.update("PingDict", "both"));
    auto values = database.rows("select value from key_value;");
    EXPECT_EQ(values[0][0], values[1][0]);
    EXPECT_TRUE(dao.set("PingDict", "set"));
    EXPECT_EQ(rowCount(), 3u);
    EXPECT_TRUE(dao.remove("PingDict"));
    EXPECT_EQ(rowCount(), 1u);
    EXPECT_EQ(dao.get("Other"), "other");
}

TEST_F(KeyValueDaoTest, RowKeysAreTheKnownEncryptionsOfTheKeys) {
    std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/vectors/packing.json");
    auto vectors = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto& entry : vectors["encrypt_string"]) {
        // Entries made with another triple would not match what the dao writes. The count checked
        // after the loop keeps the test from passing when no entry was selected.
        if (entry["triple"] != "first")
            continue;
        std::string key = entry["plain"];
        ASSERT_TRUE(dao.set(key, "v"));
        auto found = database.rows("select count(*) from key_value where key = '" +
                                   entry["base64"].get<std::string>() + "';");
        EXPECT_EQ(found[0][0], "1") << key;
        ++checked;
    }
    EXPECT_GE(checked, 5);

    // Encryption pads to the next multiple of 16 bytes and adds a whole block when the length
    // already is one; Base64 then turns 16, 32 and 48 bytes into 24, 44 and 64 characters. So 15
    // bytes become 16 and then 24, while 16 bytes become 32 and then 44.
    struct Case {
        std::size_t keyBytes, rowKeyLength;
    } cases[] = {{1, 24}, {15, 24}, {16, 44}, {28, 44}, {31, 44}, {32, 64}, {47, 64}};
    for (const Case& c : cases) {
        std::string key(c.keyBytes, 'k');
        ASSERT_TRUE(dao.set(key, "v"));
        EXPECT_EQ(StoreCipher::encrypt(key)->size(), c.rowKeyLength) << c.keyBytes;
        auto found = database.rows("select length(key) from key_value where key = '" + *StoreCipher::encrypt(key) + "';");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0][0], std::to_string(c.rowKeyLength));
    }
}

TEST_F(KeyValueDaoTest, AwkwardValuesReadBackUnchanged) {
    std::string everyByte;
    for (int c = 1; c < 0x80; ++c)
        everyByte += static_cast<char>(c);
    const std::string values[] = {
        "it's", "'; drop table key_value; --", "\"quoted\" \\ %s %@ ?1 :name", everyByte,
        "中文 \xF0\x9F\x98\x80 \xEF\xBF\xBF", std::string(2 * 1024 * 1024, 'x') + "end",
    };
    for (const std::string& value : values) {
        // The first 40 bytes of the value serve as its key, so the awkward text passes through
        // both columns. The cut splits no character, since the one value with multi-byte
        // characters is only 15 bytes long.
        ASSERT_TRUE(dao.set(value.substr(0, 40), value));
        EXPECT_EQ(dao.get(value.substr(0, 40)), value);
    }
    EXPECT_EQ(dao.get("'; drop table key_value; --"), "'; drop table key_value; --");

    EXPECT_FALSE(dao.set("Bad", "\xFF\xFE not a text")) << "bytes that could not be read back are refused";
    EXPECT_EQ(dao.get("Bad"), std::nullopt);
}

TEST_F(KeyValueDaoTest, DamagedRowReadsEmptyAndOthersStay) {
    ASSERT_TRUE(dao.set("UserInfo", "good"));
    // Three kinds of damage follow: text that is not Base64, a NULL, and well-formed Base64 of 16
    // bytes that the dao did not write. Each reads as empty text and not as none, because the row
    // is there.
    std::string rowKey = *StoreCipher::encrypt("AuthorityInfo");
    database.execute("insert into key_value values('" + rowKey + "', 'not*base64');");
    database.execute("insert into key_value values('" + *StoreCipher::encrypt("PingDict") + "', NULL);");
    database.execute("insert into key_value values('" + *StoreCipher::encrypt("MyRuleArray") +
                     "', 'AAAAAAAAAAAAAAAAAAAAAA==');");
    EXPECT_EQ(dao.get("AuthorityInfo"), "");
    EXPECT_EQ(dao.get("PingDict"), "");
    EXPECT_EQ(dao.get("MyRuleArray"), "");
    EXPECT_EQ(dao.get("UserInfo"), "good");
    EXPECT_TRUE(dao.set("AuthorityInfo", "mended"));
    EXPECT_EQ(dao.get("AuthorityInfo"), "mended");
}

TEST(KeyValueDaoFailureTest, EveryFailureAnswersNoOrNone) {
    struct Case {
        const char* what;
        // Runs on a fresh scratch database before the dao is used. createTable is not called in
        // this test, so the operations meet each broken state as it was prepared.
        std::function<void(ScratchDatabase&)> prepare;
    } cases[] = {
        {"no folder", [](ScratchDatabase&) {}},
        {"path is a folder", [](ScratchDatabase& db) { std::filesystem::create_directories(db.path()); }},
        {"missing table",
         [](ScratchDatabase& db) {
             std::filesystem::create_directories(db.folder());
             db.execute("create table other(x);");
         }},
        {"not a database",
         [](ScratchDatabase& db) {
             std::filesystem::create_directories(db.folder());
             // The temporary stream closes at the end of this statement, so the bytes are on file
             // before the dao opens it.
             std::ofstream(db.path()) << std::string(4096, 'g');
         }},
    };
    for (const Case& c : cases) {
        ScratchDatabase database;
        c.prepare(database);
        KeyValueDao dao;
        EXPECT_FALSE(dao.set("UserInfo", "x")) << c.what;
        EXPECT_FALSE(dao.add("UserInfo", "x")) << c.what;
        EXPECT_FALSE(dao.update("UserInfo", "x")) << c.what;
        EXPECT_FALSE(dao.remove("UserInfo")) << c.what;
        EXPECT_EQ(dao.get("UserInfo"), std::nullopt) << c.what;
    }
}

TEST_F(KeyValueDaoTest, LockHeldPastTheTimeOutFailsWithoutLosingRows) {
    ASSERT_TRUE(dao.set("UserInfo", "before"));
    // The short limit lets each blocked call below give up after about 50 milliseconds.
    SettingsDatabase::setBusyTimeoutMs(50);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.path().c_str(), &holder), SQLITE_OK);
    // The exclusive transaction shuts out readers as well as writers. That is why get answers none
    // below although the row exists, and why callers cannot take none as proof that a key was
    // never stored.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_FALSE(dao.set("UserInfo", "during"));
    EXPECT_FALSE(dao.set("New", "during"));
    EXPECT_EQ(dao.get("UserInfo"), std::nullopt);
    EXPECT_FALSE(dao.remove("UserInfo"));

    sqlite3_exec(holder, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(dao.get("UserInfo"), "before");
    EXPECT_EQ(dao.get("New"), std::nullopt);
    EXPECT_EQ(rowCount(), 1u);
}

TEST_F(KeyValueDaoTest, WriterWaitsForALockReleasedWithinTheTimeOut) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.path().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is already held when this thread starts, so set cannot slip in ahead of it. The
    // test needs a busy limit above 200 milliseconds, and the join must come before the close
    // because the thread still uses the connection.
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(holder, "commit;", nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(dao.set("UserInfo", "waited"));
    release.join();
    sqlite3_close(holder);
    EXPECT_EQ(dao.get("UserInfo"), "waited");
}

TEST_F(KeyValueDaoTest, TwoWritersOfOneNewKeyLeaveOneRow) {
    for (int round = 0; round < 20; ++round) {
        std::string key = "Key" + std::to_string(round);
        // Both writers start without a row for the key. Unless set looks for the row and adds it
        // under one lock, both could find nothing and both add, and the table would accept the two
        // rows. Either value may win, so just the count is checked.
        std::thread a([&] { EXPECT_TRUE(dao.set(key, "a")); });
        std::thread b([&] { EXPECT_TRUE(dao.set(key, "b")); });
        a.join();
        b.join();
        auto found = database.rows("select count(*) from key_value where key = '" + *StoreCipher::encrypt(key) + "';");
        EXPECT_EQ(found[0][0], "1") << key;
    }
}

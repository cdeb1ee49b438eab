/*
 * Runs the two stores against one scratch SQLite file: with writes racing from several threads,
 * with the file read from outside, and with another connection holding the lock. The fixture's
 * database member sets the path, SetUp then creates both tables, and only after that do the tests
 * use the stores.
 */
#include "dao/EventDao.h"
#include "dao/KeyValueDao.h"
#include "dao/StoreCipher.h"
#include "platform/Process.h"
#include "tests/dao/ScratchDatabase.h"

#include <sstream>
#include <thread>

// The key-value store and the event store share one file.
class SettingsDatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyValues.createTable());
        ASSERT_TRUE(events.createTable());
    }
    // Declared before the stores so that the path is set before they are constructed and cleared
    // only after they are destroyed.
    ScratchDatabase database;
    KeyValueDao keyValues;
    EventDao events;
};

TEST_F(SettingsDatabaseTest, SettingsAndEventsWrittenAtOnceAreAllKept) {
    constexpr int kWrites = 300;
    std::thread settings([&] {
        for (int i = 0; i < kWrites; ++i)
            EXPECT_TRUE(keyValues.set("Key" + std::to_string(i), "value " + std::to_string(i)));
    });
    std::thread recorder([&] {
        for (int i = 0; i < kWrites; ++i) {
            EventInfo info;
            info.setName("event " + std::to_string(i));
            info.setToken("token");
            EXPECT_TRUE(events.add(info));
        }
    });
    // The results are ignored: these reads only compete with the two writers for the file.
    std::thread reader([&] {
        for (int i = 0; i < 50; ++i)
            events.getInfoArray();
    });
    settings.join();
    recorder.join();
    reader.join();

    for (int i = 0; i < kWrites; ++i)
        ASSERT_EQ(keyValues.get("Key" + std::to_string(i)), "value " + std::to_string(i));
    auto infos = events.getInfoArray();
    // Stops the test on a wrong count, since the loop below indexes infos up to kWrites - 1.
    ASSERT_EQ(infos.size(), static_cast<std::size_t>(kWrites));
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(infos[i].name(), "event " + std::to_string(i));
}

// What anyone opening the file with the command-line tool sees: no key, value or token in the clear.
TEST_F(SettingsDatabaseTest, TheCommandLineToolSeesOnlyEncryptedSecrets) {
    ASSERT_TRUE(keyValues.set("UserInfo", R"({"password":"hunter2-secret","token":"sess-4711"})"));
    ASSERT_TRUE(keyValues.set("RemeberLoginDic", R"({"email":"a@b.cn","pwd":"hunter2-secret"})"));
    EventInfo info;
    info.setToken("sess-4711");
    info.setName("$AppStart");
    ASSERT_TRUE(events.add(info));

    auto dump = platform::Process::run("sqlite3", {database.path(), "select key, value from key_value;",
                                                   "select token from event;"});
    ASSERT_TRUE(dump.started) << "the sqlite3 tool is installed by scripts/setup";
    ASSERT_EQ(dump.exitStatus, 0) << dump.standardError;
    for (const char* clear : {"UserInfo", "RemeberLoginDic", "hunter2", "sess-4711", "password", "pwd"})
        EXPECT_EQ(dump.standardOutput.find(clear), std::string::npos) << clear;

    std::istringstream lines(dump.standardOutput);
    std::string line;
    int encrypted = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        // The tool separates columns with '|' by default, so a key_value row gives two fields and
        // an event row one.
        while (std::getline(fields, field, '|')) {
            EXPECT_TRUE(StoreCipher::decrypt(field).has_value()) << field;
            ++encrypted;
        }
    }
    // Two settings with a key and a value each, plus one token: 2 * 2 + 1 = 5. Without the count,
    // an empty dump would pass the loop unchecked.
    EXPECT_EQ(encrypted, 5);
}

TEST_F(SettingsDatabaseTest, EventStoreUnderALockHeldPastTheTimeOut) {
    EventInfo info;
    info.setName("before");
    ASSERT_TRUE(events.add(info));
    SettingsDatabase::setBusyTimeoutMs(50);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.path().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);

    info.setName("during");
    EXPECT_FALSE(events.add(info));
    // A read that cannot get the lock gives an empty list, the same answer as an empty store,
    // though "before" is still in the file.
    EXPECT_TRUE(events.getInfoArray().empty());
    EXPECT_FALSE(events.remove(EventInfo()));

    sqlite3_exec(holder, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The refused add was not kept for later, and the refused remove deleted nothing.
    auto infos = events.getInfoArray();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].name(), "before");
}

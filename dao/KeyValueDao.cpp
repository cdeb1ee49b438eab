/*
 * Keeps encrypted key and value pairs in one table. Each operation first encrypts its inputs and
 * gives up if that fails, then opens a connection and matches rows by the encrypted key. The
 * helpers updateRows and addRow hold the SQL that set shares with update and add. The table puts
 * no unique constraint on the key, so it is set, with its transaction, that keeps a key to one
 * row.
 */
#include "dao/KeyValueDao.h"

#include "dao/SettingsDatabase.h"
#include "dao/SqliteConnection.h"
#include "dao/StoreCipher.h"
#include "platform/Log.h"

#include <filesystem>
#include <sqlite3.h>

namespace {

const char* const kTable = "key_value";

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // The explicit length keeps zero bytes inside the text; it is read after the pointer because
    // fetching as text may convert the value. NULL reads as empty text.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The number of rows changed; none when the statement failed.
std::optional<int> updateRows(SqliteConnection& db, const std::string& rowKey, const std::string& rowValue) {
    // Changes each row of the key, so two rows added under one key give a count of 2. SQLite
    // counts a matched row even when its value stays the same, so 0 means that the key is absent.
    SqliteStatement update(db, "update key_value set value = ? where key = ?;");
    if (!update.bind(1, rowValue) || !update.bind(2, rowKey) || !update.run())
        return std::nullopt;
    return db.changes();
}

bool addRow(SqliteConnection& db, const std::string& rowKey, const std::string& rowValue) {
    SqliteStatement insert(db, "insert into key_value(key, value) values(?, ?);");
    return insert.bind(1, rowKey) && insert.bind(2, rowValue) && insert.run() && db.changes() > 0;
}

} // namespace

std::unique_ptr<SqliteConnection> KeyValueDao::openTable() {
    return SettingsDatabase::openTable(kTable);
}

bool KeyValueDao::createTable() {
    std::error_code error;
    // SQLite creates a missing database file but not its folder. A failure here is not reported by
    // itself; opening the database then fails and the answer is false.
    std::string folder = SettingsDatabase::folder();
    if (!std::filesystem::exists(folder, error))
        std::filesystem::create_directories(folder, error);
    return SettingsDatabase::createTable(kTable, kCreateStatement);
}

// One write transaction for the update and the add, so two writers of a new key cannot both add
// a row for it.
bool KeyValueDao::set(const std::string& key, const std::string& value) {
    auto rowKey = StoreCipher::encrypt(key);
    auto rowValue = StoreCipher::encrypt(value);
    if (!rowKey || !rowValue)
        return false;
    auto db = openTable();
    // An immediate transaction takes the write lock now, so any waiting for another writer happens
    // before the first change.
    if (!db || !db->execute("begin immediate;"))
        return false;
    platform::Log::write(key + ":" + *rowKey);
    auto updated = updateRows(*db, *rowKey, *rowValue);
    // A failed update (none) ends the attempt, while a count of 0 leads to the add. Setting a new
    // key twice therefore adds one row the first time and updates it the second.
    bool written = updated && (*updated > 0 || addRow(*db, *rowKey, *rowValue));
    // An unfinished transaction is rolled back when the connection closes.
    return written && db->execute("commit;");
}

std::optional<std::string> KeyValueDao::get(const std::string& key) {
    auto rowKey = StoreCipher::encrypt(key);
    if (!rowKey)
        return std::nullopt;
    auto db = openTable();
    if (!db)
        return std::nullopt;
    // Column 0 is the key and column 1 the value, which is the index read below.
    SqliteStatement select(*db, "select key, value from key_value where key = ?;");
    if (!select.bind(1, *rowKey) || select.step() != SqliteStatement::Step::Row)
        return std::nullopt;
    // A row that does not decrypt (another triple, damage) reads as the empty text.
    return StoreCipher::decrypt(columnText(select.handle(), 1)).value_or(std::string());
}

// Inserts without looking for an existing row, so a second call with the same key leaves two rows.
bool KeyValueDao::add(const std::string& key, const std::string& value) {
    auto rowKey = StoreCipher::encrypt(key);
    auto rowValue = StoreCipher::encrypt(value);
    if (!rowKey || !rowValue)
        return false;
    auto db = openTable();
    return db && addRow(*db, *rowKey, *rowValue);
}

bool KeyValueDao::update(const std::string& key, const std::string& value) {
    auto rowKey = StoreCipher::encrypt(key);
    auto rowValue = StoreCipher::encrypt(value);
    if (!rowKey || !rowValue)
        return false;
    auto db = openTable();
    if (!db)
        return false;
    platform::Log::write(key + ":" + *rowKey);
    // A failed statement and a key without rows both become 0 here and answer false.
    return updateRows(*db, *rowKey, *rowValue).value_or(0) > 0;
}

bool KeyValueDao::remove(const std::string& key) {
    auto rowKey = StoreCipher::encrypt(key);
    if (!rowKey)
        return false;
    auto db = openTable();
    if (!db)
        return false;
    SqliteStatement remove(*db, "delete from key_value where key = ?;");
    return remove.bind(1, *rowKey) && remove.run() && db->changes() > 0;
}

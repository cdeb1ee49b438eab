/*
 * Stores usage events as rows of the event table and hands them back in order until they are
 * deleted. Each operation opens its own connection, which comes back null unless the table exists,
 * so createTable has to have succeeded on the database first. Writing binds the event's fields by
 * position; reading turns each row into name and value pairs that EventInfoRowMapper makes into an
 * EventInfo. The token passes through StoreCipher in both directions.
 */
#include "dao/EventDao.h"

#include "Mapper/DictJsonMapper.h"
#include "Mapper/EventInfoRowMapper.h"
#include "dao/SettingsDatabase.h"
#include "dao/SqliteConnection.h"
#include "dao/StoreCipher.h"

#include <sqlite3.h>

namespace {

const char* const kTable = "event";

// Picks the C++ type from the type of the stored value, not from the declared column type, because
// SQLite attaches types to values. Text and blobs share the default branch.
EventInfoRowMapper::Value columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return std::monostate();
    default: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        // The length is asked after the pointer, since fetching may convert the value and change
        // its size. A zero-length blob has a null pointer, hence the test below.
        int size = sqlite3_column_bytes(statement, column);
        return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }
    }
}

EventInfoRowMapper::Row readRow(sqlite3_stmt* statement) {
    EventInfoRowMapper::Row row;
    int count = sqlite3_column_count(statement);
    row.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // SQLite can answer a null name when memory runs out, and a string must not be built from
        // null.
        const char* name = sqlite3_column_name(statement, i);
        row.emplace_back(name ? name : "", columnValue(statement, i));
    }
    return row;
}

} // namespace

std::unique_ptr<SqliteConnection> EventDao::openTable() {
    return SettingsDatabase::openTable(kTable);
}

bool EventDao::createTable() {
    return SettingsDatabase::createTable(kTable, kCreateStatement);
}

bool EventDao::add(const EventInfo& info) {
    // A token that cannot be encrypted is not stored in the clear: the event is refused.
    auto token = StoreCipher::encrypt(info.token().value_or(""));
    if (!token)
        return false;
    auto db = openTable();
    if (!db)
        return false;
    // The id is left out so that autoincrement assigns one above every earlier id; getInfoArray
    // relies on that for its order.
    SqliteStatement insert(*db,
                           "insert into event(userId, token, os, appVersion, packageName, source, sourceVersion, "
                           "name, desc, time) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    // Parameter numbers follow the column list above, from 1 for userId to 10 for time, so both
    // must change together. The chain stops at the first failed bind, and then nothing is run.
    // Absent texts are stored as empty text, not as NULL.
    bool bound = insert.bind(1, std::int64_t{info.userId()}) && insert.bind(2, *token) &&
                 insert.bind(3, std::int64_t{info.os()}) && insert.bind(4, info.appVersion().value_or("")) &&
                 insert.bind(5, info.packageName().value_or("")) && insert.bind(6, info.source().value_or("")) &&
                 insert.bind(7, info.sourceVersion().value_or("")) && insert.bind(8, info.name().value_or("")) &&
                 insert.bind(9, DictJsonMapper::dictToJsonString(info.desc())) &&
                 insert.bind(10, info.time().value_or(""));
    return bound && insert.run() && db->changes() > 0;
}

std::vector<EventInfo> EventDao::getInfoArray() {
    std::vector<EventInfo> infos;
    auto db = openTable();
    if (!db)
        return infos;
    SqliteStatement select(*db, "select * from event order by id;");
    auto decodeToken = [](const std::string& stored) { return StoreCipher::decrypt(stored); };
    // A failure part-way answers the rows read so far.
    while (select.step() == SqliteStatement::Step::Row)
        infos.push_back(EventInfoRowMapper::rowToEventInfo(readRow(select.handle()), decodeToken));
    return infos;
}

bool EventDao::remove(const EventInfo& info) {
    auto db = openTable();
    if (!db)
        return false;
    SqliteStatement remove(*db, "delete from event where id = ?;");
    // The id is the primary key, so at most one row goes; a row that is already gone leaves
    // changes() at 0 and answers false.
    return remove.bind(1, std::int64_t{info.nId()}) && remove.run() && db->changes() > 0;
}

bool EventDao::remove(std::int32_t userId, const std::string& token) {
    // Equal tokens encrypt to equal text, so the token is encrypted again and compared in its
    // stored form. An empty token stays empty and matches the events added without one.
    auto storedToken = StoreCipher::encrypt(token);
    if (!storedToken)
        return false;
    auto db = openTable();
    if (!db)
        return false;
    SqliteStatement remove(*db, "delete from event where userId = ? and token = ?;");
    return remove.bind(1, std::int64_t{userId}) && remove.bind(2, *storedToken) && remove.run() &&
           db->changes() > 0;
}

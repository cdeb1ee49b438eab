/*
 * Wraps SQLite's connection and statement handles so that leaving a scope releases them. A
 * connection is opened first, statements are prepared on it, bound and stepped, and failures are
 * logged through the connection. A statement keeps a reference to its connection, so it must not
 * outlive it.
 */
#include "dao/SqliteConnection.h"

#include "platform/Log.h"

#include <sqlite3.h>

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails; its message has to be read before
        // the handle is closed. A null handle means there was no memory for one, and closing null
        // does nothing.
        platform::Log::write(db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close_v2(db);
        return nullptr;
    }
    // The handle gets its owner before the time-out is set, so the early return below closes it.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (sqlite3_busy_timeout(db, busyTimeoutMs) != SQLITE_OK) {
        connection->logError();
        return nullptr;
    }
    return connection;
}

SqliteConnection::~SqliteConnection() {
    if (sqlite3_close_v2(m_db) != SQLITE_OK)
        logError();
}

void SqliteConnection::logError() const { platform::Log::write(sqlite3_errmsg(m_db)); }

bool SqliteConnection::tableExists(const std::string& table) {
    SqliteStatement query(*this, "select count(*) from sqlite_master where type = 'table' and name = ?;");
    if (!query.valid() || !query.bind(1, table) || query.step() != SqliteStatement::Step::Row)
        return false;
    return sqlite3_column_int(query.handle(), 0) > 0;
}

bool SqliteConnection::execute(const std::string& sql) {
    SqliteStatement statement(*this, sql);
    return statement.valid() && statement.run();
}

int SqliteConnection::changes() const { return sqlite3_changes(m_db); }

SqliteStatement::SqliteStatement(SqliteConnection& connection, const std::string& sql) : m_connection(connection) {
    if (sqlite3_prepare_v2(connection.handle(), sql.c_str(), static_cast<int>(sql.size()), &m_statement,
                           nullptr) != SQLITE_OK) {
        connection.logError();
        // After a failed preparation the handle is null, which finalizing accepts; valid(), bind
        // and step all test for it.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

bool SqliteStatement::bind(int index, const std::string& text) {
    if (!m_statement ||
        sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        m_connection.logError();
        return false;
    }
    return true;
}

bool SqliteStatement::bind(int index, std::int64_t value) {
    if (!m_statement || sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) {
        m_connection.logError();
        return false;
    }
    return true;
}

SqliteStatement::Step SqliteStatement::step() {
    if (!m_statement)
        return Step::Failed;
    // A lock still held when the busy time-out ends comes back as an error code, and so as Failed.
    // The connection's message is logged at once, before another call can replace it.
    int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return Step::Row;
    if (result == SQLITE_DONE)
        return Step::Done;
    m_connection.logError();
    return Step::Failed;
}

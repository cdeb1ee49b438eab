#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One connection to the settings database for one operation, closed when it goes out of scope.
// Every failure is reported to the logging facility and answered as false / an invalid statement.
class SqliteConnection {
public:
    // Opens (and creates when missing) the file and sets the busy time-out.
    static std::unique_ptr<SqliteConnection> open(const std::string& path, int busyTimeoutMs);
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // False when the table is missing or the schema cannot be read.
    bool tableExists(const std::string& table);
    // Runs a statement without parameters.
    bool execute(const std::string& sql);
    // Rows changed by the last finished statement.
    int changes() const;

    sqlite3* handle() const { return m_db; }
    // Sends the connection's last failure text to the logging facility.
    void logError() const;

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};

// A prepared statement with bound parameters (1-based, copied on binding).
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const std::string& sql);
    ~SqliteStatement();

    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool valid() const { return m_statement != nullptr; }
    bool bind(int index, const std::string& text);
    bool bind(int index, std::int64_t value);

    enum class Step { Row, Done, Failed };
    Step step();
    // Runs a statement that answers no rows; true when it finished.
    bool run() { return step() == Step::Done; }

    sqlite3_stmt* handle() const { return m_statement; }

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

#pragma once

#include <memory>
#include <optional>
#include <string>

class SqliteConnection;

// Where the settings database lives and how long a connection waits for another's lock. Both can
// be replaced, so tests work on a scratch file and need not wait a minute for a held lock.
class SettingsDatabase {
public:
    static constexpr const char* kFileName = "orLUX.data";
    static constexpr int kBusyTimeoutMs = 60000;

    // The product folder's "orLUX.data", or the replacement path.
    static std::string path();
    // The folder that holds path().
    static std::string folder();
    static int busyTimeoutMs();

    // A connection to the database when `table` exists in it, else none.
    static std::unique_ptr<SqliteConnection> openTable(const char* table);
    // Runs `createStatement` when `table` does not exist yet; true only when that made the table.
    static bool createTable(const char* table, const char* createStatement);

    // None restores the standard value.
    static void setPath(std::optional<std::string> path);
    static void setBusyTimeoutMs(std::optional<int> milliseconds);
};

/*
 * Decides which file and busy time-out a connection uses, and opens it with or without the table
 * as the caller needs. The replacements are shared by the process and read under one mutex at each
 * opening, so a change affects later connections and not those already open.
 */
#include "dao/SettingsDatabase.h"

#include "dao/SqliteConnection.h"
#include "platform/Paths.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex g_mutex;
std::optional<std::string> g_path;
std::optional<int> g_busyTimeoutMs;
} // namespace

std::string SettingsDatabase::path() {
    {
        std::lock_guard lock(g_mutex);
        if (g_path)
            return *g_path;
    }
    return platform::productDirectory() + "/" + kFileName;
}

std::string SettingsDatabase::folder() { return std::filesystem::path(path()).parent_path().string(); }

int SettingsDatabase::busyTimeoutMs() {
    std::lock_guard lock(g_mutex);
    return g_busyTimeoutMs.value_or(kBusyTimeoutMs);
}

std::unique_ptr<SqliteConnection> SettingsDatabase::openTable(const char* table) {
    auto db = SqliteConnection::open(path(), busyTimeoutMs());
    // Opening creates a missing file, so the table test is what tells a prepared database from a
    // new, empty one.
    if (!db || !db->tableExists(table))
        return nullptr;
    return db;
}

bool SettingsDatabase::createTable(const char* table, const char* createStatement) {
    auto db = SqliteConnection::open(path(), busyTimeoutMs());
    if (!db || db->tableExists(table))
        return false;
    return db->execute(createStatement);
}

void SettingsDatabase::setPath(std::optional<std::string> path) {
    std::lock_guard lock(g_mutex);
    g_path = std::move(path);
}

void SettingsDatabase::setBusyTimeoutMs(std::optional<int> milliseconds) {
    std::lock_guard lock(g_mutex);
    g_busyTimeoutMs = milliseconds;
}

/*
 * Gives a test its own settings database by pointing the static SettingsDatabase path at a file in
 * a scratch folder for as long as the object lives, then clearing the path and the busy timeout.
 * Each query or statement opens its own raw SQLite connection to that file, so it goes round the
 * code under test. The path is set through static calls, so a second live object would replace the
 * first one's setting.
 */
#pragma once

#include "dao/SettingsDatabase.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

// A settings database in a fresh folder ("<scratch>/velmora/orLUX.data", the folder not yet made),
// with direct SQL access to look at or damage the stored rows.
class ScratchDatabase {
public:
    ScratchDatabase() {
        SettingsDatabase::setPath(m_path);
        SettingsDatabase::setBusyTimeoutMs(std::nullopt);
    }
    ~ScratchDatabase() {
        SettingsDatabase::setPath(std::nullopt);
        SettingsDatabase::setBusyTimeoutMs(std::nullopt);
    }

    const std::string& path() const { return m_path; }
    std::string folder() const { return m_dir.path() + "/velmora"; }

    // The text of each row's columns (none for NULL), by a statement the test writes.
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) const {
        std::vector<std::vector<std::optional<std::string>>> result;
        sqlite3* db = nullptr;
        // Read-only mode does not create a missing file, so a query made before the database
        // exists fails the test here.
        EXPECT_EQ(sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::optional<std::string>> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                // The length comes from sqlite3_column_bytes, so text with an embedded zero byte
                // is kept whole.
                row.push_back(text ? std::optional<std::string>(std::string(text, sqlite3_column_bytes(statement, i)))
                                   : std::nullopt);
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    void execute(const std::string& sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

private:
    testsupport::ScratchDir m_dir;
    // Must stay declared after m_dir, whose path initialises it.
    std::string m_path = m_dir.path() + "/velmora/orLUX.data";
};

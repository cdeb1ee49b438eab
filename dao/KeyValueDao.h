#pragma once

#include "dao/DaoBase.h"

#include <memory>
#include <optional>
#include <string>

class SqliteConnection;

// The encrypted key-value table of the settings database. Keys and values are stored as their
// deterministic encryption under the first cipher triple, so a row is found by its encrypted key.
// Holds no state: every operation opens, uses and closes its own connection. Failures answer NO
// or none.
class KeyValueDao : public DaoBase {
public:
    static constexpr const char* kCreateStatement = "create table key_value(key char(64) not null, value text);";

    // Creates the product folder when missing and the table when missing; YES only when it made
    // the table.
    bool createTable() override;
    bool alterTable() override { return true; }

    // Replaces the value of every row of the key, or adds a row when there is none.
    bool set(const std::string& key, const std::string& value);
    // The value of the key's first row ("" for an empty or undecryptable one); none without a row.
    std::optional<std::string> get(const std::string& key);
    bool add(const std::string& key, const std::string& value);
    // YES when at least one row changed.
    bool update(const std::string& key, const std::string& value);
    // YES when at least one row was deleted.
    bool remove(const std::string& key);

private:
    // A connection on which the table exists; none otherwise.
    static std::unique_ptr<SqliteConnection> openTable();
};

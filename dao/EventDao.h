#pragma once

#include "dao/DaoBase.h"
#include "model/EventInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SqliteConnection;

// The queue of usage events in the settings database's "event" table. Only the session token is
// stored encrypted. Holds no state: every call has its own connection; failures answer NO or an
// empty list.
class EventDao : public DaoBase {
public:
    static constexpr const char* kCreateStatement =
        "create table event(id integer primary key autoincrement, userId int, token char(256), os int, "
        "appVersion char(32), packageName char(32), source char(32), sourceVersion char(32), name char(32), "
        "desc text, time char(32));";

    // YES only when it made the table. Unlike the key-value store it creates no folder.
    bool createTable() override;
    bool alterTable() override { return true; }

    bool add(const EventInfo& info);
    // Every event, in the order they were added.
    std::vector<EventInfo> getInfoArray();
    // Deletes the row of the event's nId.
    bool remove(const EventInfo& info);
    // Deletes every row of the user id and token.
    bool remove(std::int32_t userId, const std::string& token);

private:
    static std::unique_ptr<SqliteConnection> openTable();
};

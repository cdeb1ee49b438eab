#pragma once

#include "model/ServerLineInfo.h"
#include "model/User.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class KeyValueDao;

// The settings store: one encrypted row of the key-value table per setting, typed setters and
// getters, nothing kept in memory. Setters answer whether the row was written; getters answer the
// "missing" value of each setting when its row is missing or unreadable.
class Preference {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Due times: "yyyy-MM-dd HH:mm:ss" in local time, one day after a task ran.
    static constexpr const char* kDueTimeFormat = "yyyy-MM-dd HH:mm:ss";
    static constexpr int kDueIntervalSeconds = 86400;

    // The one store of the process, made under a lock on first use.
    static Preference& sharedPreference();

    // A store on the given table (tests); the application uses sharedPreference().
    explicit Preference(std::shared_ptr<KeyValueDao> keyValueDao);
    Preference(const Preference&) = delete;
    Preference& operator=(const Preference&) = delete;

    // "kServerLineInfo": no line stores "{}".
    bool setCurrentServerLine(const std::optional<ServerLineInfo>& line);
    std::optional<ServerLineInfo> getCurrentServerLine();
    // "ServerLineInfoArray": the line-list reply's "fields" object.
    bool setLineInfo(const std::optional<Json>& fields);
    std::vector<ServerLineInfo> getLineInfoArray();
    bool setLastUpdateServerLineInfoDate(const std::optional<std::string>& dueTime);
    std::optional<std::string> getLastUpdateServerLineInfoDate();
    bool setUser(const std::optional<User>& user);
    std::optional<User> getUser();
    // Authorities come back through AuthorityInfoMapper; never none.
    bool setAuthorityInfo(const std::optional<Json>& authority);
    Json getAuthorityInfo();
    bool setFreeAuthorityInfo(const std::optional<Json>& authority);
    Json getFreeAuthorityInfo();
    // "LastUpdateRuleDate": rule-file address -> due time; an absent or empty time removes the entry.
    bool setLastUpdateRuleDate(const std::optional<std::string>& dueTime, const std::string& ruleUrl);
    std::optional<std::string> getLastUpdateRuleDateWithRuleUrl(const std::string& ruleUrl);
    bool removeALlUpdateRuleDate();
    bool setMyRuleArray(const std::optional<Json>& rules);
    Json getMyRuleArray();
    bool setRemeberLoginDic(const std::optional<Json>& remembered);
    std::optional<Json> getRemeberLoginDic();
    bool setIsOpenSmartMode(bool open);
    bool getIsOpenSmartMode();
    // YES while the first run is still going on.
    bool setFirstToApp();
    bool getFirstToApp();
    // The line chooser's last tab; only 0 and 1 survive as NO and YES.
    bool setLineSelectIndex(std::uint8_t index);
    bool getLineSelectIndex();
    bool setPingDic(const std::optional<Json>& pings);
    std::optional<Json> getPingDic();
    bool setLastUpdateClientConfigDate(const std::optional<std::string>& dueTime);
    std::optional<std::string> getLastUpdateClientConfigDate();
    bool setClientConfig(const std::optional<Json>& fields);
    std::optional<Json> getClientConfig();
    bool setUpdateVersionInfo(const std::optional<std::string>& skippedVersion);
    std::optional<std::string> getUpdateVersionInfo();
    bool setLastUpdateBoxDate(const std::optional<std::string>& dueTime);
    std::optional<std::string> getLastUpdateBoxDate();

    // The due-time rule. A task is due when no time is stored or the current time's text is
    // greater than the stored text (an empty stored text is therefore due).
    static bool isDue(const std::optional<std::string>& stored, const std::string& currentTimeText);
    bool isDue(const std::optional<std::string>& stored) const;
    std::string currentTimeText() const;
    // The current time plus one day: what a task stores after it ran.
    std::string nextDueTimeText() const;
    // The clock the due times read; an empty clock restores the system's.
    void setClock(Clock clock);

private:
    Preference();

    bool setText(const char* key, const std::optional<std::string>& text);
    std::optional<std::string> getText(const char* key);
    std::optional<Json> getDict(const char* key);
    std::chrono::system_clock::time_point now() const;

    std::shared_ptr<KeyValueDao> m_keyValueDao;
    mutable std::mutex m_clockMutex;
    Clock m_clock;
};

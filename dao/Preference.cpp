/*
 * Converts typed settings to text and back, with one row of the key-value table for each setting.
 * Setters turn their value into plain or JSON text and pass it to setText; getters start from
 * getText or getDict and finish with a mapper or a default. The due-time functions touch no row: a
 * stored time goes into isDue, and nextDueTimeText gives the text to store after the work. The
 * table object is fixed at construction, while the clock can be replaced and has its own mutex.
 */
#include "dao/Preference.h"

#include "Mapper/ArrayJsonMapper.h"
#include "Mapper/AuthorityInfoMapper.h"
#include "Mapper/DateStringMapper.h"
#include "Mapper/DictJsonMapper.h"
#include "Mapper/JsonValue.h"
#include "Mapper/ServerLineMapper.h"
#include "Mapper/UserDictMapper.h"
#include "common/UIUtils.h"
#include "dao/DaoFactory.h"
#include "dao/KeyValueDao.h"

namespace {

// These texts are the row keys, so they must keep their exact spelling: under a changed name, the
// value already stored would no longer be found.
const char* const kServerLineInfo = "kServerLineInfo";
const char* const kServerLineInfoArray = "ServerLineInfoArray";
const char* const kLastUpdateServerLineInfoDate = "LastUpdateServerLineInfoDate";
const char* const kUserInfo = "UserInfo";
const char* const kAuthorityInfo = "AuthorityInfo";
const char* const kFreeAuthorityInfo = "FreeAuthorityInfo";
const char* const kLastUpdateRuleDate = "LastUpdateRuleDate";
const char* const kMyRuleArray = "MyRuleArray";
const char* const kRemeberLoginDic = "RemeberLoginDic";
const char* const kOpenSmartMode = "OpenSmartMode";
const char* const kFirstToApp = "FirstToApp";
const char* const kMemorySelectIndex = "MemorySelectIndex";
const char* const kPingDict = "PingDict";
const char* const kLastUpdateClientConfigDate = "LastUpdateClientConfigDate";
const char* const kClientConfig = "ClientConfig";
const char* const kUpdateVersionInfo = "UpdateVersionInfo";
const char* const kLastUpdateBoxDate = "LastUpdateBoxDate";

std::mutex g_sharedMutex;
Preference* g_shared = nullptr;

} // namespace

Preference& Preference::sharedPreference() {
    // The lock covers both the test and the creation, so two threads that arrive first together
    // still get the same object.
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = new Preference(); // kept for the life of the process
    return *g_shared;
}

Preference::Preference() {
    DaoFactory factory;
    // The cast gives null when the factory's object is not a KeyValueDao. setText and getText
    // check for that, so setters then answer false and getters see a missing row.
    m_keyValueDao = std::dynamic_pointer_cast<KeyValueDao>(factory.create(KeyValueDaoName));
}

Preference::Preference(std::shared_ptr<KeyValueDao> keyValueDao) : m_keyValueDao(std::move(keyValueDao)) {}

bool Preference::setText(const char* key, const std::optional<std::string>& text) {
    // An absent text is stored as empty text and does not remove the row, so a later getText
    // answers "" and not none. For due times both mean that the task is due.
    return m_keyValueDao && m_keyValueDao->set(key, text.value_or(std::string()));
}

std::optional<std::string> Preference::getText(const char* key) {
    return m_keyValueDao ? m_keyValueDao->get(key) : std::nullopt;
}

std::optional<Preference::Json> Preference::getDict(const char* key) {
    // A missing row is passed on as none, so the mapper handles both the absent and the unreadable
    // case.
    return DictJsonMapper::jsonStringToDict(getText(key));
}

bool Preference::setCurrentServerLine(const std::optional<ServerLineInfo>& line) {
    // Clearing the line overwrites the row with an empty object instead of deleting it.
    if (!line)
        return setText(kServerLineInfo, "{}");
    // The line goes through two forms, first a dictionary and then JSON text; getCurrentServerLine
    // undoes them in reverse order.
    return setText(kServerLineInfo, DictJsonMapper::dictToJsonString(ServerLineMapper::infoToDictWithInfo(*line)));
}

std::optional<ServerLineInfo> Preference::getCurrentServerLine() {
    auto dict = getDict(kServerLineInfo);
    return dict ? ServerLineMapper::dictToInfoWithDict(*dict) : std::nullopt;
}

bool Preference::setLineInfo(const std::optional<Json>& fields) {
    return setText(kServerLineInfoArray, DictJsonMapper::dictToJsonString(fields));
}

std::vector<ServerLineInfo> Preference::getLineInfoArray() {
    auto fields = getDict(kServerLineInfoArray);
    // The whole "fields" object is stored, and the lines are picked out of its "lines" member on
    // each read.
    return fields ? ServerLineMapper::dictToInfoArrayWithFields(*fields, "lines") : std::vector<ServerLineInfo>();
}

bool Preference::setLastUpdateServerLineInfoDate(const std::optional<std::string>& dueTime) {
    return setText(kLastUpdateServerLineInfoDate, dueTime);
}

std::optional<std::string> Preference::getLastUpdateServerLineInfoDate() { return getText(kLastUpdateServerLineInfoDate); }

bool Preference::setUser(const std::optional<User>& user) {
    return setText(kUserInfo, DictJsonMapper::dictToJsonString(UserDictMapper::userToDict(user)));
}

std::optional<User> Preference::getUser() {
    auto dict = getDict(kUserInfo);
    return dict ? UserDictMapper::dictToUser(*dict) : std::nullopt;
}

bool Preference::setAuthorityInfo(const std::optional<Json>& authority) {
    return setText(kAuthorityInfo, DictJsonMapper::dictToJsonString(authority));
}

Preference::Json Preference::getAuthorityInfo() {
    // An empty object stands in for a missing row, so the mapper runs either way and the caller
    // gets a result in the mapper's form.
    return AuthorityInfoMapper::dictToInfoWithDict(getDict(kAuthorityInfo).value_or(Json::object()));
}

bool Preference::setFreeAuthorityInfo(const std::optional<Json>& authority) {
    return setText(kFreeAuthorityInfo, DictJsonMapper::dictToJsonString(authority));
}

Preference::Json Preference::getFreeAuthorityInfo() {
    return AuthorityInfoMapper::dictToInfoWithDict(getDict(kFreeAuthorityInfo).value_or(Json::object()));
}

// Not atomic: every caller runs on the main thread.
bool Preference::setLastUpdateRuleDate(const std::optional<std::string>& dueTime, const std::string& ruleUrl) {
    // All rule addresses share one row, so the whole dictionary is read, changed in one entry and
    // written back. With entries for A and B, an empty time for A leaves just B, and a new time
    // for A leaves B as it was.
    Json dates = getDict(kLastUpdateRuleDate).value_or(Json::object());
    if (dueTime && !dueTime->empty())
        dates[ruleUrl] = *dueTime;
    else
        dates.erase(ruleUrl);
    return setText(kLastUpdateRuleDate, DictJsonMapper::dictToJsonString(dates));
}

std::optional<std::string> Preference::getLastUpdateRuleDateWithRuleUrl(const std::string& ruleUrl) {
    auto dates = getDict(kLastUpdateRuleDate);
    return dates ? JsonValue::text(*dates, ruleUrl) : std::nullopt;
}

// Deletes the row with the dates of every rule address at once. The answer is false when there was
// no such row.
bool Preference::removeALlUpdateRuleDate() { return m_keyValueDao && m_keyValueDao->remove(kLastUpdateRuleDate); }

bool Preference::setMyRuleArray(const std::optional<Json>& rules) {
    return setText(kMyRuleArray, ArrayJsonMapper::arrayToJsonString(rules));
}

Preference::Json Preference::getMyRuleArray() {
    // A missing or unreadable row becomes an empty array, so callers can loop over the result
    // without a test.
    return ArrayJsonMapper::jsonStringToArray(getText(kMyRuleArray)).value_or(Json::array());
}

bool Preference::setRemeberLoginDic(const std::optional<Json>& remembered) {
    return setText(kRemeberLoginDic, DictJsonMapper::dictToJsonString(remembered));
}

std::optional<Preference::Json> Preference::getRemeberLoginDic() { return getDict(kRemeberLoginDic); }

bool Preference::setIsOpenSmartMode(bool open) { return setText(kOpenSmartMode, open ? "1" : "0"); }

bool Preference::getIsOpenSmartMode() {
    auto stored = getText(kOpenSmartMode);
    if (!stored)
        return false;
    // This makes a JSON string holding the stored text and does not parse it; JsonValue then
    // converts that string to a boolean. Text it cannot convert counts as false, as does a missing
    // row.
    Json text = *stored;
    return JsonValue::boolean(&text).value_or(false);
}

// Writes the marker that getFirstToApp looks for. Its content does not matter as long as it is not
// blank.
bool Preference::setFirstToApp() { return setText(kFirstToApp, "FirstToApp"); }

// True while the marker is blank, so the answer turns false once setFirstToApp has written its
// row.
bool Preference::getFirstToApp() { return UIUtils::isBlankString(getText(kFirstToApp)); }

// to_string widens the index to int, so 1 is stored as the digit "1" and not as the character with
// code 1.
bool Preference::setLineSelectIndex(std::uint8_t index) { return setText(kMemorySelectIndex, std::to_string(index)); }

bool Preference::getLineSelectIndex() {
    auto stored = getText(kMemorySelectIndex);
    if (!stored)
        return false;
    Json text = *stored;
    // The number is reduced to zero or not zero; a missing or unconvertible text counts as 0.
    return JsonValue::integer(&text).value_or(0) != 0;
}

bool Preference::setPingDic(const std::optional<Json>& pings) {
    return setText(kPingDict, DictJsonMapper::dictToJsonString(pings));
}

std::optional<Preference::Json> Preference::getPingDic() { return getDict(kPingDict); }

bool Preference::setLastUpdateClientConfigDate(const std::optional<std::string>& dueTime) {
    return setText(kLastUpdateClientConfigDate, dueTime);
}

std::optional<std::string> Preference::getLastUpdateClientConfigDate() { return getText(kLastUpdateClientConfigDate); }

bool Preference::setClientConfig(const std::optional<Json>& fields) {
    return setText(kClientConfig, DictJsonMapper::dictToJsonString(fields));
}

std::optional<Preference::Json> Preference::getClientConfig() { return getDict(kClientConfig); }

bool Preference::setUpdateVersionInfo(const std::optional<std::string>& skippedVersion) {
    return setText(kUpdateVersionInfo, skippedVersion);
}

std::optional<std::string> Preference::getUpdateVersionInfo() { return getText(kUpdateVersionInfo); }

bool Preference::setLastUpdateBoxDate(const std::optional<std::string>& dueTime) {
    return setText(kLastUpdateBoxDate, dueTime);
}

std::optional<std::string> Preference::getLastUpdateBoxDate() { return getText(kLastUpdateBoxDate); }

bool Preference::isDue(const std::optional<std::string>& stored, const std::string& currentTimeText) {
    // Comparing texts gives the order in time because the format has fixed widths and runs from
    // year down to second: "2024-01-02 00:00:00" is greater than "2024-01-01 23:59:59". Equal
    // texts are not yet due. Both texts must use kDueTimeFormat.
    return !stored || currentTimeText > *stored;
}

bool Preference::isDue(const std::optional<std::string>& stored) const { return isDue(stored, currentTimeText()); }

std::chrono::system_clock::time_point Preference::now() const {
    // The clock is copied under the lock and called after it is released. The mutex is not
    // recursive, so a clock that itself called setClock would otherwise block on it.
    Clock clock;
    {
        std::lock_guard lock(m_clockMutex);
        clock = m_clock;
    }
    return clock ? clock() : std::chrono::system_clock::now();
}

std::string Preference::currentTimeText() const {
    // If the time cannot be formatted the text is empty. Empty text is greater than nothing, so
    // isDue then answers true just for a task with no stored time.
    return DateStringMapper::dateToString(now(), std::string(kDueTimeFormat)).value_or(std::string());
}

std::string Preference::nextDueTimeText() const {
    // Adds 86400 seconds before formatting, so month and year ends carry over correctly:
    // 2024-01-31 10:00:00 gives 2024-02-01 10:00:00 when the local clock does not shift in
    // between.
    auto due = now() + std::chrono::seconds(kDueIntervalSeconds);
    return DateStringMapper::dateToString(due, std::string(kDueTimeFormat)).value_or(std::string());
}

void Preference::setClock(Clock clock) {
    std::lock_guard lock(m_clockMutex);
    m_clock = std::move(clock);
}

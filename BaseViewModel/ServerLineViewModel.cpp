/*
 * Serves the list of server lines from memory, filled from the settings store at construction and
 * replaced when a fetch that is due brings a new one. An accepted list passes through acceptLines,
 * which renews the store, the memory copy, the due time and the rule files, then checks that the
 * chosen line still exists. The list is guarded by a mutex, and readers get copies.
 */
#include "BaseViewModel/ServerLineViewModel.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "Mapper/ServerLineMapper.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "platform/NotificationCenter.h"
#include "service/QBNetworkClient.h"

using nlohmann::ordered_json;

namespace {

// SpeedDownloadViewModel's rule files: drop every file and due time; fetch the files of the stored lines.
void clearAllRules() { SpeedDownloadViewModel::sharedBaseViewModel().clearAllRules(); }
void downLoadRule() { SpeedDownloadViewModel::sharedBaseViewModel().downLoadRule(); }

} // namespace

ServerLineViewModel::ServerLineViewModel()
{
    // The stored list makes lines available before the first fetch has answered.
    setServerLines(Preference::sharedPreference().getLineInfoArray());
}

ServerLineViewModel::~ServerLineViewModel() = default;

std::vector<ServerLineInfo> ServerLineViewModel::serverLines() const
{
    std::lock_guard lock(m_linesMutex);
    // The copy is made while the lock is still held, so callers can walk it without locking.
    return m_serverLines;
}

void ServerLineViewModel::setServerLines(std::vector<ServerLineInfo> lines)
{
    std::lock_guard lock(m_linesMutex);
    m_serverLines = std::move(lines);
}

std::optional<ServerLineInfo> ServerLineViewModel::currentLine() const
{
    return Preference::sharedPreference().getCurrentServerLine();
}

std::vector<ServerLineInfo> ServerLineViewModel::linesWithAbroad(std::int32_t abroad) const
{
    std::vector<ServerLineInfo> lines;
    // The mutex is not recursive, so calling serverLines() or setServerLines() under this lock
    // would deadlock.
    std::lock_guard lock(m_linesMutex);
    for (const ServerLineInfo& line : m_serverLines) {
        if (line.abroad() == abroad)
            lines.push_back(line);
    }
    return lines;
}

std::vector<ServerLineInfo> ServerLineViewModel::chinaServerList() const
{
    return linesWithAbroad(0);
}

std::vector<ServerLineInfo> ServerLineViewModel::otherServerList() const
{
    return linesWithAbroad(1);
}

void ServerLineViewModel::getServerLineCompletion(Completion completion)
{
    Preference& preference = Preference::sharedPreference();
    if (!preference.isDue(preference.getLastUpdateServerLineInfoDate())) {
        setServerLines(preference.getLineInfoArray());
        if (completion)
            completion(true, 1, std::nullopt);
        return;
    }
    client().getServerLinesCompletion([this, completion = std::move(completion)](
                                          bool success, std::int32_t status, const std::optional<std::string>& msg,
                                          const std::optional<ordered_json>& fields) {
        // Both the flag and status 1 are required: a reply with success true and another status is
        // recorded as a failure. A successful reply with an empty list records no failure, and the
        // completion still gets success.
        if (success && status == 1) {
            const ordered_json reply = fields.value_or(ordered_json::object());
            std::vector<ServerLineInfo> lines = ServerLineMapper::dictToInfoArrayWithFields(reply, "lines");
            // An empty list changes nothing and leaves the list due.
            if (!lines.empty())
                acceptLines(reply, std::move(lines));
        } else {
            AnalyticsViewModel::sharedBaseViewModel().event(
                "FailRequestLine", ordered_json{{"smart_mode", StatusViewModel::sharedBaseViewModel().isOpenSmart()},
                                                {"status", status},
                                                {"msg", UIUtils::isBlankString(msg) ? std::string() : *msg}});
        }
        // Posted after every reply, failed ones included, and before the completion; the early
        // return for a list that is not due posts nothing.
        platform::NotificationCenter::defaultCenter().postNotification("MenuNotification");
        if (completion)
            completion(success, status, msg);
    });
}

void ServerLineViewModel::acceptLines(const ordered_json& fields, std::vector<ServerLineInfo> lines)
{
    Preference& preference = Preference::sharedPreference();
    // Order matters: the old rule files go first, and the new lines are stored before
    // downLoadRule(), which reads the addresses from the stored lines. The due time moves only
    // here, so a failed or empty fetch leaves it as it was.
    clearAllRules();
    preference.setLineInfo(fields);
    setServerLines(std::move(lines));
    preference.setLastUpdateServerLineInfoDate(preference.nextDueTimeText());
    downLoadRule();
    currentServerLineIsInServerlines();
}

bool ServerLineViewModel::currentServerLineIsInServerlines()
{
    Preference& preference = Preference::sharedPreference();
    const std::optional<ServerLineInfo> current = preference.getCurrentServerLine();
    if (current) {
        // Walks a copy, so the lock is free again by the time the notification below is posted.
        for (const ServerLineInfo& line : serverLines()) {
            if (line.isEqualToServerLine(*current))
                return true;
        }
    }
    // Reached also when no current line is stored, so the notification goes out in that case too.
    platform::NotificationCenter::defaultCenter().postNotification("CloseSocksAction");
    preference.setCurrentServerLine(std::nullopt);
    return false;
}

#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "model/ServerLineInfo.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The service's list of server lines: fetched at most once a day, split into China and abroad
// lines, and the stored current line dropped when a new list no longer holds it. Main thread.
class ServerLineViewModel : public BaseViewModel {
public:
    static ServerLineViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<ServerLineViewModel>();
    }

    // (success flag, status, message)
    using Completion = std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg)>;

    // Every line in service order (a copy; safe on any thread).
    std::vector<ServerLineInfo> serverLines() const;
    // The stored current line, read from the settings store at each call.
    std::optional<ServerLineInfo> currentLine() const;
    // Lines with `abroad` 0 and 1, in service order; other values are in neither list.
    std::vector<ServerLineInfo> chinaServerList() const;
    std::vector<ServerLineInfo> otherServerList() const;

    // Fetches the list unless the last fetch is less than a day old (then the stored list is read
    // again and the completion gets (YES, 1, none)).
    void getServerLineCompletion(Completion completion);
    // YES when the stored current line is in the list; otherwise the current line is cleared and
    // "CloseSocksAction" is posted.
    bool currentServerLineIsInServerlines();

private:
    friend class BaseViewModel;
    ServerLineViewModel();
    ~ServerLineViewModel() override;

    void setServerLines(std::vector<ServerLineInfo> lines);
    void acceptLines(const nlohmann::ordered_json& fields, std::vector<ServerLineInfo> lines);
    std::vector<ServerLineInfo> linesWithAbroad(std::int32_t abroad) const;

    mutable std::mutex m_linesMutex;
    std::vector<ServerLineInfo> m_serverLines;
};

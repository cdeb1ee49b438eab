#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "dao/EventDao.h"
#include "model/EventInfo.h"
#include "model/User.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Records usage events: each event is stored in the event table and then everything queued is
// uploaded, one upload per account; accepted rows are deleted. Also sends the page-view hit.
// `event` may be called from any thread; the work runs on a new "event" queue per event.
class AnalyticsViewModel : public BaseViewModel {
public:
    static AnalyticsViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<AnalyticsViewModel>();
    }

    static constexpr const char* kProject = "ORLUX";
    static constexpr const char* kClientVersion = "1.0.9";
    static constexpr int kOs = 3;
    // The longest text accepted from the IP echo service.
    static constexpr std::size_t kMaxIpLength = 20;

    // Stores the event and uploads the queue on a new "event" queue; the caller does not wait.
    // Without a name nothing happens.
    void event(const std::optional<std::string>& name, const std::optional<nlohmann::ordered_json>& desc = std::nullopt);

    // The steps `event` runs on its queue; synchronous.
    void record(const std::string& name, const std::optional<nlohmann::ordered_json>& desc);
    void report();

    // The event object and the row of one event, as `record` builds them.
    nlohmann::ordered_json eventObject(const std::string& name, const std::optional<nlohmann::ordered_json>& desc);
    EventInfo eventRow(const std::string& name, const nlohmann::ordered_json& eventObject) const;

    // The public IP address from the IP echo service ("<IpEchoURL>/txt"), or "". Blocks.
    std::string getIp() const;
    // -1 signed out, 1 a VIP account, 0 otherwise.
    int getIsVipOrNo() const;
    // Milliseconds since 1970 as decimal text.
    std::string getCurrentTimeCho() const;

    // The web-analytics page view.
    static void recordEvent();

    // The signed-in user of the account view model.
    std::optional<User> user() const;
    EventDao& eventDao() { return m_eventDao; }

    // Upload groups: rows of one user id and token, in row order; groups in order of first row.
    static std::vector<std::vector<EventInfo>> groupRows(const std::vector<EventInfo>& rows);

private:
    friend class BaseViewModel;
    AnalyticsViewModel();
    ~AnalyticsViewModel() override;

    void upload(std::vector<EventInfo> rows);

    EventDao m_eventDao;
};

#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "BaseViewModel/CCSimplePinger.h"
#include "model/ServerLineInfo.h"
#include "service/QBNetworkRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The shared view model that keeps the rule files and the user's rules, measures the delay of the
// server lines and runs the download speed test. Main thread, except where a member says otherwise.
class SpeedDownloadViewModel : public BaseViewModel {
public:
    static SpeedDownloadViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<SpeedDownloadViewModel>();
    }

    // ---- Line delays and the speed test ----

    using PingError = CCSimplePinger::Error;
    // (line, the error or none for a reply, seconds from the start of its echo)
    using CompleteOnePing =
        std::function<void(const ServerLineInfo& line, const std::optional<PingError>& error, double seconds)>;
    using CompleteOneHostPing =
        std::function<void(const std::string& host, const std::optional<PingError>& error, double seconds)>;
    // The sum of the seconds of the echoes that got a reply.
    using CompleteAllPing = std::function<void(double totalSeconds)>;

    using TimePoint = QBNetworkRequest::Date;
    // (success, the test addresses or none, total bytes, earliest start or none, end or none, total seconds)
    using SpeedTestCompletion =
        std::function<void(bool success, const std::optional<std::vector<std::string>>& urls, int64_t totalBytes,
                           const std::optional<TimePoint>& start, const std::optional<TimePoint>& end, double seconds)>;

    static constexpr double kPingTimeoutInterval = 10;
    static constexpr double kDownloadTimeoutInterval = 60;

    // One echo per line, all at once, each with a time-out of 10 seconds; `completeAllPing` follows
    // the last result. An empty list calls neither callback.
    void pingServerLineArray(const std::vector<ServerLineInfo>& lines, int32_t tag, CompleteOnePing completeOnePing,
                             CompleteAllPing completeAllPing);
    // The same for host texts.
    void pingHostArray(const std::vector<std::string>& hosts, int32_t tag, CompleteOneHostPing completeOnePing,
                       CompleteAllPing completeAllPing);

    // Downloads the test address ("/speedtest.jpg" on the "SpeedTestHost" setting) into the product
    // folder, reports the figures once and deletes the file. `type` is not used.
    void speedTestWithType(int32_t type, SpeedTestCompletion completion);
    // The test addresses, from the setting at the time of the call.
    static std::vector<std::string> speedTestUrls();
    // "speedtest<index>_image.png" in the product folder.
    static std::string speedTestFilePath(int index);

    // The latest download started by this object (a rule file or the speed test), emptied when a
    // download ends; both halves share it.
    const std::shared_ptr<QBNetworkRequest>& task() const { return m_task; }

    // ---- Rule files and rule text ----
    // (their operations and members are declared here)

private:
    friend class BaseViewModel;
    SpeedDownloadViewModel();
    ~SpeedDownloadViewModel() override;

    template <class Item, class OnePing>
    void pingEach(const std::vector<Item>& items, int32_t tag, std::function<std::string(const Item&)> hostOf,
                  OnePing completeOnePing, CompleteAllPing completeAllPing);

    std::shared_ptr<QBNetworkRequest> m_task;
};

#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "BaseViewModel/CCSimplePinger.h"
#include "model/ServerLineInfo.h"
#include "service/QBNetworkRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CCCustomTipBox;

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
    // Implemented in SpeedDownloadViewModelRules.cpp.

    // (success, the file's path or none)
    using RuleDownloadCompletion = std::function<void(bool success, const std::optional<std::string>& filePath)>;
    static constexpr double kRuleDownloadTimeoutInterval = 60;

    // A copy of the user rules, taken under their lock.
    std::vector<std::string> myRuleArray() const;
    // "ruleFile" in the product folder.
    const std::string& ruleFileDirectory() const { return m_ruleFileDirectory; }
    // The rule text built last (any thread).
    std::string lastRuleFileDataStr() const;
    // The rule-failure message box while it is open.
    CCCustomTipBox* tipBox() const { return m_tipBox.get(); }

    // Fetches the smart and the default rule file of every stored line (blank addresses skipped).
    void downLoadRule();
    // Downloads one rule file unless it is fresh; the completion runs only for a download that ran.
    void downRuleFileWithRuleUrl(const std::string& ruleUrl, RuleDownloadCompletion completion);
    // Builds the rule text of the current line (user rules inserted in smart mode), keeps it and
    // schedules the blank-text check. Runs on a "proxy" queue; safe on any thread.
    std::string ruleFileDataStr();
    // On the main queue: a blank text in smart mode opens "GetSmartFileFail" and turns smart mode off.
    void smartFileFailChangeTheSmartModel(const std::string& ruleText);
    // Forgets every due time and empties the rule folder.
    void clearAllRules();
    void addMyRule(const std::string& rule);
    void deleteRuleAtRuleIndex(int64_t index);
    void changeRuleAtRuleIndex(int64_t index, const std::string& rule);
    // Stores the whole user-rule list.
    void updateCeurrentRuleData();
    // The rule-file name of an address: standard Base64 of its bytes with "_" in place of "/".
    static std::string BASE64(const std::string& text);
    // The rule file of an address inside the rule folder.
    std::string ruleFilePathForUrl(const std::string& ruleUrl) const;
    // The rule text with the user rules inserted (after "#ip", else before "FINAL,DIRECT").
    static std::string insertMyRules(const std::string& text, const std::vector<std::string>& rules);

private:
    friend class BaseViewModel;
    SpeedDownloadViewModel();
    ~SpeedDownloadViewModel() override;

    static std::vector<std::string> loadMyRuleArray();
    static std::string makeRuleFileDirectory();
    void updateCeurrentRuleDataLocked();

    mutable std::mutex m_ruleLock; // the user rules and the last rule text
    std::vector<std::string> m_myRuleArray = loadMyRuleArray();
    std::string m_ruleFileDataStr;
    const std::string m_ruleFileDirectory = makeRuleFileDirectory();
    std::shared_ptr<CCCustomTipBox> m_tipBox; // shared: the type stays incomplete here

    template <class Item, class OnePing>
    void pingEach(const std::vector<Item>& items, int32_t tag, std::function<std::string(const Item&)> hostOf,
                  OnePing completeOnePing, CompleteAllPing completeAllPing);

    std::shared_ptr<QBNetworkRequest> m_task;
};

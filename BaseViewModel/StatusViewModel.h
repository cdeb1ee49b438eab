#pragma once

#include "BaseViewModel/BaseViewModel.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

class Preference;

// The small interface states that survive a restart, each written through to the settings store
// at once: smart mode, the remembered login, the first run, the line chooser's tab and the daily
// limit of the update reminder. Main thread; `isOpenSmart` is also read on "proxy" queues.
class StatusViewModel : public BaseViewModel {
public:
    static StatusViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<StatusViewModel>();
    }

    Preference& preference() const { return *m_preference; }

    bool isOpenSmart() const { return m_isOpenSmart.load(); }
    void setIsOpenSmart(bool open);

    // {"email", "pwd", "selectPot"} of the account window, or none.
    std::optional<nlohmann::ordered_json> loginDic() const;
    void setLoginDic(const std::optional<nlohmann::ordered_json>& loginDic);

    // YES while the first run has not been marked done.
    bool isFirstToApp() const { return m_isFirstToApp; }
    // Marks the first run done whatever the value (only the field takes it).
    void setIsFirstToApp(bool first);

    // 0 China lines, 1 abroad lines; only the lowest byte is stored, read back as 0 or 1.
    std::int64_t lineSelectIndex() const { return m_lineSelectIndex; }
    void setLineSelectIndex(std::int64_t index);

    // YES when the update reminder has not been shown for a day.
    bool isUpdateBox() const;
    // Stores the reminder's next due time, one day from now; the value is ignored.
    void setIsUpdateBox(bool shown);

private:
    friend class BaseViewModel;
    StatusViewModel();
    ~StatusViewModel() override;

    Preference* m_preference = nullptr;
    std::atomic<bool> m_isOpenSmart{false};
    mutable std::mutex m_loginMutex;
    std::optional<nlohmann::ordered_json> m_loginDic;
    bool m_isFirstToApp = true;
    std::int64_t m_lineSelectIndex = 0;
};

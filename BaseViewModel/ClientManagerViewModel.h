#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "model/UpdateVersionInfo.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class Preference;

// Fetches the client configuration, keeps the service root that every relative service path is
// joined to, and runs the version check. Main thread; the service root may be read anywhere.
class ClientManagerViewModel : public BaseViewModel {
public:
    static ClientManagerViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<ClientManagerViewModel>();
    }

    // (success flag, status, message)
    using Completion = std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg)>;
    // (success flag, status, always none, the "url" of the fields or none)
    using VersionCompletion = std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg,
                                                 const std::optional<std::string>& link)>;

    // Requests the configuration unless one is held (or, without the force flag, it is not due).
    void getClientConfigWithShouldRequest(bool shouldRequest, Completion completion);
    // Takes "ws" and "www" of the held configuration's "domain" JSON text as the service roots.
    void setClietConfigToVM();
    void versionCheckCompletion(VersionCompletion completion);

    std::string hostUrl() const;
    std::string wsHost() const;
    std::string wwwHost() const;
    std::optional<UpdateVersionInfo> updateInfo() const { return m_updateInfo; }
    const nlohmann::ordered_json& clientConfig() const { return m_clientConfig; }
    Preference& preference() const { return *m_preference; }

    // "text/" unless the text already ends with "/".
    static std::string withFinalSlash(const std::string& text);

private:
    friend class BaseViewModel;
    ClientManagerViewModel();
    ~ClientManagerViewModel() override;

    void acceptConfiguration(const std::optional<nlohmann::ordered_json>& fields);

    Preference* m_preference = nullptr;
    mutable std::mutex m_hostMutex; // the roots are read by requests on any thread
    std::string m_wsHost;
    std::string m_wwwHost;
    std::string m_hostUrl;
    std::optional<UpdateVersionInfo> m_updateInfo;
    nlohmann::ordered_json m_clientConfig = nlohmann::ordered_json::object();
};

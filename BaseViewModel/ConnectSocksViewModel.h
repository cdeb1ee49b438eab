#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "model/AuthKeyInfo.h"
#include "model/ServerLineInfo.h"
#include "model/User.h"

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class CCCustomTipBox;
class CCTokenErrorView;
class SpeedDownloadViewModel;

// Links the application to the proxy engine and to the desktop's proxy setting: hands a line's
// settings with the chosen authority's credentials to ShadowsocksRunner, switches the system
// proxy through the helper tool and answers the engine's refusal codes. Main thread, except
// dealWithErrorCode (the engine's loop thread) and the work it queues on "proxy" queues.
class ConnectSocksViewModel : public BaseViewModel {
public:
    static ConnectSocksViewModel& sharedBaseViewModel() {
        return BaseViewModel::sharedBaseViewModel<ConnectSocksViewModel>();
    }

    static constexpr const char* kDefaultRuleText = "[Rule]\r\nfinal,proxy";
    static constexpr const char* kIsRunningKey = "ShadowsocksIsRunning";
    static constexpr const char* kHelperToolName = "shadowsocks_sysconf";
    static constexpr const char* kClientVersion = "1.0.9";

    // Each getter reads the settings store again.
    std::optional<User> user() const;
    nlohmann::ordered_json authInfoDic() const;
    nlohmann::ordered_json freeAuthInfoDic() const;
    std::optional<AuthKeyInfo> keyInfo() const { return analyseAuthkey(); }
    std::optional<AuthKeyInfo> freeKeyInfo() const { return analyseDefaultAuthkey(); }

    SpeedDownloadViewModel& speedVM() const { return *m_speedVM; }
    CCTokenErrorView* errorView() const { return m_errorView.get(); }
    CCCustomTipBox* tipBox() const { return m_tipBox.get(); }
    bool isRunProxyEd() const { return m_isRunProxyEd; }
    // The system proxy is on: the user-defaults flag "ShadowsocksIsRunning" (no key: off).
    bool isRunning() const;

    // Hands the line's settings to the engine on a new "proxy" queue and starts the engine.
    void setSocksWithServerInfo(const std::optional<ServerLineInfo>& line);
    // Switches the system proxy through the helper tool and stores the flag.
    void toggleSystemProxy(bool on);
    // The engine's status callback: turns a refusal code into a disconnect, an event and a message.
    void dealWithErrorCode(const std::string& code);

    // The paid and the free authority's decoded key; none without a usable "authKey".
    std::optional<AuthKeyInfo> analyseAuthkey() const;
    std::optional<AuthKeyInfo> analyseDefaultAuthkey() const;
    // The tunnel credentials of a decoded key, each missing entry taking its default.
    static AuthKeyInfo parsiAuthKeyParam(const std::optional<nlohmann::ordered_json>& dict);

    // What a line connects with: the paid authority for a VIP line and a VIP user, else the free one.
    struct Credentials {
        bool paid = false;
        nlohmann::ordered_json authority;
        std::optional<AuthKeyInfo> keyInfo;
        std::string credentialText;
    };
    Credentials credentialsForLine(const ServerLineInfo& line) const;

    // "|token|bundle name|cpOrderNo|userId|3|1.0.9" of an authority and the signed-in user.
    static std::string credentialText(const nlohmann::ordered_json& authority, const std::optional<User>& user);
    // The rule text for the engine: the built one, or the default when that is blank.
    std::string ruleText();
    // "<helper folder>/shadowsocks_sysconf".
    static std::string helperToolPath();
    // The integer value of a decimal text as the engine writes it: leading digits after optional
    // white space and sign; 0 when there are none.
    static int intValue(const std::string& text);

private:
    friend class BaseViewModel;
    ConnectSocksViewModel();
    ~ConnectSocksViewModel() override;

    static std::optional<AuthKeyInfo> decodeAuthority(const nlohmann::ordered_json& authority);
    void applySettings(const ServerLineInfo& line);
    void recordConnectEvent(bool on);
    bool authorityIsMissing();
    void showAuthorityFailure();
    void runHelperTool(const std::string& argument);
    void showCodeMessage(int vpnCode);
    void showTipBox(const std::string& title, const std::string& buttonName, std::function<void()> onClick);
    void showTokenError(const std::string& title);

    SpeedDownloadViewModel* m_speedVM = nullptr;
    std::shared_ptr<CCTokenErrorView> m_errorView;
    std::shared_ptr<CCCustomTipBox> m_tipBox;
    std::atomic<bool> m_isRunProxyEd{false};
};

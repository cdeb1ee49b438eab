#pragma once

#include "platform/IcmpEcho.h"
#include "service/QBNetworkRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class CCTokenErrorView;
class EventInfo;

// Service paths, joined to the current service root by the packing layer.
inline constexpr const char* LOGIN_ACCOUNT_URL = "v4/user/login.do";
inline constexpr const char* USER_REFRESH_URL = "v4/user/refresh.do";
inline constexpr const char* LOGOUT_ACCOUNT_URL = "v4/user/logout.do";
inline constexpr const char* GET_AuthorityInfo_URL = "v4/orlux/getAuthority.do";
inline constexpr const char* GET_FREE_AUTHORITY = "v4/orlux/getFreeAuthority.do";
inline constexpr const char* GET_SERVERLINE_URL = "v4/orlux/getLines.do";
inline constexpr const char* VERSION_CHECK_URL = "v4/client/versionCheck.do";
// Addresses that are settings ("HOST", "CLIENT_CONF_URL", "REPORT_EVENT_URL"), read at each call.
std::string HOST(); // the built-in service root, ending in "/"
std::string CLIENT_CONF_URL();
std::string REPORT_EVENT_URL();

// The client of the service's web API: one operation per service call, "lang" on every plain
// request, the reply envelope, the session-error dialog on status -5. Holds no service state;
// requests run side by side. Operations are called on the main thread (the usage-event upload
// also from an "event" queue); every completion runs on the main thread.
class QBNetworkClient {
public:
    // (success, status, message, fields): success is true whenever a reply arrived, whatever its
    // status, and false only for a transport failure. "msg" counts only as a text, "fields" only as
    // an object or an array.
    using Completion = std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg,
                                          const std::optional<nlohmann::ordered_json>& fields)>;
    using PingSuccess = std::function<void(std::int32_t tag, double seconds)>;
    using PingFailure = std::function<void(const platform::EchoError& error, std::int32_t tag, double seconds)>;
    // Starts one echo of `url` (the pinger drops the scheme) and hands both callbacks through.
    using Pinger = std::function<void(const std::string& url, double timeoutInterval, std::int32_t tag,
                                      PingSuccess success, PingFailure failure)>;

    // The one client, made on first use under a lock; copying is deleted.
    static QBNetworkClient& sharedQBNetworkClient();
    QBNetworkClient(const QBNetworkClient&) = delete;
    QBNetworkClient& operator=(const QBNetworkClient&) = delete;

    // The plain exchange: "lang" set last, 15-second time-out, session check.
    void requestUrl(const std::string& url, const nlohmann::ordered_json& parameter, Completion completion);
    // The same exchange in the given packing mode, without "lang" and without the session check.
    void requestUrl(const std::string& url, const nlohmann::ordered_json& parameter, bool isCompress,
                    Completion completion);

    // "yyyyMMddHHmmssSSS" of now; the "lang" value ("zh_cn", "en" or "zh_tw").
    std::string currentTimeStr() const;
    std::string currentLanguage() const;

    void userLoginWithOpenId(const std::string& openId, const std::string& password, std::int32_t loginType,
                             const std::string& nickName, Completion completion);
    void userRefreshWithUserId(std::int32_t userId, const std::string& token, const std::string& lang,
                               Completion completion);
    void userLogoutWithUserId(std::int32_t userId, const std::string& token, Completion completion);
    void getAuthorityInfoWithUserId(std::int32_t userId, const std::string& token, Completion completion);
    void getFreeAuthorityWithCompletion(Completion completion);
    void getServerLinesCompletion(Completion completion);
    void clientConfigCompletion(Completion completion);
    void versionCheckCompletion(Completion completion);
    // Sent compressed, without "lang": the first seven values come from `info`, "event" is `infoArray`.
    void reportWithDictionary(const EventInfo& info, const nlohmann::ordered_json& infoArray, Completion completion);

    // The web-analytics page-view hit; its reply is ignored.
    void recordToGA();

    // Hands one echo to the installed pinger (the view-model layer installs CCSimplePinger with
    // setPinger). Without a pinger the failure callback reports an error on the main thread.
    void pingHost(const std::string& url, double timeoutInterval, std::int32_t tag, PingSuccess success,
                  PingFailure failure);
    static void setPinger(Pinger pinger);

    // The download task: a new QBNetworkPackRequest runs the download with the callbacks as given
    // (they run on the main thread). The task keeps itself alive until it has finished.
    std::shared_ptr<QBNetworkRequest> downloadFileUrl(const std::string& url, double timeoutInterval,
                                                      const std::string& savePath,
                                                      QBNetworkRequest::DownloadProgress downloadProgrees,
                                                      QBNetworkRequest::DownloadSuccess downloadSuccess,
                                                      QBNetworkRequest::DownloadFailure downloadFailure);

    // Not read or written by any operation.
    bool isShowedOutLineView() const { return m_isShowedOutLineView; }
    void setIsShowedOutLineView(bool shown) { m_isShowedOutLineView = shown; }
    // The session-error dialog last opened; holding it keeps it alive.
    CCTokenErrorView* errorView() const { return m_errorView.get(); }

private:
    QBNetworkClient();
    ~QBNetworkClient();

    void exchange(const std::string& url, const nlohmann::ordered_json& parameter, bool isCompress, bool checksSession,
                  Completion completion);
    void handleReply(const std::string& url, const std::optional<nlohmann::ordered_json>& reply, bool checksSession,
                     const Completion& completion);
    void showSessionError();

    bool m_isShowedOutLineView = false;
    std::unique_ptr<CCTokenErrorView> m_errorView;
};

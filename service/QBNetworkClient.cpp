/*
 * Turns each service operation into a JSON parameter object and sends it through one of two
 * requestUrl overloads. Both lead to exchange, which posts a packed request; handleReply then
 * reads the answer as an envelope of status, message and fields and calls the completion. The
 * completion's first argument tells whether a reply arrived, not whether the service accepted the
 * request, so callers have to look at the status as well. Downloads and the analytics call bypass
 * the envelope, and pings go to a function installed from outside.
 */
#include "service/QBNetworkClient.h"

#include "Mapper/AuthorityInfoMapper.h"
#include "Mapper/DateStringMapper.h"
#include "Mapper/JsonValue.h"
#include "common/CCLanguageManager.h"
#include "common/CCTokenErrorView.h"
#include "common/UIUtils.h"
#include "model/EventInfo.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "service/QBNetworkClientDialogs.h"
#include "service/QBNetworkPackRequest.h"
#include "service/StringCrypto.h"

#include <mutex>

namespace {

constexpr double kRequestTimeout = 15;
constexpr const char* kClientVersion = "1.0.9";

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

std::mutex g_pingerMutex;
QBNetworkClient::Pinger g_pinger;

// The reply envelope: an absent or empty reply reads as {"status": -1}.
struct Envelope {
    std::int32_t status = -1;
    std::optional<std::string> msg;
    std::optional<nlohmann::ordered_json> fields;
};

// The defaults differ by case: an empty or missing reply keeps -1, while an object without a
// readable status gets 0. A msg that is no string and fields that are neither object nor array
// count as absent, so {"status": 1, "fields": "x"} yields status 1 and no fields.
Envelope readEnvelope(const std::optional<nlohmann::ordered_json>& reply) {
    Envelope envelope;
    if (!reply || !reply->is_object() || reply->empty())
        return envelope;
    envelope.status = static_cast<std::int32_t>(JsonValue::integer(*reply, "status").value_or(0));
    if (auto msg = reply->find("msg"); msg != reply->end() && msg->is_string())
        envelope.msg = msg->get<std::string>();
    if (auto fields = reply->find("fields"); fields != reply->end() && (fields->is_object() || fields->is_array()))
        envelope.fields = *fields;
    return envelope;
}

// The client's identity proof: Base64 of the hex MD5 of the bundle identifier.
std::string signature() {
    return StringCrypto::base64String(StringCrypto::md5Hash(AuthorityInfoMapper::bundleIdentifier()));
}

// Sends a missing value as "", so the key holds a string rather than null.
nlohmann::ordered_json textOrEmpty(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

} // namespace

std::string HOST() {
    return platform::Bundle::mainBundle().setting("HOST");
}
std::string CLIENT_CONF_URL() {
    return platform::Bundle::mainBundle().setting("CLIENT_CONF_URL");
}
std::string REPORT_EVENT_URL() {
    return platform::Bundle::mainBundle().setting("REPORT_EVENT_URL");
}

// The instance is created under the lock at the first call and never deleted, so callbacks that
// hold its address stay valid as long as the process runs.
QBNetworkClient& QBNetworkClient::sharedQBNetworkClient() {
    static std::mutex classLock;
    static QBNetworkClient* instance = nullptr;
    std::lock_guard<std::mutex> guard(classLock);
    if (!instance)
        instance = new QBNetworkClient();
    return *instance;
}

QBNetworkClient::QBNetworkClient() {
    installServiceDialogs();
}
QBNetworkClient::~QBNetworkClient() = default;

std::string QBNetworkClient::currentTimeStr() const {
    // Seventeen digits, from the year down to the milliseconds; empty when the formatter gives
    // none.
    return DateStringMapper::dateToString(std::chrono::system_clock::now(), std::string("yyyyMMddHHmmssSSS"))
        .value_or(std::string());
}

// Every language type other than 0 and 2 is sent as zh_tw.
std::string QBNetworkClient::currentLanguage() const {
    switch (CCLanguageManager::shareInstance().currentLanguageType()) {
    case 0:
        return "zh_cn";
    case 2:
        return "en";
    default:
        return "zh_tw";
    }
}

// The ordinary path: uncompressed, with the interface language added and the session checked. A
// parameter that is not an object is replaced by an empty one, so the body then holds just lang.
void QBNetworkClient::requestUrl(const std::string& url, const nlohmann::ordered_json& parameter,
                                 Completion completion) {
    nlohmann::ordered_json withLanguage = parameter.is_object() ? parameter : nlohmann::ordered_json::object();
    withLanguage["lang"] = currentLanguage(); // replaces the caller's value where it stands
    exchange(url, withLanguage, false, true, std::move(completion));
}

// Passes the parameter on as given, without adding lang, and a status of -5 opens no dialog on
// this path.
void QBNetworkClient::requestUrl(const std::string& url, const nlohmann::ordered_json& parameter, bool isCompress,
                                 Completion completion) {
    exchange(url, parameter, isCompress, false, std::move(completion));
}

// The completion is copied into both callbacks because either may end the exchange. The reply
// callback also holds this client's address, so the client has to outlive the request.
void QBNetworkClient::exchange(const std::string& url, const nlohmann::ordered_json& parameter, bool isCompress,
                               bool checksSession, Completion completion) {
    auto request = QBNetworkPackRequest::create();
    request->PackPOSTUrl(
        url, parameter, isCompress, kRequestTimeout,
        [this, url, checksSession, completion](const std::optional<nlohmann::ordered_json>& reply) {
            handleReply(url, reply, checksSession, completion);
        },
        [completion](const NetworkError&) {
            if (completion)
                completion(false, 0, text("NetworkError"), std::nullopt);
        });
}

// Status -5 opens the session dialog before the completion runs, except for the logout address,
// where the session is being ended anyway. A missing message is filled in for -1 and 0 alone: an
// empty reply gives true, -1, the abnormal-server text and no fields, while status 5 without msg
// passes no message on.
void QBNetworkClient::handleReply(const std::string& url, const std::optional<nlohmann::ordered_json>& reply,
                                  bool checksSession, const Completion& completion) {
    Envelope envelope = readEnvelope(reply);
    if (checksSession && envelope.status == -5 && url != LOGOUT_ACCOUNT_URL)
        showSessionError();
    if (!envelope.msg && (envelope.status == -1 || envelope.status == 0))
        envelope.msg = text("TheServerIsAbnormal");
    if (completion)
        completion(true, envelope.status, envelope.msg, envelope.fields);
}

void QBNetworkClient::showSessionError() {
    // The new dialog replaces (and so releases) the one opened before.
    m_errorView = std::make_unique<CCTokenErrorView>(text("Youraccountislogged"));
    m_errorView->show();
}

void QBNetworkClient::userLoginWithOpenId(const std::string& openId, const std::string& password,
                                          std::int32_t loginType, const std::string& nickName, Completion completion) {
    // Taken once, since verify is computed from the same time and uuid that are sent beside it; a
    // second reading of the clock could differ by milliseconds.
    const std::string time = currentTimeStr();
    const std::string uuid = UIUtils::getUUID();
    const std::string bundleIdentifier = AuthorityInfoMapper::bundleIdentifier();
    const std::string proof = signature();
    nlohmann::ordered_json parameter = nlohmann::ordered_json::object();
    parameter["time"] = time;
    parameter["openId"] = openId;
    parameter["password"] = password;
    parameter["loginType"] = loginType;
    parameter["nickName"] = nickName;
    parameter["deviceId"] = uuid;
    parameter["mac"] = UIUtils::getMac();
    parameter["imei"] = "";
    parameter["udid"] = uuid;
    parameter["openUdid"] = uuid;
    parameter["uuid"] = uuid;
    parameter["idfa"] = "ddacdb7579921238";
    parameter["os"] = "IOS";
    parameter["osVersion"] = UIUtils::getSystemVersion();
    parameter["manufacture"] = "Apple Inc";
    parameter["deviceType"] = "mac";
    parameter["clientVersion"] = kClientVersion;
    parameter["promoPlatformCode"] = 400000090;
    parameter["verify"] = UIUtils::makeVerifyCode(uuid, time, UIUtils::kVerifyInsertPosition);
    parameter["signature"] = proof;
    parameter["certification"] = proof;
    parameter["userId"] = "";
    parameter["lang"] = currentLanguage();
    parameter["sdkPartnerKey"] = "";
    parameter["sdkPartnerUserId"] = "";
    parameter["packagename"] = bundleIdentifier;
    parameter["appId"] = 3;
    requestUrl(LOGIN_ACCOUNT_URL, parameter, std::move(completion));
}

void QBNetworkClient::userRefreshWithUserId(std::int32_t userId, const std::string& token, const std::string& lang,
                                            Completion completion) {
    // The given language text is replaced by the interface language in requestUrl.
    nlohmann::ordered_json parameter = {{"userId", userId}, {"lang", lang}, {"token", token}};
    requestUrl(USER_REFRESH_URL, parameter, std::move(completion));
}

void QBNetworkClient::userLogoutWithUserId(std::int32_t userId, const std::string& token, Completion completion) {
    // A list of pairs that each begin with a string becomes a JSON object, here with the keys
    // userId and token. This is the address that handleReply exempts from the session dialog.
    requestUrl(LOGOUT_ACCOUNT_URL, {{"userId", userId}, {"token", token}}, std::move(completion));
}

void QBNetworkClient::getAuthorityInfoWithUserId(std::int32_t userId, const std::string& token, Completion completion) {
    requestUrl(GET_AuthorityInfo_URL, {{"userId", userId}, {"token", token}}, std::move(completion));
}

void QBNetworkClient::getFreeAuthorityWithCompletion(Completion completion) {
    // Identifies the device by mac and openUdid, as there is no user id or token to send.
    requestUrl(GET_FREE_AUTHORITY, {{"mac", UIUtils::getMac()}, {"openUdid", UIUtils::getUUID()}},
               std::move(completion));
}

void QBNetworkClient::getServerLinesCompletion(Completion completion) {
    requestUrl(GET_SERVERLINE_URL, {{"time", currentTimeStr()}, {"os", "MAC"}, {"clientVersion", kClientVersion}},
               std::move(completion));
}

void QBNetworkClient::clientConfigCompletion(Completion completion) {
    requestUrl(CLIENT_CONF_URL(), {{"os", "IOS"}}, std::move(completion));
}

void QBNetworkClient::versionCheckCompletion(Completion completion) {
    requestUrl(VERSION_CHECK_URL, {{"clientVersion", kClientVersion}, {"os", "MAC"}}, std::move(completion));
}

// Uses the overload with isCompress set, so the body is compressed and gets no lang. An infoArray
// that is not an array goes out as an empty event list.
void QBNetworkClient::reportWithDictionary(const EventInfo& info, const nlohmann::ordered_json& infoArray,
                                           Completion completion) {
    nlohmann::ordered_json parameter = nlohmann::ordered_json::object();
    parameter["userId"] = info.userId();
    parameter["token"] = textOrEmpty(info.token());
    parameter["os"] = info.os();
    parameter["appVersion"] = textOrEmpty(info.appVersion());
    parameter["packageName"] = textOrEmpty(info.packageName());
    parameter["source"] = textOrEmpty(info.source());
    parameter["sourceVersion"] = textOrEmpty(info.sourceVersion());
    parameter["sdkPartnerKey"] = "";
    parameter["event"] = infoArray.is_array() ? infoArray : nlohmann::ordered_json::array();
    requestUrl(REPORT_EVENT_URL(), parameter, true, std::move(completion));
}

// Both callbacks are null, so neither a result nor a failure is reported to anyone. The values
// travel in the query string, each encoded on its own so that an ampersand or equals sign inside a
// value cannot split it.
void QBNetworkClient::recordToGA() {
    auto& bundle = platform::Bundle::mainBundle();
    const std::string query = "v=" + StringCrypto::urlEncoded(kClientVersion) +
                              "&tid=" + StringCrypto::urlEncoded(bundle.setting("AnalyticsId")) +
                              "&cid=" + StringCrypto::urlEncoded(UIUtils::getUUID()) +
                              "&t=" + StringCrypto::urlEncoded("pageview");
    QBNetworkRequest::create()->POSTUrl(bundle.setting("AnalyticsURL") + "?" + query, std::nullopt, kRequestTimeout,
                                        nullptr, nullptr);
}

// Hands the callbacks to a new request and returns that request, so the caller has a handle on the
// download.
std::shared_ptr<QBNetworkRequest> QBNetworkClient::downloadFileUrl(const std::string& url, double timeoutInterval,
                                                                   const std::string& savePath,
                                                                   QBNetworkRequest::DownloadProgress downloadProgrees,
                                                                   QBNetworkRequest::DownloadSuccess downloadSuccess,
                                                                   QBNetworkRequest::DownloadFailure downloadFailure) {
    std::shared_ptr<QBNetworkRequest> task = QBNetworkPackRequest::create();
    task->downloadUrl(url, timeoutInterval, savePath, std::move(downloadProgrees), std::move(downloadSuccess),
                      std::move(downloadFailure));
    return task;
}

// A ping that has already copied the previous function still uses it. Setting an empty function
// puts pingHost back to its fallback.
void QBNetworkClient::setPinger(Pinger pinger) {
    std::lock_guard<std::mutex> lock(g_pingerMutex);
    g_pinger = std::move(pinger);
}

void QBNetworkClient::pingHost(const std::string& url, double timeoutInterval, std::int32_t tag, PingSuccess success,
                               PingFailure failure) {
    Pinger pinger;
    {
        std::lock_guard<std::mutex> lock(g_pingerMutex);
        // The copy lets the pinger run after the lock is released, so it may itself call setPinger
        // without a deadlock.
        pinger = g_pinger;
    }
    if (pinger) {
        pinger(url, timeoutInterval, tag, std::move(success), std::move(failure));
        return;
    }
    // Without a pinger the failure goes through dispatchMain instead of being called here
    // directly. It carries code 38, the caller's tag and 0 as its last value, and success is not
    // called.
    platform::dispatchMain([failure, tag] {
        if (failure)
            failure(platform::EchoError{platform::kPosixErrorDomain, 38, "no pinger installed"}, tag, 0);
    });
}

/*
 * Applies a server line to the local proxy engine and keeps the system proxy, the interface and
 * the usage events in step with it. `setSocksWithServerInfo` stops the earlier engine run and, on
 * a new queue, chooses the paid or free authority data, decodes its key and starts the engine.
 * `toggleSystemProxy` is a separate path: it records the event, checks the authority data, saves
 * the running flag and runs the helper tool. Engine codes return through `dealWithErrorCode`,
 * which moves to the main queue before it posts, records and shows anything.
 */
#include "BaseViewModel/ConnectSocksViewModel.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "Mapper/DictJsonMapper.h"
#include "Mapper/JsonValue.h"
#include "Mapper/QELVpnCodeMapper.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCTokenErrorView.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "engine/ShadowsocksRunner.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "service/CipherTriple.h"
#include "service/StringCrypto.h"

#include <QWidget>

#include <cctype>
#include <climits>
#include <sys/stat.h>

using nlohmann::ordered_json;

namespace {

constexpr const char* kServerType = "tamsok-ss";
constexpr const char* kDefaultMethod = "aes-256-cfb";
constexpr int kIgnoredVpnCode = 3043;
// The tool only writes a few desktop settings; a tool that hangs must not hold the window for ever.
constexpr int kHelperToolTimeoutMs = 30000;

// A member as text: a JSON text, or the decimal form of an integer; none otherwise.
std::optional<std::string> textMember(const ordered_json& dict, const std::string& key) {
    const ordered_json* value = JsonValue::member(dict, key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number_integer() || value->is_number_unsigned())
        return value->dump();
    return std::nullopt;
}

std::string lowercase(std::string text) {
    // The cast to unsigned char is required: std::tolower is undefined for the negative values a
    // plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string localized(const std::string& key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// A localised format whose one "%@" takes the argument; a text without it is shown as it is.
std::string formatOne(const std::string& format, const std::string& argument) {
    std::string text = format;
    if (size_t at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

bool isRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts; a directory or a missing
    // path gives false.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void post(const std::string& name, std::any object = {}) {
    platform::NotificationCenter::defaultCenter().postNotification(name, std::move(object));
}

} // namespace

ConnectSocksViewModel::ConnectSocksViewModel() : m_speedVM(&SpeedDownloadViewModel::sharedBaseViewModel()) {}

ConnectSocksViewModel::~ConnectSocksViewModel() = default;

// ---- Properties ----

std::optional<User> ConnectSocksViewModel::user() const {
    return Preference::sharedPreference().getUser();
}

ordered_json ConnectSocksViewModel::authInfoDic() const {
    return Preference::sharedPreference().getAuthorityInfo();
}

ordered_json ConnectSocksViewModel::freeAuthInfoDic() const {
    return Preference::sharedPreference().getFreeAuthorityInfo();
}

bool ConnectSocksViewModel::isRunning() const {
    // Reads back the flag that `toggleSystemProxy` saves; neither the engine nor the helper tool
    // is asked.
    return platform::UserDefaults::standardUserDefaults().boolForKey(kIsRunningKey);
}

std::string ConnectSocksViewModel::helperToolPath() {
    return platform::helperToolDirectory() + "/" + kHelperToolName;
}

// Reads a leading integer and ignores what follows it: " 3031abc" gives 3031, "-12" gives -12, and
// "abc" or an empty text gives 0.
int ConnectSocksViewModel::intValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the value never grows past about ten times INT_MAX and the
        // long long cannot overflow.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX; // out of range saturates
    }
    return static_cast<int>(negative ? -value : value);
}

// ---- Authority keys ----

AuthKeyInfo ConnectSocksViewModel::parsiAuthKeyParam(const std::optional<ordered_json>& dict) {
    // A missing dictionary is treated as an empty one, so the result has each field set, with
    // defaults where nothing was given. `d` may refer to this object, which therefore has to live
    // as long as `d`.
    const ordered_json empty = ordered_json::object();
    const ordered_json& d = dict ? *dict : empty;
    AuthKeyInfo info;
    info.setUserId(JsonValue::integer(d, "userId").value_or(0));
    info.setPartnerKey(textMember(d, "partnerKey").value_or(""));
    std::optional<std::string> encryptKey = textMember(d, "encryptKey");
    // The default applies only when the member is absent or of an unusable type; an empty text is
    // kept as it is.
    info.setEncryptKey(encryptKey ? *encryptKey : platform::Bundle::mainBundle().setting("DefaultTunnelPassword"));
    std::optional<std::string> encryptType = textMember(d, "encryptType");
    // Lowercased to the spelling the default uses: "AES-256-CFB" becomes "aes-256-cfb".
    info.setEncryptType(encryptType ? lowercase(*encryptType) : kDefaultMethod);
    info.setOrderId(textMember(d, "orderId").value_or(""));
    info.setType(std::string(kServerType));
    return info;
}

std::optional<AuthKeyInfo> ConnectSocksViewModel::decodeAuthority(const ordered_json& authority) {
    if (!authority.is_object() || authority.empty())
        return std::nullopt;
    std::optional<std::string> authKey = JsonValue::text(authority, "authKey");
    if (!authKey || authKey->empty())
        return std::nullopt;
    std::optional<std::string> plain = StringCrypto::aes128DecryptString(*authKey, firstCipherTriple());
    // None is returned only when there is no usable "authKey" at all. A key whose text gives no
    // dictionary still yields an info filled with defaults, so having a result does not prove that
    // the key was decoded.
    return parsiAuthKeyParam(DictJsonMapper::jsonStringToDict(plain));
}

std::optional<AuthKeyInfo> ConnectSocksViewModel::analyseAuthkey() const {
    return decodeAuthority(authInfoDic());
}

std::optional<AuthKeyInfo> ConnectSocksViewModel::analyseDefaultAuthkey() const {
    return decodeAuthority(freeAuthInfoDic());
}

// The fields are positional, so an empty one keeps its bars. Token "t", bundle name "App", order
// "9" and user 42 give "|t|App|9|42|3|" followed by the client version; with nobody signed in the
// id is 0.
std::string ConnectSocksViewModel::credentialText(const ordered_json& authority, const std::optional<User>& user) {
    // A missing "token" or "cpOrderNo" leaves its field empty; the line server then refuses the
    // credentials with its own code.
    std::string text = "|";
    text.append(textMember(authority, "token").value_or(""));
    text.append("|").append(platform::Bundle::mainBundle().infoValue("CFBundleName"));
    text.append("|").append(textMember(authority, "cpOrderNo").value_or(""));
    text.append("|").append(std::to_string(user ? user->userId() : 0));
    text.append("|3|").append(kClientVersion);
    return text;
}

ConnectSocksViewModel::Credentials ConnectSocksViewModel::credentialsForLine(const ServerLineInfo& line) const {
    Credentials credentials;
    // Read once, so the paid decision and the user id in the credential text belong to the same
    // user.
    std::optional<User> signedIn = user();
    // All three conditions must hold. A line of mode 1 without a signed-in VIP user gets the free
    // authority data.
    credentials.paid = line.mode() == 1 && signedIn && signedIn->isVip();
    credentials.authority = credentials.paid ? authInfoDic() : freeAuthInfoDic();
    // The key and the credential text are taken from the same authority data and must stay paired.
    credentials.keyInfo = decodeAuthority(credentials.authority);
    credentials.credentialText = credentialText(credentials.authority, signedIn);
    return credentials;
}

std::string ConnectSocksViewModel::ruleText() {
    std::string rules = m_speedVM->ruleFileDataStr();
    return UIUtils::isBlankString(rules) ? std::string(kDefaultRuleText) : rules;
}

// ---- Engine settings ----

void ConnectSocksViewModel::setSocksWithServerInfo(const std::optional<ServerLineInfo>& line) {
    // The first call has no earlier run to stop and only sets the flag. With the flag set, the
    // engine is stopped before the new settings are queued.
    if (m_isRunProxyEd)
        ShadowsocksRunner::stopProxy();
    else
        m_isRunProxyEd = true;

    // A queue of its own for each application: the first one with complete settings stays in the
    // engine's loop for the life of the process.
    auto queue = platform::SerialQueue::create("proxy");
    queue->async([this, line] {
        // Without a line nothing is started, so the call does no more than the stop above.
        if (!line)
            return;
        applySettings(*line);
    });
}

void ConnectSocksViewModel::applySettings(const ServerLineInfo& line) {
    const bool abroad = line.abroad() == 1;
    // This method runs on the "proxy" queue, so the smart-mode state and the notifications are
    // handed to the main queue. For a line abroad the state changes before the posts, so observers
    // that read it see smart mode off.
    platform::dispatchMain([abroad] {
        if (abroad) {
            StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
            post("SwitchSmartModel");
            post("MenuNotification", std::string("OSmartModel"));
        } else {
            post("SwitchSmartModel");
        }
    });

    const Credentials credentials = credentialsForLine(line);
    const std::optional<AuthKeyInfo>& key = credentials.keyInfo;
    const std::string rules = ruleText();

    // Without key info the type, password and method are passed as none, and the call is still
    // made.
    ShadowsocksRunner::setRemoteServerConfig(key ? key->type() : std::nullopt, line.host(), std::to_string(line.port()),
                                             key ? key->encryptKey() : std::nullopt,
                                             key ? key->encryptType() : std::nullopt, credentials.credentialText,
                                             rules);
    // Has to follow the settings, since with a complete set this call stays in the engine's loop.
    // Anything placed after it would wait for that loop to end.
    ShadowsocksRunner::runProxy([this](const std::string& code) { dealWithErrorCode(code); }, [] {});
}

// ---- System proxy ----

void ConnectSocksViewModel::recordConnectEvent(bool on) {
    std::optional<ServerLineInfo> current = Preference::sharedPreference().getCurrentServerLine();
    if (!current)
        return;
    ordered_json properties = ordered_json::object();
    properties["smart_mode"] = StatusViewModel::sharedBaseViewModel().isOpenSmart();
    properties["line"] = current->host().value_or("");
    properties["port"] = current->port();
    properties["line_name"] = current->cnName().value_or("");
    properties["status"] = 1;
    // The Chinese text means "disconnected on purpose". The "EndConnectVPN" event in
    // `dealWithErrorCode` carries the mapper's message and a "code" instead.
    properties["msg"] = on ? "" : "主动断开";
    AnalyticsViewModel::sharedBaseViewModel().event(on ? "StartConnectVPN" : "EndConnectVPN", properties);
}

// More than a question: for each kind of authority data that is empty it also starts a fetch,
// whichever kind the line uses. The answer concerns only the line's own kind: on a line of mode 1
// with paid data held and free data empty, the free data is requested and the result is false.
// Without a current line nothing is fetched.
bool ConnectSocksViewModel::authorityIsMissing() {
    std::optional<ServerLineInfo> current = Preference::sharedPreference().getCurrentServerLine();
    if (!current)
        return false;
    bool missing = false;
    Preference& preference = Preference::sharedPreference();
    UserViewModel& users = UserViewModel::sharedBaseViewModel();
    if (preference.getAuthorityInfo().empty()) {
        users.getAuthorityInfoCompletion(nullptr);
        missing = current->mode() == 1;
    }
    if (preference.getFreeAuthorityInfo().empty()) {
        users.getFreeAuthorityInfoCompletion(nullptr);
        missing = missing || current->mode() == 0;
    }
    return missing;
}

void ConnectSocksViewModel::toggleSystemProxy(bool on) {
    // Comes before the authority check, so an attempt that the check stops is still recorded as
    // "StartConnectVPN".
    recordConnectEvent(on);
    // The check stands before `on` because of its side effect: with the operands swapped,
    // switching off would no longer fetch missing data.
    if (authorityIsMissing() && on) {
        platform::dispatchMain([this] { showAuthorityFailure(); });
        return;
    }

    // Saved before the notification, so an observer that calls `isRunning` gets the new value.
    platform::UserDefaults::standardUserDefaults().setBool(kIsRunningKey, on);
    post("MenuNotification");

    if (isRegularFile(helperToolPath()))
        runHelperTool(on ? "global" : "off");
}

void ConnectSocksViewModel::showAuthorityFailure() {
    // The texts mean "authority information failed" and "fetch again". `authorityIsMissing` has
    // already started the fetch; the button only posts the close action.
    showTipBox("鉴权信息失败", "重新获取", [] { post("CloseSocksAction"); });
}

void ConnectSocksViewModel::runHelperTool(const std::string& argument) {
    const std::string path = helperToolPath();
    platform::systemLog("run shadowsocks helper: " + path);
    // Holds the calling thread until the tool ends or the time-out passes.
    platform::ProcessResult result = platform::Process::run(path, {argument}, {}, kHelperToolTimeoutMs);
    if (!result.started) {
        platform::systemLog("run shadowsocks helper failed: " + path);
        return;
    }
    if (!result.standardOutput.empty())
        platform::systemLog(result.standardOutput);
    if (!result.standardError.empty())
        platform::systemLog(result.standardError);
}

// ---- Engine codes ----

void ConnectSocksViewModel::dealWithErrorCode(const std::string& code) {
    // A code text without a leading number reaches the mapper as 0.
    const int tunnelCode = intValue(code);
    QELVpnCodeMapper mapper = QELVpnCodeMapper::initVpnCodeInfo();
    mapper.getVpnInfo(tunnelCode, [this](const std::string& message, int vpnCode) {
        // The notifications and boxes below belong on the main thread, whichever thread the engine
        // reports from.
        platform::dispatchMain([this, message, vpnCode] {
            // Compared with the mapped code, not the engine's own number. Returning here skips the
            // close notification, the event and the message, so the connection is left alone.
            if (vpnCode == kIgnoredVpnCode)
                return;
            post("CloseSocksAction");
            if (std::optional<ServerLineInfo> current = Preference::sharedPreference().getCurrentServerLine()) {
                ordered_json properties = ordered_json::object();
                properties["smart_mode"] = StatusViewModel::sharedBaseViewModel().isOpenSmart();
                properties["code"] = vpnCode;
                properties["line"] = current->host().value_or("");
                properties["port"] = current->port();
                properties["line_name"] = current->cnName().value_or("");
                properties["status"] = 1;
                properties["msg"] = message;
                AnalyticsViewModel::sharedBaseViewModel().event("EndConnectVPN", properties);
            }
            // Outside the condition above: the message appears even when there is no current line
            // to record.
            showCodeMessage(vpnCode);
        });
    });
}

void ConnectSocksViewModel::showCodeMessage(int vpnCode) {
    switch (vpnCode) {
    case 3031: {
        std::optional<ServerLineInfo> current = Preference::sharedPreference().getCurrentServerLine();
        // The same code is handled by kind of line: mode 1 leads to the token error view, while
        // other lines get a tip box whose button fetches the free authority data again.
        if (current && current->mode() == 1) {
            showTokenError(localized("LoginInformationIsWrong"));
            return;
        }
        // The feedback code shown here is the fixed 4000, not 3031.
        showTipBox(localized("VPNDisconnectedFeedback") + "(" + localized("FeedbackCode") + ":4000)", localized("Ok"),
                   [] { UserViewModel::sharedBaseViewModel().getFreeAuthorityInfoCompletion(nullptr); });
        return;
    }
    case 3032:
        showTokenError(localized("LoginInformationIsInvalid"));
        return;
    case 3034:
        showTipBox(localized("YouarenotVIP"), localized("Ok"), nullptr);
        return;
    case 3035:
        showTipBox(localized("TheLineIsBeingRepaired"), localized("Ok"), nullptr);
        return;
    default:
        // With the format "Failed (%@)" and code 3040 the title reads "Failed (3040)".
        showTipBox(formatOne(localized("Connectionfailure"), std::to_string(vpnCode)), localized("Ok"), nullptr);
        return;
    }
}

void ConnectSocksViewModel::showTipBox(const std::string& title, const std::string& buttonName,
                                       std::function<void()> onClick) {
    // The member keeps the box alive after this method returns; the next box takes its place.
    m_tipBox = std::make_shared<CCCustomTipBox>();
    m_tipBox->setTitle(title);
    m_tipBox->setBtnType(0);
    m_tipBox->setOneBtnName(buttonName);
    // The box stores the click handler, so a shared pointer captured there would make the box own
    // itself and never be freed.
    std::weak_ptr<CCCustomTipBox> weakBox = m_tipBox;
    m_tipBox->setBtnClick([weakBox, onClick](int) {
        if (onClick)
            onClick();
        // Locked only after `onClick`, which may have led to the box being replaced; a box that no
        // longer exists is simply not closed.
        if (auto box = weakBox.lock())
            box->window()->close();
    });
    m_tipBox->show();
}

void ConnectSocksViewModel::showTokenError(const std::string& title) {
    // Held in a member of its own, so showing a tip box does not release this view.
    m_errorView = std::make_shared<CCTokenErrorView>(title);
    m_errorView->show();
}

/*
 * Holds the signed-in account and keeps it in step with the settings store and the connection.
 * Service replies are mapped to a new user object that replaces the held one under a mutex, so
 * readers on other threads keep a consistent snapshot. A sign-in clears the stored authority and
 * asks for a new one, and an accepted authority is stored before the connection settings are
 * applied again. Replies to a refresh or a paid authority request are checked against the account
 * that asked, because the user may have changed meanwhile.
 */
#include "BaseViewModel/UserViewModel.h"

#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/ServerLineViewModel.h"
#include "Mapper/AuthorityInfoMapper.h"
#include "Mapper/UserDictMapper.h"
#include "common/CCTokenErrorView.h"
#include "dao/Preference.h"
#include "platform/NotificationCenter.h"
#include "service/QBNetworkClient.h"

#include <chrono>

namespace {

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().postNotification(name);
}

} // namespace

UserViewModel::UserViewModel() {
    // Filled directly rather than through setUser(), since the value has just come from the store
    // and need not be written back.
    if (std::optional<User> stored = Preference::sharedPreference().getUser())
        m_user = std::make_shared<const User>(std::move(*stored));
    installSessionActions();
}

void UserViewModel::installSessionActions() {
    // The actions look up the shared view model when they run, not when they are installed. The
    // constructor can therefore install them while the shared instance is still being made.
    CCTokenErrorView::setSessionActions({
        [] { return sharedBaseViewModel().isLogin(); },
        [] {
            std::optional<User> user = sharedBaseViewModel().user();
            // A missing user, openId or password becomes an empty string, so the dialog always
            // gets a pair.
            return std::pair<std::string, std::string>(user ? user->openId().value_or("") : "",
                                                       user ? user->password().value_or("") : "");
        },
        [](const std::string& openId, const std::string& password, CCTokenErrorView::SignInCompletion done) {
            sharedBaseViewModel().userLoginWithOpenId(
                openId, password, [done](bool success, std::int32_t status, const std::optional<std::string>& msg) {
                    if (done)
                        done(success, status, msg);
                });
        },
        [] { sharedBaseViewModel().userLogoutCompletion(nullptr); },
    });
}

// Only the pointer is copied under the lock. The object behind it is const and stays alive for the
// caller even if setUser() replaces it, so take one snapshot and read all the fields from that.
std::shared_ptr<const User> UserViewModel::heldUser() const {
    std::lock_guard<std::mutex> lock(m_userMutex);
    return m_user;
}

std::optional<User> UserViewModel::user() const {
    std::shared_ptr<const User> held = heldUser();
    return held ? std::optional<User>(*held) : std::nullopt;
}

void UserViewModel::setUser(const std::optional<User>& user) {
    {
        std::lock_guard<std::mutex> lock(m_userMutex);
        // A new object is made for each change; editing the held one would alter it under readers
        // that have a snapshot. The store is written after the lock is released.
        m_user = user ? std::make_shared<const User>(*user) : nullptr;
    }
    Preference::sharedPreference().setUser(user);
}

bool UserViewModel::isLogin() const {
    std::shared_ptr<const User> held = heldUser();
    // openId and token are tested for presence, not for content.
    return held && held->userId() != 0 && held->openId() && held->token();
}

bool UserViewModel::inTheVipTime() const {
    std::shared_ptr<const User> held = heldUser();
    if (!held || !held->isVip() || held->vipEndTime() == 0)
        return false;
    // vipEndTime is compared as seconds since 1970. With an end of 1700000000 the user is still in
    // time at 1699999999.5 and no longer at 1700000000.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now < held->vipEndTime();
}

void UserViewModel::userLoginWithOpenId(const std::string& openId, const std::string& password, Completion completion) {
    // The password travels with the callback because receiveLogin() puts it into the new user,
    // from where the session dialog can sign in again.
    client().userLoginWithOpenId(openId, password, kLoginType, "",
                                 [this, password, completion](bool success, std::int32_t status,
                                                              const std::optional<std::string>& msg,
                                                              const std::optional<nlohmann::ordered_json>& fields) {
                                     receiveLogin(password, success, status, msg, fields, completion);
                                 });
}

// The status and the fields decide whether the reply is taken; `success` is only passed on. The
// completion is called in either case.
void UserViewModel::receiveLogin(const std::string& password, bool success, std::int32_t status,
                                 const std::optional<std::string>& msg,
                                 const std::optional<nlohmann::ordered_json>& fields, const Completion& completion) {
    // A success without a user object leaves the held account alone rather than signing it out.
    std::optional<User> user = status >= 1 && fields ? UserDictMapper::dictToUser(*fields) : std::nullopt;
    if (!user) {
        if (completion)
            completion(success, status, msg);
        return;
    }
    // Set before setUser(), so that the held and the stored user both carry it.
    user->setPassword(password);
    setUser(user);
    // Must come before the request below, which returns at once while an authority is stored and
    // would leave the previous account's in use.
    Preference::sharedPreference().setAuthorityInfo(std::nullopt);
    getAuthorityInfoCompletion(nullptr);
    if (completion)
        completion(success, status, msg);
    post("RefershUserHead");
}

// Does nothing when nobody is signed in; the completion is not called then.
void UserViewModel::userRefreshCompletion(Completion completion) {
    if (!isLogin())
        return;
    std::shared_ptr<const User> held = heldUser();
    // The id is captured at the time of the request, to be compared with the account held when the
    // reply arrives.
    client().userRefreshWithUserId(held->userId(), held->token().value_or(""), "CN-zh",
                                   [this, completion, userId = held->userId()](
                                       bool success, std::int32_t status, const std::optional<std::string>& msg,
                                       const std::optional<nlohmann::ordered_json>& fields) {
                                       std::shared_ptr<const User> current = heldUser();
                                       std::optional<User> fresh = success && status == 1 && fields
                                                                       ? UserDictMapper::dictToUser(*fields)
                                                                       : std::nullopt;
                                       // A reply that arrives after a sign-out (or another sign-in) must not bring an
                                       // account back.
                                       if (!fresh || !current || current->userId() != userId) {
                                           if (completion)
                                               completion(success, status, msg);
                                           return;
                                       }
                                       // The fresh user replaces the held one completely, so
                                       // password and token are carried over. They come from the
                                       // account held now, not from the one at the request, which
                                       // keeps a token renewed in between.
                                       fresh->setPassword(current->password());
                                       fresh->setToken(current->token());
                                       setUser(fresh);
                                       if (completion)
                                           completion(success, 1, msg);
                                       post("RefershUserHead");
                                   });
}

// Signs out locally without waiting for the service. The reply only reaches the completion, so a
// failed request does not bring the account back.
void UserViewModel::userLogoutCompletion(Completion completion) {
    if (!isLogin())
        return;
    std::shared_ptr<const User> held = heldUser();
    client().userLogoutWithUserId(held->userId(), held->token().value_or(""),
                                  [completion](bool success, std::int32_t status, const std::optional<std::string>& msg,
                                               const std::optional<nlohmann::ordered_json>&) {
                                      if (completion)
                                          completion(success, status, msg);
                                  });
    // Done while the user is still held, so "CloseSocksAction" goes out before the account and its
    // authority are cleared.
    if (systemProxyIsRunning()) {
        std::optional<ServerLineInfo> line = currentLine();
        if (line && line->mode() == 1)
            post("CloseSocksAction");
    }
    setUser(std::nullopt);
    Preference::sharedPreference().setAuthorityInfo(std::nullopt);
    post("RefershUserHead");
}

void UserViewModel::getAuthorityInfoCompletion(Completion completion) {
    const nlohmann::ordered_json stored = Preference::sharedPreference().getAuthorityInfo();
    std::shared_ptr<const User> held = heldUser();
    // Nobody signed in, no VIP and an authority already stored all count as done: the completion
    // gets success with status 1 and no request is sent.
    if (!held || !held->isVip() || !stored.empty()) {
        if (completion)
            completion(true, 1, std::nullopt);
        return;
    }
    client().getAuthorityInfoWithUserId(
        held->userId(), held->token().value_or(""),
        [this, completion, userId = held->userId()](bool success, std::int32_t status,
                                                    const std::optional<std::string>& msg,
                                                    const std::optional<nlohmann::ordered_json>& fields) {
            std::shared_ptr<const User> current = heldUser();
            // The authority belongs to the account that asked; after a sign-out it is dropped.
            if (status == 1 && current && current->userId() == userId) {
                // A reply without fields is stored as an empty dictionary, so the next call asks
                // the service again.
                Preference::sharedPreference().setAuthorityInfo(
                    AuthorityInfoMapper::dictToInfoWithDict(fields.value_or(nlohmann::ordered_json::object())));
                applyConnectionSettings(currentLine());
            }
            // Called even when the authority was dropped, so the caller always hears the end of
            // the request.
            if (completion)
                completion(success, status, msg);
        });
}

void UserViewModel::getFreeAuthorityInfoCompletion(Completion completion) {
    // A stored free authority is used as it is. No account is looked at here, so this also works
    // signed out.
    if (!Preference::sharedPreference().getFreeAuthorityInfo().empty()) {
        if (completion)
            completion(true, 1, std::nullopt);
        return;
    }
    // The callback needs no `this`, because the helpers it calls are static.
    client().getFreeAuthorityWithCompletion([completion](bool success, std::int32_t status,
                                                         const std::optional<std::string>& msg,
                                                         const std::optional<nlohmann::ordered_json>& fields) {
        if (status == 1) {
            Preference::sharedPreference().setFreeAuthorityInfo(
                AuthorityInfoMapper::dictToInfoWithDict(fields.value_or(nlohmann::ordered_json::object())));
            applyConnectionSettings(currentLine());
        }
        if (completion)
            completion(success, status, msg);
    });
}

// The connection view model's `isRunning`: the stored flag "ShadowsocksIsRunning", read each time.
bool UserViewModel::systemProxyIsRunning() {
    return ConnectSocksViewModel::sharedBaseViewModel().isRunning();
}

std::optional<ServerLineInfo> UserViewModel::currentLine() {
    return ServerLineViewModel::sharedBaseViewModel().currentLine();
}

// Hands the new credentials to the engine, whether or not the system proxy is on.
void UserViewModel::applyConnectionSettings(const std::optional<ServerLineInfo>& line) {
    ConnectSocksViewModel::sharedBaseViewModel().setSocksWithServerInfo(line);
}

#pragma once

#include "BaseViewModel/BaseViewModel.h"
#include "model/ServerLineInfo.h"
#include "model/User.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The signed-in account: sign-in, refresh and sign-out through the service client, whether a user
// is signed in and in the VIP time, and the paid-line and free-line authorities that the connection
// needs. Operations and completions run on the main thread; user() and isLogin() may be read from
// any thread (the held user is replaced as a whole, never changed in place).
//
// Posts "RefershUserHead" after a successful sign-in, a successful refresh and every sign-out, and
// "CloseSocksAction" before it when signing out while connected to a VIP line.
class UserViewModel : public BaseViewModel {
public:
    // (success, status, message) of the service reply; the fields are consumed here.
    using Completion = std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg)>;

    static constexpr std::int32_t kLoginType = 4;

    static UserViewModel& sharedBaseViewModel() { return BaseViewModel::sharedBaseViewModel<UserViewModel>(); }

    // Lets the session-error dialog (a layer below) sign in again and sign out through this view
    // model. Made at the first sharedBaseViewModel(); the application also calls it at launch.
    static void installSessionActions();

    std::optional<User> user() const;
    // Holds the user and writes it through to the store (none clears the stored user).
    void setUser(const std::optional<User>& user);
    bool shouldCheckIn() const { return false; }

    // A user with a non-zero userId, an openId and a token is held.
    bool isLogin() const;
    // The held user is a VIP whose vipEndTime is set and not yet reached.
    bool inTheVipTime() const;

    void userLoginWithOpenId(const std::string& openId, const std::string& password, Completion completion);
    void userRefreshCompletion(Completion completion);
    void userLogoutCompletion(Completion completion);
    void getAuthorityInfoCompletion(Completion completion);
    void getFreeAuthorityInfoCompletion(Completion completion);

private:
    friend class BaseViewModel;
    UserViewModel();

    std::shared_ptr<const User> heldUser() const;
    void receiveLogin(const std::string& password, bool success, std::int32_t status,
                      const std::optional<std::string>& msg, const std::optional<nlohmann::ordered_json>& fields,
                      const Completion& completion);

    // The connection's state and the line settings it applies; see UserViewModel.cpp.
    static bool systemProxyIsRunning();
    static std::optional<ServerLineInfo> currentLine();
    static void applyConnectionSettings(const std::optional<ServerLineInfo>& line);

    mutable std::mutex m_userMutex;
    std::shared_ptr<const User> m_user;
};

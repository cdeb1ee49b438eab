#pragma once

#include "model/User.h"

#include <nlohmann/json.hpp>
#include <optional>

// The JSON form of User: the "fields" of the sign-in and refresh replies and the stored "UserInfo".
class UserDictMapper {
public:
    // A new User with every present member applied; none when `dict` is not an object.
    static std::optional<User> dictToUser(const nlohmann::ordered_json& dict);

    // The dictionary to store; the VIP times go back to milliseconds.
    static nlohmann::ordered_json userToDict(const User& user);
    static std::optional<nlohmann::ordered_json> userToDict(const std::optional<User>& user);
};

/*
 * Converts a User to and from its JSON object. Small templates read a member by key and hand it to
 * a setter only when it is usable, so other fields keep the defaults of User. Both directions use
 * the same keys and must change together. Times are seconds in User but milliseconds in JSON, and
 * two of the texts sit in a nested "nickName" object.
 */
#include "Mapper/UserDictMapper.h"

#include "Mapper/JsonValue.h"

#include <cmath>

using nlohmann::ordered_json;

namespace {

// Reads a member into a setter only when it is present and of a usable type.
template <class Setter> void applyText(const ordered_json& dict, const char* key, Setter set) {
    // The setter runs at once, before the helper returns, so the lambdas below may capture the
    // user by reference.
    if (auto value = JsonValue::text(dict, key))
        set(std::move(*value));
}

// Takes what JsonValue::integer takes, so "12" works as well as 12; values beyond 32 bits keep
// only their low 32 bits.
template <class Setter> void applyInt32(const ordered_json& dict, const char* key, Setter set) {
    if (auto value = JsonValue::integer(dict, key))
        set(static_cast<std::int32_t>(*value));
}

// Milliseconds since 1970 to seconds with a fractional part.
template <class Setter> void applyMilliseconds(const ordered_json& dict, const char* key, Setter set) {
    // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5 seconds. A fraction of a millisecond
    // in the JSON is cut off by the integer reader.
    if (auto value = JsonValue::integer(dict, key))
        set(static_cast<double>(*value) / 1000.0);
}

// Rounded so that a time read from milliseconds is written back as the same whole number.
void putMilliseconds(ordered_json& dict, const char* key, double seconds) {
    // Zero stands for no time and leaves the member out; reading the object back then keeps the
    // default.
    if (seconds == 0)
        return;
    const double milliseconds = seconds * 1000.0;
    // llround needs a result that fits 64 bits, and 9.0e18 stays below 2^63. Rounding matters
    // because seconds * 1000 can land just beside the whole number, where a plain cast could lose
    // a millisecond. Other values are written as a double, and the library prints a non-finite one
    // as null, which reads back as missing.
    if (std::isfinite(milliseconds) && std::fabs(milliseconds) < 9.0e18)
        dict[key] = static_cast<std::int64_t>(std::llround(milliseconds));
    else
        dict[key] = milliseconds;
}

} // namespace

// Only a non-object gives none; an empty object gives a User with default values.
std::optional<User> UserDictMapper::dictToUser(const ordered_json& dict) {
    if (!dict.is_object())
        return std::nullopt;
    User user;
    applyText(dict, "token", [&](std::string v) { user.setToken(std::move(v)); });
    // When "nickName" is missing or not an object, both texts in it are skipped and the rest of
    // the user is still read.
    if (const ordered_json* nickName = JsonValue::member(dict, "nickName"); nickName && nickName->is_object()) {
        applyText(*nickName, "SINA_WEIBO", [&](std::string v) { user.setSinaNickName(std::move(v)); });
        applyText(*nickName, "PHONE", [&](std::string v) { user.setPhone(std::move(v)); });
    }
    applyText(dict, "password", [&](std::string v) { user.setPassword(std::move(v)); });
    applyInt32(dict, "loginType", [&](std::int32_t v) { user.setLoginType(v); });
    applyInt32(dict, "userId", [&](std::int32_t v) { user.setUserId(v); });
    applyText(dict, "openId", [&](std::string v) { user.setOpenId(std::move(v)); });
    applyInt32(dict, "currentExp", [&](std::int32_t v) { user.setCurrentExp(v); });
    applyInt32(dict, "nextExp", [&](std::int32_t v) { user.setNextExp(v); });
    applyInt32(dict, "lvMinExp", [&](std::int32_t v) { user.setLvMinExp(v); });
    // JsonValue::boolean also takes numbers and text, so 1 and "Y" set the flag just as true does.
    if (auto isVip = JsonValue::boolean(dict, "isVip"))
        user.setIsVip(*isVip);
    applyMilliseconds(dict, "vipStartTime", [&](double v) { user.setVipStartTime(v); });
    applyMilliseconds(dict, "vipEndTime", [&](double v) { user.setVipEndTime(v); });
    applyText(dict, "lastConnectionTime", [&](std::string v) { user.setLastConnectionTime(std::move(v)); });
    applyText(dict, "sdkPartnerKey", [&](std::string v) { user.setSdkPartnerKey(std::move(v)); });
    applyText(dict, "sdkPartnerUserId", [&](std::string v) { user.setSdkPartnerUserId(std::move(v)); });
    return user;
}

ordered_json UserDictMapper::userToDict(const User& user) {
    ordered_json dict = ordered_json::object();
    JsonValue::putText(dict, "token", user.token());
    ordered_json nickName = ordered_json::object();
    JsonValue::putText(nickName, "SINA_WEIBO", user.sinaNickName());
    JsonValue::putText(nickName, "PHONE", user.phone());
    // Written even when it is empty, so the object has this member whether or not either name is
    // set.
    dict["nickName"] = std::move(nickName);
    JsonValue::putText(dict, "password", user.password());
    // Numbers and the flag are written even at their defaults; only absent texts and zero times
    // are left out.
    dict["loginType"] = user.loginType();
    dict["userId"] = user.userId();
    JsonValue::putText(dict, "openId", user.openId());
    dict["currentExp"] = user.currentExp();
    dict["nextExp"] = user.nextExp();
    dict["lvMinExp"] = user.lvMinExp();
    dict["isVip"] = user.isVip();
    putMilliseconds(dict, "vipStartTime", user.vipStartTime());
    putMilliseconds(dict, "vipEndTime", user.vipEndTime());
    JsonValue::putText(dict, "lastConnectionTime", user.lastConnectionTime());
    JsonValue::putText(dict, "sdkPartnerKey", user.sdkPartnerKey());
    JsonValue::putText(dict, "sdkPartnerUserId", user.sdkPartnerUserId());
    return dict;
}

// An absent user stays none and does not become an empty object, which dictToUser would read as a
// default user.
std::optional<ordered_json> UserDictMapper::userToDict(const std::optional<User>& user) {
    if (!user)
        return std::nullopt;
    return userToDict(*user);
}

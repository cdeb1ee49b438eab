/*
 * Keeps the account's identity, membership and experience figures in one copyable value. Each
 * setter changes exactly one field, and nothing is derived or cross-checked, so whoever fills the
 * object must keep related fields consistent. Getters for texts return references into the object,
 * which are valid only as long as it lives.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The signed-in account as the service reports it. Texts are absent until given (empty is a value).
class User {
public:
    const std::optional<std::string>& token() const { return m_token; }
    // Passing std::nullopt removes the token, while an empty string stays a present value; code
    // that tests for a token has to decide how to treat both.
    void setToken(std::optional<std::string> token) { m_token = std::move(token); }
    const std::optional<std::string>& emailAccount() const { return m_emailAccount; }
    void setEmailAccount(std::optional<std::string> emailAccount) { m_emailAccount = std::move(emailAccount); }
    const std::optional<std::string>& sinaNickName() const { return m_sinaNickName; }
    void setSinaNickName(std::optional<std::string> sinaNickName) { m_sinaNickName = std::move(sinaNickName); }
    const std::optional<std::string>& phone() const { return m_phone; }
    void setPhone(std::optional<std::string> phone) { m_phone = std::move(phone); }
    const std::optional<std::string>& openId() const { return m_openId; }
    void setOpenId(std::optional<std::string> openId) { m_openId = std::move(openId); }
    const std::optional<std::string>& password() const { return m_password; }
    void setPassword(std::optional<std::string> password) { m_password = std::move(password); }

    std::int32_t userId() const { return m_userId; }
    void setUserId(std::int32_t userId) { m_userId = userId; }
    std::int32_t loginType() const { return m_loginType; }
    void setLoginType(std::int32_t loginType) { m_loginType = loginType; }
    bool isVip() const { return m_isVip; }
    // An independent flag: changing the VIP times does not update it, and no getter compares them
    // with the clock.
    void setIsVip(bool isVip) { m_isVip = isVip; }

    // Seconds since 1970-01-01 00:00 UTC; 0 when the service gave none.
    double vipStartTime() const { return m_vipStartTime; }
    // Expects seconds; a millisecond timestamp would be stored unchanged and read as a date far in
    // the future.
    void setVipStartTime(double vipStartTime) { m_vipStartTime = vipStartTime; }
    double vipEndTime() const { return m_vipEndTime; }
    void setVipEndTime(double vipEndTime) { m_vipEndTime = vipEndTime; }

    const std::optional<std::string>& lastConnectionTime() const { return m_lastConnectionTime; }
    // Text, unlike the numeric VIP times, so it needs parsing before it can be compared with them.
    void setLastConnectionTime(std::optional<std::string> time) { m_lastConnectionTime = std::move(time); }
    std::int32_t currentExp() const { return m_currentExp; }
    // No order is enforced between currentExp, nextExp and lvMinExp. Code that computes progress
    // from them must guard against a zero or negative span, which is what a fresh object gives
    // with all three at 0.
    void setCurrentExp(std::int32_t currentExp) { m_currentExp = currentExp; }
    std::int32_t nextExp() const { return m_nextExp; }
    void setNextExp(std::int32_t nextExp) { m_nextExp = nextExp; }
    std::int32_t lvMinExp() const { return m_lvMinExp; }
    void setLvMinExp(std::int32_t lvMinExp) { m_lvMinExp = lvMinExp; }
    const std::optional<std::string>& sdkPartnerKey() const { return m_sdkPartnerKey; }
    void setSdkPartnerKey(std::optional<std::string> key) { m_sdkPartnerKey = std::move(key); }
    const std::optional<std::string>& sdkPartnerUserId() const { return m_sdkPartnerUserId; }
    // A text id, separate from the numeric userId; setting one leaves the other as it was.
    void setSdkPartnerUserId(std::optional<std::string> id) { m_sdkPartnerUserId = std::move(id); }

private:
    std::optional<std::string> m_token;
    std::optional<std::string> m_emailAccount;
    std::optional<std::string> m_sinaNickName;
    std::optional<std::string> m_phone;
    std::optional<std::string> m_openId;
    std::optional<std::string> m_password;
    // The numbers and the flag need these initialisers, as they would otherwise be indeterminate
    // in a default-initialised User; the optionals start absent by themselves.
    std::int32_t m_userId = 0;
    std::int32_t m_loginType = 0;
    bool m_isVip = false;
    double m_vipStartTime = 0;
    double m_vipEndTime = 0;
    std::optional<std::string> m_lastConnectionTime;
    std::int32_t m_currentExp = 0;
    std::int32_t m_nextExp = 0;
    std::int32_t m_lvMinExp = 0;
    std::optional<std::string> m_sdkPartnerKey;
    std::optional<std::string> m_sdkPartnerUserId;
};

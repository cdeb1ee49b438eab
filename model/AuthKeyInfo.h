/*
 * Plain holder for one set of tunnel credentials: it stores what the setters are given, without
 * checking or decoding anything itself.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The tunnel credentials decoded from an authority's "authKey".
class AuthKeyInfo {
public:
    std::int64_t userId() const { return m_userId; }
    void setUserId(std::int64_t userId) { m_userId = userId; }
    const std::optional<std::string>& partnerKey() const { return m_partnerKey; }
    // Taken by value and moved, so a caller can hand over a temporary without a copy; std::nullopt
    // clears the field. The other text setters work the same way.
    void setPartnerKey(std::optional<std::string> partnerKey) { m_partnerKey = std::move(partnerKey); }
    // The tunnel password handed to the engine.
    const std::optional<std::string>& encryptKey() const { return m_encryptKey; }
    void setEncryptKey(std::optional<std::string> encryptKey) { m_encryptKey = std::move(encryptKey); }
    // The engine's cipher method name.
    const std::optional<std::string>& encryptType() const { return m_encryptType; }
    void setEncryptType(std::optional<std::string> encryptType) { m_encryptType = std::move(encryptType); }
    std::int32_t partnerStatus() const { return m_partnerStatus; }
    void setPartnerStatus(std::int32_t partnerStatus) { m_partnerStatus = partnerStatus; }
    const std::optional<std::string>& orderId() const { return m_orderId; }
    void setOrderId(std::optional<std::string> orderId) { m_orderId = std::move(orderId); }
    // The engine's server type.
    const std::optional<std::string>& type() const { return m_type; }
    void setType(std::optional<std::string> type) { m_type = std::move(type); }

private:
    // 64 bits wide, whereas User and EventInfo hold a 32-bit userId; passing this value on to them
    // would narrow it.
    std::int64_t m_userId = 0;
    std::optional<std::string> m_partnerKey;
    std::optional<std::string> m_encryptKey;
    std::optional<std::string> m_encryptType;
    // 0 is also what a never-set status reads as, so the two cases cannot be told apart.
    std::int32_t m_partnerStatus = 0;
    std::optional<std::string> m_orderId;
    std::optional<std::string> m_type;
};

/*
 * Carries one usage event between the code that records it and the table that stores it. The
 * object only holds values: no setter validates, converts or fills in another field. Numbers start
 * at 0 and texts start absent, so a reader has to handle fields that were never set.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One queued usage event, as recorded and as stored in the event table.
class EventInfo {
public:
    // Row id in the event table; 0 until read back from it.
    std::int32_t nId() const { return m_nId; }
    // Meant for the id of a stored row; nothing here assigns one or guards against overwriting it.
    void setNId(std::int32_t nId) { m_nId = nId; }
    std::int32_t userId() const { return m_userId; }
    void setUserId(std::int32_t userId) { m_userId = userId; }
    std::int32_t os() const { return m_os; }
    void setOs(std::int32_t os) { m_os = os; }
    const std::optional<std::string>& ip() const { return m_ip; }
    // An empty string and std::nullopt remain different values here, as in the other text fields.
    void setIp(std::optional<std::string> ip) { m_ip = std::move(ip); }
    const std::optional<std::string>& appVersion() const { return m_appVersion; }
    void setAppVersion(std::optional<std::string> appVersion) { m_appVersion = std::move(appVersion); }
    const std::optional<std::string>& packageName() const { return m_packageName; }
    void setPackageName(std::optional<std::string> packageName) { m_packageName = std::move(packageName); }
    const std::optional<std::string>& source() const { return m_source; }
    void setSource(std::optional<std::string> source) { m_source = std::move(source); }
    const std::optional<std::string>& sourceVersion() const { return m_sourceVersion; }
    void setSourceVersion(std::optional<std::string> version) { m_sourceVersion = std::move(version); }
    const std::optional<std::string>& token() const { return m_token; }
    void setToken(std::optional<std::string> token) { m_token = std::move(token); }
    const std::optional<std::string>& name() const { return m_name; }
    void setName(std::optional<std::string> name) { m_name = std::move(name); }
    // The event's properties (a JSON object), absent when it has none.
    const std::optional<nlohmann::ordered_json>& desc() const { return m_desc; }
    // The JSON tree is moved in, which avoids a deep copy when the caller passes a temporary or
    // uses std::move.
    void setDesc(std::optional<nlohmann::ordered_json> desc) { m_desc = std::move(desc); }
    const std::optional<std::string>& time() const { return m_time; }
    void setTime(std::optional<std::string> time) { m_time = std::move(time); }
    const std::optional<std::string>& clientVersion() const { return m_clientVersion; }
    void setClientVersion(std::optional<std::string> version) { m_clientVersion = std::move(version); }

private:
    std::int32_t m_nId = 0;
    std::int32_t m_userId = 0;
    std::int32_t m_os = 0;
    std::optional<std::string> m_ip;
    std::optional<std::string> m_appVersion;
    std::optional<std::string> m_packageName;
    std::optional<std::string> m_source;
    std::optional<std::string> m_sourceVersion;
    std::optional<std::string> m_token;
    std::optional<std::string> m_name;
    // ordered_json keeps keys in insertion order, so the properties are written out in the order
    // they were added; plain nlohmann::json would sort them. An absent value is distinct from a
    // present JSON null.
    std::optional<nlohmann::ordered_json> m_desc;
    // Kept as text exactly as given; its format is neither parsed nor checked here.
    std::optional<std::string> m_time;
    std::optional<std::string> m_clientVersion;
};

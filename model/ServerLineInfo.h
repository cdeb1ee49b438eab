#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One server line of the service, with its display name in the interface language.
class ServerLineInfo {
public:
    const std::optional<std::string>& cnName() const { return m_cnName; }
    void setCnName(std::optional<std::string> cnName) { m_cnName = std::move(cnName); }
    const std::optional<std::string>& enName() const { return m_enName; }
    void setEnName(std::optional<std::string> enName) { m_enName = std::move(enName); }
    const std::optional<std::string>& twName() const { return m_twName; }
    void setTwName(std::optional<std::string> twName) { m_twName = std::move(twName); }

    // 1 a VIP line, 0 a free line.
    std::int32_t mode() const { return m_mode; }
    void setMode(std::int32_t mode) { m_mode = mode; }
    // Milliseconds added to a measured ping before it is shown.
    std::int32_t delay() const { return m_delay; }
    void setDelay(std::int32_t delay) { m_delay = delay; }
    // 0 a line into China (smart mode applies), 1 a line abroad.
    std::int32_t abroad() const { return m_abroad; }
    void setAbroad(std::int32_t abroad) { m_abroad = abroad; }
    std::int32_t port() const { return m_port; }
    void setPort(std::int32_t port) { m_port = port; }

    const std::optional<std::string>& host() const { return m_host; }
    void setHost(std::optional<std::string> host) { m_host = std::move(host); }
    const std::optional<std::string>& provider() const { return m_provider; }
    void setProvider(std::optional<std::string> provider) { m_provider = std::move(provider); }
    const std::optional<std::string>& ruleUrl() const { return m_ruleUrl; }
    void setRuleUrl(std::optional<std::string> ruleUrl) { m_ruleUrl = std::move(ruleUrl); }
    const std::optional<std::string>& defaultRuleUrl() const { return m_defaultRuleUrl; }
    void setDefaultRuleUrl(std::optional<std::string> url) { m_defaultRuleUrl = std::move(url); }
    // Shown in the line list after a ping; never stored or sent.
    const std::optional<std::string>& delayStr() const { return m_delayStr; }
    void setDelayStr(std::optional<std::string> delayStr) { m_delayStr = std::move(delayStr); }

    // twName under a "zh-Hant" language code, else cnName under "zh-Hans", else enName; no fallback.
    std::optional<std::string> getCurrentLanguageName() const;

    // Same host, same display name and same port; an absent text equals nothing.
    bool isEqualToServerLine(const ServerLineInfo& other) const;
    bool isEqualToServerLine(const std::optional<ServerLineInfo>& other) const;

    // "name:<display name>, host:<host>, abroad:<abroad>" for diagnostics.
    std::string description() const;

    // The name chosen for a given language code (none stands for no stored code).
    std::optional<std::string> nameForLanguage(const std::optional<std::string>& languageCode) const;

private:
    std::optional<std::string> m_cnName;
    std::optional<std::string> m_enName;
    std::optional<std::string> m_twName;
    std::int32_t m_mode = 0;
    std::int32_t m_delay = 0;
    std::int32_t m_abroad = 0;
    std::int32_t m_port = 0;
    std::optional<std::string> m_host;
    std::optional<std::string> m_provider;
    std::optional<std::string> m_ruleUrl;
    std::optional<std::string> m_defaultRuleUrl;
    std::optional<std::string> m_delayStr;
};

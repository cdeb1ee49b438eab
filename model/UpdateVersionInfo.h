/*
 * Holds the answer of a version check as plain values, leaving their interpretation to the caller.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The result of the version check.
class UpdateVersionInfo {
public:
    std::int32_t status() const { return m_status; }
    void setStatus(std::int32_t status) { m_status = status; }
    const std::optional<std::string>& msg() const { return m_msg; }
    void setMsg(std::optional<std::string> msg) { m_msg = std::move(msg); }
    const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url) { m_url = std::move(url); }
    const std::optional<std::string>& clientVersion() const { return m_clientVersion; }
    void setClientVersion(std::optional<std::string> version) { m_clientVersion = std::move(version); }

private:
    // Starts at 0, so a default-constructed object looks the same as one whose status was set to
    // 0.
    std::int32_t m_status = 0;
    std::optional<std::string> m_msg;
    // Absent until set, so check it before dereferencing.
    std::optional<std::string> m_url;
    std::optional<std::string> m_clientVersion;
};

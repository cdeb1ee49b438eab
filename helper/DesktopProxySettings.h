#pragma once

#include <optional>
#include <string>

namespace proxyhelper {

// Points the signed-in user's desktop proxy settings at the engine's SOCKS5 listener and back:
// GNOME through gsettings, KDE through kwriteconfig6/5 and the KIO reparse signal.
class DesktopProxySettings {
public:
    static constexpr const char* kSocksHost = "127.0.0.1";
    static constexpr int kSocksPort = 1080;

    // Looks the settings programs up on PATH.
    DesktopProxySettings();

    bool hasBackend() const { return m_gsettings || m_kwriteconfig; }

    // Each answers true when every settings program that was run succeeded.
    bool global() const;
    bool off() const;

private:
    bool setGnome(bool on) const;
    bool setKde(bool on) const;
    bool writeKde(const std::string& key, const std::optional<std::string>& value) const;
    void reparseKioConfiguration() const;

    std::optional<std::string> m_gsettings;
    std::optional<std::string> m_kwriteconfig;
    std::optional<std::string> m_dbusSend;
};

} // namespace proxyhelper

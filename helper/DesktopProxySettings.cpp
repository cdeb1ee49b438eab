/*
 * Switches the GNOME and KDE proxy settings by running the desktops' own command-line tools. The
 * constructor looks the tools up once, and global() and off() then drive each desktop whose tool
 * was found. GNOME gets an ordered list of gsettings commands; KDE gets one kwriteconfig run per
 * key, followed by a D-Bus signal that makes running applications read the file again. Every run
 * goes through runAll, which reports failures on standard error.
 */
#include "helper/DesktopProxySettings.h"

#include "helper/ProgramRunner.h"

#include <cstdio>
#include <vector>

namespace proxyhelper {

namespace {

constexpr const char* kGnomeSocksSchema = "org.gnome.system.proxy.socks";
constexpr const char* kGnomeProxySchema = "org.gnome.system.proxy";
constexpr const char* kKdeFile = "kioslaverc";
constexpr const char* kKdeGroup = "Proxy Settings";

// Keeps going after a failed command, so one refused key does not stop the others; the answer is
// true only if all of them succeeded.
bool runAll(const std::string& program, const std::vector<std::vector<std::string>>& commands)
{
    bool ok = true;
    for (const auto& arguments : commands) {
        if (ProgramRunner::run(program, arguments) != 0) {
            std::fprintf(stderr, "shadowsocks_sysconf: %s", program.c_str());
            for (const std::string& argument : arguments)
                std::fprintf(stderr, " %s", argument.c_str());
            std::fprintf(stderr, " failed\n");
            ok = false;
        }
    }
    return ok;
}

} // namespace

DesktopProxySettings::DesktopProxySettings()
    : m_gsettings(ProgramRunner::findOnPath("gsettings")),
      m_kwriteconfig(ProgramRunner::findOnPath("kwriteconfig6")),
      m_dbusSend(ProgramRunner::findOnPath("dbus-send"))
{
    // The version 5 tool is only a fallback; when both are installed, kwriteconfig6 alone is used.
    if (!m_kwriteconfig)
        m_kwriteconfig = ProgramRunner::findOnPath("kwriteconfig5");
}

bool DesktopProxySettings::global() const
{
    // A missing tool counts as success. Both results are computed before they are combined, so a
    // GNOME failure does not skip KDE.
    const bool gnome = !m_gsettings || setGnome(true);
    const bool kde = !m_kwriteconfig || setKde(true);
    return gnome && kde;
}

bool DesktopProxySettings::off() const
{
    const bool gnome = !m_gsettings || setGnome(false);
    const bool kde = !m_kwriteconfig || setKde(false);
    return gnome && kde;
}

// Dereferences m_gsettings, so callers must first check that it was found.
bool DesktopProxySettings::setGnome(bool on) const
{
    const std::string port = std::to_string(kSocksPort);
    // The mode goes last when switching on and first when switching off, so the desktop never
    // points at a half-written address.
    const std::vector<std::vector<std::string>> commands = on
        ? std::vector<std::vector<std::string>>{
              {"set", kGnomeSocksSchema, "host", std::string("'") + kSocksHost + "'"},
              {"set", kGnomeSocksSchema, "port", port},
              {"set", kGnomeProxySchema, "mode", "'manual'"}}
        : std::vector<std::vector<std::string>>{
              {"set", kGnomeProxySchema, "mode", "'none'"},
              {"reset", kGnomeSocksSchema, "host"},
              {"reset", kGnomeSocksSchema, "port"}};
    const bool ok = runAll(*m_gsettings, commands);
    // The address in this message is fixed text; keep it in step with kSocksHost and kSocksPort.
    if (ok)
        std::printf("GNOME proxy %s\n", on ? "set to SOCKS5 127.0.0.1:1080" : "switched off");
    return ok;
}

bool DesktopProxySettings::setKde(bool on) const
{
    bool ok = true;
    if (on) {
        // writeKde stands left of && so that it runs even when ok is already false.
        ok = writeKde("ProxyType", std::string("1")) && ok;
        ok = writeKde("socksProxy", std::string("socks://") + kSocksHost + " " + std::to_string(kSocksPort)) && ok;
    } else {
        ok = writeKde("ProxyType", std::string("0")) && ok;
        ok = writeKde("socksProxy", std::nullopt) && ok;
    }
    // Must follow the writes, since it makes applications reload the file. It runs even after a
    // failed write, and its own outcome does not affect ok.
    reparseKioConfiguration();
    if (ok)
        std::printf("KDE proxy %s\n", on ? "set to SOCKS5 127.0.0.1:1080" : "switched off");
    return ok;
}

// A missing value deletes the key.
bool DesktopProxySettings::writeKde(const std::string& key, const std::optional<std::string>& value) const
{
    std::vector<std::string> arguments{"--file", kKdeFile, "--group", kKdeGroup, "--key", key};
    if (value)
        arguments.push_back(*value);
    else
        arguments.push_back("--delete");
    return runAll(*m_kwriteconfig, {arguments});
}

void DesktopProxySettings::reparseKioConfiguration() const
{
    // Not treated as a failure, because the settings are already written.
    if (!m_dbusSend) {
        std::fprintf(stderr, "shadowsocks_sysconf: dbus-send not found; KDE applications read the proxy at their next start\n");
        return;
    }
    runAll(*m_dbusSend, {{"--session", "--type=signal", "/KIO/Scheduler",
                          "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"}});
}

} // namespace proxyhelper

// shadowsocks_sysconf: switches the signed-in user's desktop proxy to the engine's SOCKS5 listener
// ("global") and back ("off"); "-v" answers the tool's version for the application's install check.
#include "helper/DesktopProxySettings.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kVersion = "1.0.0";

int usage()
{
    std::fprintf(stderr, "usage: shadowsocks_sysconf -v | global | off\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return usage();
    const char* command = argv[1];
    if (std::strcmp(command, "-v") == 0) {
        // The application compares the output byte for byte: no line end.
        std::fputs(kVersion, stdout);
        return 0;
    }
    const bool on = std::strcmp(command, "global") == 0;
    if (!on && std::strcmp(command, "off") != 0)
        return usage();

    const proxyhelper::DesktopProxySettings settings;
    if (!settings.hasBackend()) {
        std::fprintf(stderr, "shadowsocks_sysconf: no desktop proxy settings backend found "
                             "(gsettings, kwriteconfig6 or kwriteconfig5); nothing changed\n");
        return 0;
    }
    return (on ? settings.global() : settings.off()) ? 0 : 1;
}

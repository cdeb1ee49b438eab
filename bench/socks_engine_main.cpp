// socks-engine TYPE HOST PORT PASSWORD METHOD EXTRA RULEFILE
//
// Starts the proxy engine through ShadowsocksRunner exactly as the application does, prints
// every status code it reports on its own line of standard output, and serves on
// 127.0.0.1:1080 until killed. RULEFILE is a file holding the rule text, "-" for none.
#include "engine/ShadowsocksRunner.h"
#include "platform/UserDefaults.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

static std::optional<std::string> readRules(const std::string &path)
{
    if (path == "-")
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "socks-engine: cannot read the rule file %s\n", path.c_str());
        exit(2);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: socks-engine TYPE HOST PORT PASSWORD METHOD EXTRA RULEFILE\n");
        return 2;
    }
    std::optional<std::string> rules = readRules(argv[7]);
    // The driver keeps its user defaults apart from the application's.
    std::string defaultsPath = "/tmp/socks-engine-" + std::to_string(getpid()) + ".ini";
    platform::UserDefaults::standardUserDefaults().setFilePath(defaultsPath);

    ShadowsocksRunner::setRemoteServerConfig(std::string(argv[1]), std::string(argv[2]), std::string(argv[3]),
                                             std::string(argv[4]), std::string(argv[5]), std::string(argv[6]),
                                             rules);
    bool started = ShadowsocksRunner::runProxy(
        [](const std::string &code) {
            printf("%s\n", code.c_str());
            fflush(stdout);
        },
        [&defaultsPath] {
            unlink(defaultsPath.c_str()); // nothing is written after the start
            fprintf(stderr, "socks-engine: listening on 127.0.0.1:1080\n");
        });
    unlink(defaultsPath.c_str());
    if (!started) {
        fprintf(stderr, "socks-engine: the engine did not start (settings incomplete or port 1080 taken)\n");
        return 1;
    }
    return 0;
}

// velmora_demo_service: a developer's tool, not a test. It starts the stand-in service on loopback
// with a realistic world (China and abroad lines, free and VIP, a user who can sign in, the free
// and paid authorities, a client configuration, an offered update, rule files, a speed-test
// picture) and a stand-in line server behind the first lines, so that the real program has
// something to show when it is pointed at it. It writes "<dir>/settings.json", which points every
// address of the program at loopback, and a fake helper tool in "<dir>/helper", then serves until
// it is stopped. scripts/demo runs it together with the program.
//
//   velmora_demo_service <dir>

#include "service/CipherTriple.h"
#include "service/QBNetworkClient.h"
#include "service/StringCrypto.h"
#include "tests/support/linepeer/LinePeer.h"
#include "tests/support/service/ServiceStandIn.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

using nlohmann::ordered_json;
using testsupport::ServiceReply;

namespace {

constexpr const char* kTunnelPassword = "demo-tunnel";
constexpr const char* kDemoEmail = "demo@example.com";

ordered_json line(const std::string& cn, const std::string& tw, const std::string& en, const std::string& host,
                  int port, int abroad, int mode, const std::string& base) {
    return {{"lineName",
             {{{"language", "zh_cn"}, {"name", cn}},
              {{"language", "zh_tw"}, {"name", tw}},
              {{"language", "en"}, {"name", en}}}},
            {"host", host},
            {"port", port},
            {"mode", mode},
            {"delay", 12},
            {"abroad", abroad},
            {"provider", "demo"},
            {"ruleUrl", base + "rules/smart.conf"},
            {"defaultRuleUrl", base + "rules/default.conf"}};
}

ordered_json authority(const std::string& token, const std::string& order) {
    const ordered_json key = {
        {"userId", 7}, {"encryptKey", kTunnelPassword}, {"encryptType", "aes-256-cfb"}, {"orderId", order}};
    return {{"flowLimit", 0},
            {"flowCurrent", 0},
            {"authKey", StringCrypto::aes128EncryptString(key.dump(), firstCipherTriple()).value_or("")},
            {"cpOrderNo", order},
            {"token", token},
            {"packageName", "demo"}};
}

// Answers "1.0.0" to "-v" (so no installer runs) and logs every other call.
void writeFakeHelperTool(const std::string& folder) {
    QDir().mkpath(QString::fromStdString(folder));
    const std::string path = folder + "/shadowsocks_sysconf";
    std::ofstream(path) << "#!/bin/sh\n"
                        << "if [ \"$1\" = -v ]; then printf 1.0.0; exit 0; fi\n"
                        << "printf '%s\\n' \"$*\" >> '" << folder << "/tool.log'\n";
    ::chmod(path.c_str(), 0755);
}

void installReplies(testsupport::ServiceStandIn& service, uint16_t peerPort) {
    const std::string base = service.baseUrl();
    const ordered_json lines = ordered_json::array({
        line("上海 电信", "上海 電信", "Shanghai Telecom", "127.0.0.1", peerPort, 0, 0, base),
        line("北京 VIP", "北京 VIP", "Beijing VIP", "127.0.0.2", peerPort, 0, 1, base),
        line("广州 联通", "廣州 聯通", "Guangzhou Unicom", "127.0.0.3", peerPort, 0, 0, base),
        line("东京", "東京", "Tokyo", "127.0.0.1", peerPort, 1, 0, base),
        line("洛杉矶 VIP", "洛杉磯 VIP", "Los Angeles VIP", "127.0.0.4", peerPort, 1, 1, base),
    });
    service.setReply(GET_SERVERLINE_URL, ServiceReply::envelope(1, std::nullopt, ordered_json{{"lines", lines}}));

    const auto vipEnd = static_cast<std::int64_t>(4102444800000); // 2100-01-01 in milliseconds
    const ordered_json user = {{"userId", 10086},
                               {"openId", kDemoEmail},
                               {"token", "demo-user-token"},
                               {"isVip", true},
                               {"vipStartTime", 1500000000000},
                               {"vipEndTime", vipEnd},
                               {"emailAccount", kDemoEmail}};
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(1, std::string("ok"), user));
    service.setReply(USER_REFRESH_URL, ServiceReply::envelope(1, std::string("ok"), user));
    service.setReply(LOGOUT_ACCOUNT_URL, ServiceReply::envelope(1, std::string("ok")));
    service.setReply(GET_FREE_AUTHORITY, ServiceReply::envelope(1, std::string("ok"), authority("free-token", "F-1")));
    service.setReply(GET_AuthorityInfo_URL,
                     ServiceReply::envelope(1, std::string("ok"), authority("paid-token", "P-1")));
    service.setReply(
        "v4/client/conf.do",
        ServiceReply::envelope(1, std::nullopt, ordered_json{{"domain", ordered_json{{"ws", base}}.dump()}}));
    service.setReply(
        VERSION_CHECK_URL,
        ServiceReply::envelope(1, std::string("1. 新增线路\n2. 修复已知问题\n3. Faster start-up"),
                               ordered_json{{"url", "http://127.0.0.1:9/download"}, {"clientVersion", "1.1.0"}}));
    service.setReply("v4/analysis/event.do", ServiceReply::envelope(1));
    service.setReply("collect", ServiceReply::rawBody(""));
    service.setReply("txt", ServiceReply::rawBody("127.0.0.1"));
    service.setReply("speedtest.jpg", ServiceReply::rawBody(std::string(256 * 1024, 'x')));
    service.setReply("rules/smart.conf", ServiceReply::rawBody("[Rule]\r\n#ip\r\nFINAL,DIRECT\r\n"));
    service.setReply("rules/default.conf", ServiceReply::rawBody("[Rule]\r\nFINAL,PROXY\r\n"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string dir = argv[1];

    linepeer::LinePeerOptions options;
    options.serverType = 1;
    options.method = "aes-256-cfb";
    options.password = kTunnelPassword;
    options.forward = linepeer::LinePeerOptions::Forward::Target;
    linepeer::LinePeer peer(options);
    if (!peer.start()) {
        std::fprintf(stderr, "the line server could not listen\n");
        return 1;
    }

    testsupport::ServiceStandIn service;
    writeFakeHelperTool(dir + "/helper");
    // Every address the program knows, the speed-test host included, points at loopback.
    const std::string settings = service.installSettings(dir, {{"HelperToolFolder", dir + "/helper"}});
    installReplies(service, peer.port());

    std::printf("%s\n", settings.c_str());
    std::fflush(stdout);
    return app.exec();
}

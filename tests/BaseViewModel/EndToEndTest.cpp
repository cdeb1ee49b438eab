// The first whole path: sign-in and a free authority from the stand-in service, rule files from
// it, the real engine on 127.0.0.1:1080 configured by the connection view model, a page fetched
// through the stand-in line server, a refusal turned into its message, and the system proxy
// switched through a helper tool at the configured path. Binds port 1080.

#include "BaseViewModel/ConnectSocksViewModel.h"

#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "Mapper/ServerLineMapper.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "dao/Preference.h"
#include "service/QBNetworkClient.h"
#include "tests/BaseViewModel/ConnectSocksTestSupport.h"
#include "tests/BaseViewModel/ViewModelSandbox.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/linepeer/LinePeer.h"
#include "tests/support/linepeer/PeerIo.h"
#include "tests/support/linepeer/Socks5Client.h"
#include "tests/support/linepeer/TcpServer.h"

#include <QFileInfo>

#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::ordered_json;
using testsupport::ServiceReply;

namespace {

constexpr const char* kTunnelPassword = "e2e-tunnel";

// A web server on loopback that answers one page per connection and keeps each request.
class PageServer {
public:
    static constexpr const char* kBody = "<html><body>velmora end to end</body></html>";

    bool start() {
        return m_server.start([this](int fd) { serve(fd); });
    }
    uint16_t port() const { return m_server.port(); }
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(int fd) {
        linepeer::setRecvTimeout(fd, 5000);
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        const std::string body = kBody;
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        linepeer::sendAll(fd, reply.data(), reply.size());
    }

    linepeer::TcpServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// Fetches "/page" from host:port through the engine's SOCKS5 listener; "" when that fails.
std::string fetchThroughEngine(const std::string& host, uint16_t port) {
    linepeer::Socks5Result socks = linepeer::socks5Connect(1080, host, port);
    std::string page;
    if (socks.ok()) {
        const std::string request = "GET /page HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
        linepeer::sendAll(socks.fd, request.data(), request.size());
        linepeer::setRecvTimeout(socks.fd, 5000);
        page = linepeer::recvUntilClose(socks.fd);
    }
    if (socks.fd >= 0)
        ::close(socks.fd);
    return page;
}

// Whether nothing else listens on the port (another engine there would answer in place of ours).
bool portIsFree(uint16_t port) {
    int fd = linepeer::listenLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class EndToEndTest : public vmtest::HelperToolSandbox {};

std::string L(const std::string& key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

} // namespace

TEST_F(EndToEndTest, SignInConnectFetchRefuseAndSwitchTheSystemProxy) {
    ASSERT_TRUE(portIsFree(1080)) << "another program listens on 127.0.0.1:1080";
    ConnectSocksViewModel& connect = ConnectSocksViewModel::sharedBaseViewModel();
    SpeedDownloadViewModel& rules = SpeedDownloadViewModel::sharedBaseViewModel();
    UserViewModel& users = UserViewModel::sharedBaseViewModel();
    Preference& store = Preference::sharedPreference();
    vmtest::installFakeHelperTool(m_toolFolder);
    service.setReply("txt", ServiceReply::rawBody("198.51.100.20"));

    // The local target and the stand-in line server of type "tamsok-ss".
    PageServer target;
    ASSERT_TRUE(target.start());
    linepeer::LinePeerOptions peerOptions;
    peerOptions.serverType = 1;
    peerOptions.method = "aes-256-cfb";
    peerOptions.password = kTunnelPassword;
    peerOptions.forward = linepeer::LinePeerOptions::Forward::Target;
    linepeer::LinePeer peer(peerOptions);
    ASSERT_TRUE(peer.start());

    // A line with rule files served by the stand-in: the smart file sends everything direct except
    // the user's own rule, which tunnels "localhost".
    service.setReply("rules/smart.conf", ServiceReply::rawBody("[Rule]\r\n#ip\r\nFINAL,DIRECT\r\n"));
    service.setReply("rules/default.conf", ServiceReply::rawBody("[Rule]\r\nFINAL,PROXY\r\n"));
    ServerLineInfo line;
    line.setCnName("本地线路");
    line.setEnName("Local line");
    line.setTwName("本地線路");
    line.setHost("127.0.0.1");
    line.setPort(peer.port());
    line.setMode(0);
    line.setAbroad(0);
    line.setRuleUrl(service.baseUrl() + "rules/smart.conf");
    line.setDefaultRuleUrl(service.baseUrl() + "rules/default.conf");
    ASSERT_TRUE(
        store.setLineInfo(ordered_json{{"lines", ordered_json::array({ServerLineMapper::infoToDictWithInfo(line)})}}));
    ASSERT_TRUE(store.setCurrentServerLine(line));
    rules.downLoadRule();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return QFileInfo::exists(QString::fromStdString(rules.ruleFilePathForUrl(*line.ruleUrl()))) &&
               QFileInfo::exists(QString::fromStdString(rules.ruleFilePathForUrl(*line.defaultRuleUrl())));
    }));
    rules.addMyRule("localhost");
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);

    // Sign in (not a VIP: no paid authority is asked for) and fetch the free authority.
    service.setReply(
        LOGIN_ACCOUNT_URL,
        ServiceReply::envelope(
            1, std::string("ok"),
            ordered_json{{"userId", 7}, {"token", "user-token"}, {"openId", "someone@example.com"}, {"isVip", false}}));
    const ordered_json tunnelKey = {{"userId", 7}, {"encryptKey", kTunnelPassword}, {"encryptType", "AES-256-CFB"}};
    service.setReply(GET_FREE_AUTHORITY,
                     ServiceReply::envelope(1, std::string("ok"), vmtest::authority("free-token", "F-77", tunnelKey)));
    std::optional<bool> signedIn;
    users.userLoginWithOpenId(
        "someone@example.com", "typed password",
        [&](bool success, int32_t status, const std::optional<std::string>&) { signedIn = success && status == 1; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return signedIn.has_value(); }));
    ASSERT_TRUE(*signedIn);
    std::optional<bool> authorized;
    users.getFreeAuthorityInfoCompletion(
        [&](bool success, int32_t status, const std::optional<std::string>&) { authorized = success && status == 1; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return authorized.has_value(); }));
    ASSERT_TRUE(*authorized);
    EXPECT_EQ(service.requestCount(GET_AuthorityInfo_URL), 0u);

    // The line's settings go to the engine, which starts listening on 1080.
    connect.setSocksWithServerInfo(store.getCurrentServerLine());
    std::string page;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            page = fetchThroughEngine("localhost", target.port());
            return !page.empty();
        },
        10000));

    // Real bytes both ways: the target saw the request, the client got the whole page.
    EXPECT_NE(page.find("HTTP/1.0 200 OK"), std::string::npos);
    EXPECT_NE(page.find(PageServer::kBody), std::string::npos);
    ASSERT_FALSE(target.requests().empty());
    EXPECT_EQ(target.requests().back().rfind("GET /page HTTP/1.0\r\n", 0), 0u);
    // The line server deciphered the header: the target host and the credential text.
    ASSERT_TRUE(peer.waitForRecords(1, 5000));
    linepeer::PeerRecord record = peer.records().back();
    EXPECT_EQ(record.text, "localhost|free-token|velmora|F-77|7|3|1.0.9");
    EXPECT_EQ(record.host, "localhost");
    EXPECT_EQ(record.port, target.port());

    // The smart rule file sends an address outside the user's rules direct, past the line server.
    const size_t tunnelled = peer.records().size();
    EXPECT_NE(fetchThroughEngine("127.0.0.1", target.port()).find(PageServer::kBody), std::string::npos);
    EXPECT_EQ(peer.records().size(), tunnelled);
    EXPECT_EQ(rules.lastRuleFileDataStr(), "[Rule]\r\n#ip\r\nDOMAIN-SUFFIX,localhost,PROXY\r\n\r\nFINAL,DIRECT\r\n");

    // A refusal from the line server: code 105 reaches dealWithErrorCode and its box.
    vmtest::NotificationLog log({"CloseSocksAction"});
    linepeer::LinePeerOptions refusing = peerOptions;
    refusing.verdictStatus = 1;
    refusing.verdictCode = 105;
    peer.setOptions(refusing);
    CCCustomTipBox* before = connect.tipBox();
    EXPECT_EQ(fetchThroughEngine("localhost", target.port()), "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return connect.tipBox() != before; }));
    EXPECT_EQ(connect.tipBox()->title(), L("TheLineIsBeingRepaired"));
    EXPECT_EQ(log.count("CloseSocksAction"), 1u);
    ASSERT_TRUE(vmtest::waitForEvents("EndConnectVPN", 1));
    EXPECT_EQ(vmtest::propertiesOf(vmtest::storedEvents("EndConnectVPN")[0])["code"], 3035);

    // The system proxy through the helper tool at the configured path.
    connect.toggleSystemProxy(true);
    EXPECT_TRUE(connect.isRunning());
    connect.toggleSystemProxy(false);
    EXPECT_FALSE(connect.isRunning());
    EXPECT_EQ(vmtest::toolRuns(m_toolFolder), (std::vector<std::string>{"global", "off"}));
}

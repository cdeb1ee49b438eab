// The proxy auto-configuration endpoint over real HTTP on port 8090.
#include "app/ProxyAutoConfigServer.h"

#include "tests/app/RawHttpClient.h"

#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using apptest::rawHttp;

namespace {

// The tests bind the real port of the server, so they need it free on the machine and cannot run
// side by side.
constexpr quint16 kPort = ProxyAutoConfigServer::kPort;
const QByteArray kPac = "function FindProxyForURL(url, host) { return \"SOCKS5 127.0.0.1:1080\"; }\n";

// Port 0 lets the system choose a free port, so the answer depends on IPv6 loopback alone and not
// on who holds a certain port. The probe closes when it goes out of scope.
bool ipv6LoopbackWorks() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// GoogleTest makes a new fixture for each test, so the server of one test must have given up the
// port before the next test starts its own.
struct ProxyAutoConfigServerTest : testing::Test {
    ProxyAutoConfigServer server;
};

} // namespace

TEST_F(ProxyAutoConfigServerTest, ServesThePacFileOnIPv4AndIPv6) {
    ASSERT_TRUE(server.startWithPort(kPort, "webserver", kPac));
    std::vector<QHostAddress> addresses{QHostAddress::LocalHost};
    if (ipv6LoopbackWorks())
        addresses.push_back(QHostAddress::LocalHostIPv6);
    for (const QHostAddress& address : addresses) {
        apptest::RawHttpAnswer answer = rawHttp(address, kPort, "GET", "/proxy.pac").get();
        ASSERT_TRUE(answer.connected) << address.toString().toStdString();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers["content-type"], "application/x-ns-proxy-autoconfig");
        EXPECT_EQ(answer.body, kPac);
    }
}

TEST_F(ProxyAutoConfigServerTest, OnlyGetOfTheExactPathIsAnswered) {
    ASSERT_TRUE(server.startWithPort(kPort, "webserver", kPac));
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/proxy.pac?any=thing", 200}, // any request of the path
        {"GET", "/proxyXpac", 404},           // the dot is no wildcard
        {"GET", "/proxy.pac/more", 404},
        {"GET", "/", 404},
        {"POST", "/proxy.pac", 404},
        {"PUT", "/proxy.pac", 404},
    };
    for (const Case& c : cases) {
        apptest::RawHttpAnswer answer = rawHttp(QHostAddress::LocalHost, kPort, c.method, c.path).get();
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        // The text of an error answer is left open; what matters is that the proxy script does not
        // leak out under another path or method.
        if (c.status != 200) {
            EXPECT_NE(answer.body, kPac) << c.method << " " << c.path;
        }
    }
}

TEST_F(ProxyAutoConfigServerTest, AnswersWhileTheMainThreadIsBusy) {
    ASSERT_TRUE(server.startWithPort(kPort, "webserver", kPac));
    // The request runs on a thread of its own while this thread blocks in wait_for. A server that
    // needed this thread's event loop could not answer, and the five seconds would run out.
    std::future<apptest::RawHttpAnswer> pending = rawHttp(QHostAddress::LocalHost, kPort, "GET", "/proxy.pac");
    // No main-loop events are processed while waiting here.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get().body, kPac);
}

TEST_F(ProxyAutoConfigServerTest, WithoutDataThePathIsUnknown) {
    // Empty data is no reason for the start to fail: the server listens, but it has nothing to
    // offer under the path.
    ASSERT_TRUE(server.startWithPort(kPort, "webserver", QByteArray()));
    EXPECT_EQ(rawHttp(QHostAddress::LocalHost, kPort, "GET", "/proxy.pac").get().status, 404);
}

TEST_F(ProxyAutoConfigServerTest, ABusyPortFailsQuietlyAndStopFreesThePort) {
    {
        // The squatter lives only in this block. Its destructor closes the listening socket, which
        // lets the same server object start below after its failed attempt.
        QTcpServer squatter;
        ASSERT_TRUE(squatter.listen(QHostAddress::Any, kPort));
        EXPECT_FALSE(server.startWithPort(kPort, "webserver", kPac));
        EXPECT_FALSE(server.isRunning());
    }
    ASSERT_TRUE(server.startWithPort(kPort, "webserver", kPac));
    server.stop();
    EXPECT_FALSE(rawHttp(QHostAddress::LocalHost, kPort, "GET", "/proxy.pac").get().connected);
    ProxyAutoConfigServer again;
    EXPECT_TRUE(again.startWithPort(kPort, "webserver", kPac)) << "the port is free again after stop";
}

#pragma once

// A fixture for tests that relay through the engine: a stand-in line server and local targets
// on loopback, the engine configured to use that line server.

#include "tests/engine/EngineHarness.h"
#include "tests/support/linepeer/LinePeer.h"
#include "tests/support/linepeer/LocalTargets.h"
#include "tests/support/linepeer/PeerIo.h"
#include "tests/support/linepeer/Socks5Client.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <unistd.h>

namespace enginetest {

inline const char *serverTypeText(int type)
{
    switch (type) {
    case 0:
        return "shadowsocks";
    case 1:
        return "tamsok-ss";
    default:
        return "chinanet";
    }
}

class RelayFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_echo.start());
        StatusLog::shared().clear();
        // Far past every throttle window of earlier tests in this process.
        fakeNow() += 100000;
    }

    void TearDown() override
    {
        if (m_peer)
            m_peer->stop();
        m_echo.stop();
    }

    // Starts a line peer with these options and points the engine at it.
    void usePeer(linepeer::LinePeerOptions options, const std::string &extra = "|cred",
                 const std::string &rules = "")
    {
        if (options.forward == linepeer::LinePeerOptions::Forward::Fixed && options.fixedPort == 0)
            options.fixedPort = m_echo.port();
        m_peer = std::make_unique<linepeer::LinePeer>(options);
        ASSERT_TRUE(m_peer->start());
        EngineSettings settings;
        settings.type = serverTypeText(options.serverType);
        settings.port = std::to_string(m_peer->port());
        settings.method = options.method;
        settings.password = options.password;
        settings.extra = extra;
        settings.rules = rules;
        configure(settings);
        ASSERT_TRUE(ensureEngineRunning());
    }

    // Sends `bytes` of the test pattern and expects them back unchanged, both ways at once.
    static bool echoRoundTrip(int fd, size_t bytes)
    {
        std::thread writer([fd, bytes] {
            std::vector<uint8_t> chunk(16384);
            for (size_t off = 0; off < bytes; off += chunk.size()) {
                size_t len = std::min(chunk.size(), bytes - off);
                linepeer::fillPattern(chunk.data(), len, off);
                if (!linepeer::sendAll(fd, chunk.data(), len))
                    return;
            }
        });
        std::vector<uint8_t> got(bytes);
        bool ok = linepeer::recvExact(fd, got.data(), bytes);
        writer.join();
        return ok && linepeer::matchesPattern(got.data(), bytes, 0);
    }

    // One connection through the engine to host:port that echoes `bytes` of the test pattern, then
    // the one record the line server made of it. Call with ASSERT_NO_FATAL_FAILURE.
    void echoThroughLine(const char *host, uint16_t port, size_t bytes, linepeer::PeerRecord &record)
    {
        linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, host, port);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(echoRoundTrip(r.fd, bytes));
        close(r.fd);
        ASSERT_TRUE(m_peer->waitForRecords(1, 2000));
        record = m_peer->records()[0];
    }

    linepeer::EchoServer m_echo;
    std::unique_ptr<linepeer::LinePeer> m_peer;
};

} // namespace enginetest

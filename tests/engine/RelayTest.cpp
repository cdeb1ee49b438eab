// The SOCKS5 relay through the engine: every cipher method end to end against a stand-in line
// server, the replies, requests arriving in pieces, back-pressure and failing line servers.
#include "tests/engine/RelayFixture.h"

#include "engine/encrypt.h"

#include <poll.h>
#include <sys/socket.h>

using namespace enginetest;
using linepeer::LinePeerOptions;

namespace {

std::vector<uint8_t> expectedReply(uint8_t rep, uint16_t port)
{
    return {0x05, rep, 0x00, 0x01, 0, 0, 0, 0, (uint8_t)(port >> 8), (uint8_t)(port & 0xff)};
}

class RelayMethodTest : public RelayFixture, public testing::WithParamInterface<const char *> {};

TEST_P(RelayMethodTest, RelaysBothWaysThroughTheLineServer)
{
    LinePeerOptions options;
    options.serverType = 0;
    options.method = GetParam();
    // The password changes with the method, so a key left over from an earlier case would not
    // decipher this one.
    options.password = std::string("pw-") + GetParam();
    // The peer connects to the destination it reads from the header, so the echo below can only
    // succeed when the header was deciphered correctly.
    options.forward = LinePeerOptions::Forward::Target;
    usePeer(options);

    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", m_echo.port());
    ASSERT_TRUE(r.greeted);
    EXPECT_EQ(r.reply, expectedReply(0, m_peer->port()));
    // 300000 bytes cannot fit in one IPv4 packet, which holds at most 65535, so the cipher state
    // of both directions has to carry over from chunk to chunk.
    EXPECT_TRUE(echoRoundTrip(r.fd, 300000));
    close(r.fd);

    // Has to be an ASSERT: indexing the records on the next line needs at least one to be there.
    ASSERT_TRUE(m_peer->waitForRecords(1, 2000));
    linepeer::PeerRecord record = m_peer->records()[0];
    // Address type 1 is IPv4 in SOCKS5 numbering: the header carries the same form of address as
    // the client's request.
    EXPECT_EQ(record.addressType, 1);
    EXPECT_EQ(record.host, "127.0.0.1");
    EXPECT_EQ(record.port, m_echo.port());
}

// The cases come from the engine's own list of names, so a method added there is tested here
// without a change.
INSTANTIATE_TEST_SUITE_P(AllMethods, RelayMethodTest, testing::ValuesIn(shadowsocks_encryption_names),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Test names must not contain dashes, so "aes-256-cfb" becomes
                             // "aes_256_cfb". The results must stay distinct: two methods
                             // differing only in '-' against '_' would clash.
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

class RelayTest : public RelayFixture {
protected:
    // Starts a peer with its default method and password that connects on to the requested
    // destination. The credential is spelled out only because the rules come after it in the
    // argument list.
    void useEchoPeer(const std::string &rules = "")
    {
        LinePeerOptions options;
        options.forward = LinePeerOptions::Forward::Target;
        usePeer(options, "|cred", rules);
    }
};

TEST_F(RelayTest, DomainNameDestinationKeepsItsAddressForm)
{
    useEchoPeer();
    linepeer::PeerRecord record;
    // A fatal failure inside the helper only returns from the helper; this wrapper ends the test
    // too, before an unfilled record is examined.
    ASSERT_NO_FATAL_FAILURE(echoThroughLine("localhost", m_echo.port(), 5000, record));
    // Type 3 is a domain name: the engine passes the name on and leaves the lookup to the line
    // server.
    EXPECT_EQ(record.addressType, 3);
    EXPECT_EQ(record.host, "localhost");
}

TEST_F(RelayTest, BindGetsCommandNotSupportedAndIpv6IsClosedWithoutReply)
{
    useEchoPeer();
    // Command 2 is BIND; reply code 7 below means "command not supported".
    linepeer::Socks5Result bind = linepeer::socks5Raw(kProxyPort, linepeer::socks5Request("127.0.0.1", 80, 2));
    EXPECT_EQ(bind.reply, expectedReply(7, m_peer->port()));
    EXPECT_TRUE(linepeer::waitForClose(bind.fd, 2000));
    close(bind.fd);

    // CONNECT [::1]:80
    std::vector<uint8_t> ipv6 = {0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,    0,    0,    0,    0, 0, 0, 1, 0x00, 0x50};
    linepeer::Socks5Result v6 = linepeer::socks5Raw(kProxyPort, ipv6);
    EXPECT_TRUE(v6.greeted);
    EXPECT_TRUE(v6.reply.empty());
    close(v6.fd);
    // Neither request got as far as a header at the line server.
    EXPECT_TRUE(m_peer->records().empty());
}

TEST_F(RelayTest, GreetingAndRequestInPiecesOrAllInOneChunk)
{
    useEchoPeer();
    // Offers two authentication methods, 0x00 (none) and 0x01; the answer has to choose 0x00.
    std::vector<uint8_t> greeting = {0x05, 0x02, 0x00, 0x01};
    std::vector<uint8_t> request = linepeer::socks5Request("127.0.0.1", m_echo.port());

    // Byte by byte, with pauses so that each byte is a read of its own.
    int fd = linepeer::connectLoopback(kProxyPort);
    ASSERT_GE(fd, 0);
    linepeer::setRecvTimeout(fd, 5000);
    std::vector<uint8_t> all = greeting;
    all.insert(all.end(), request.begin(), request.end());
    uint8_t answer[2];
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(linepeer::sendAll(fd, &all[i], 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        // The greeting is complete at index 3. Its two-byte answer must be taken off the socket
        // here, or the read of the reply after the loop would begin with it.
        if (i == greeting.size() - 1) {
            ASSERT_TRUE(linepeer::recvExact(fd, answer, 2));
            EXPECT_EQ(answer[1], 0x00);
        }
    }
    uint8_t reply[10];
    ASSERT_TRUE(linepeer::recvExact(fd, reply, sizeof(reply)));
    EXPECT_EQ(reply[1], 0x00);
    EXPECT_TRUE(echoRoundTrip(fd, 20000));
    close(fd);

    // Greeting, request and the first data in one send: the data is relayed after the reply.
    fd = linepeer::connectLoopback(kProxyPort);
    ASSERT_GE(fd, 0);
    linepeer::setRecvTimeout(fd, 5000);
    const std::string early = "early bytes";
    // `all` still holds the greeting and the request, so the data lands directly behind them.
    all.insert(all.end(), early.begin(), early.end());
    ASSERT_TRUE(linepeer::sendAll(fd, all.data(), all.size()));
    ASSERT_TRUE(linepeer::recvExact(fd, answer, 2));
    ASSERT_TRUE(linepeer::recvExact(fd, reply, sizeof(reply)));
    EXPECT_EQ(reply[1], 0x00);
    // The exact-length reads split the stream by position: two bytes of answer, ten of reply, then
    // the eleven echoed bytes. A byte lost or out of place would shift what follows.
    std::string back(early.size(), '\0');
    ASSERT_TRUE(linepeer::recvExact(fd, back.data(), back.size()));
    EXPECT_EQ(back, early);
    close(fd);
}

TEST_F(RelayTest, ClientThatStopsReadingStallsTheSourceAndLosesNothing)
{
    linepeer::SourceServer source; // endless pattern
    ASSERT_TRUE(source.start());
    useEchoPeer();
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", source.port());
    ASSERT_TRUE(r.ok());

    std::vector<uint8_t> buf(1 << 16);
    uint64_t offset = 0;
    // Reads in blocks of at most 64 KiB and compares each with the pattern at its place in the
    // stream. `offset` lives outside the lambda, so the later call goes on where the first
    // stopped: 1 MiB takes 16 blocks, and the next 8 MiB are checked from offset 1 MiB. Bytes
    // dropped during the stall would show as a mismatch.
    auto readChecked = [&](uint64_t bytes) {
        while (bytes > 0) {
            size_t len = (size_t)std::min<uint64_t>(buf.size(), bytes);
            if (!linepeer::recvExact(r.fd, buf.data(), len))
                return false;
            if (!linepeer::matchesPattern(buf.data(), len, offset))
                return false;
            offset += len;
            bytes -= len;
        }
        return true;
    };
    ASSERT_TRUE(readChecked(1 << 20));

    // The client stops reading: once the buffers along the way are full, the source is stalled.
    uint64_t before = 0, after = 1;
    // The unequal starting values make the loop run at least once. It ends when two samples 100 ms
    // apart agree, or after 50 rounds, about five seconds, and then the check below fails.
    for (int i = 0; i < 50 && before != after; ++i) {
        before = source.sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = source.sent();
    }
    EXPECT_EQ(before, after);

    // Reading again resumes the flow where it stopped.
    EXPECT_TRUE(readChecked(8 << 20));
    close(r.fd);
    source.stop();
}

TEST_F(RelayTest, ClientClosingWhileTheUpstreamSendsLeavesTheEngineServing)
{
    linepeer::SourceServer source;
    ASSERT_TRUE(source.start());
    useEchoPeer();
    // The source never finishes, so the engine still has data to deliver when the client goes.
    // Writing to a closed connection fails and by default raises SIGPIPE, which would end this
    // whole process, since the engine runs inside it.
    for (int i = 0; i < 20; ++i) {
        linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", source.port());
        ASSERT_TRUE(r.ok());
        uint8_t some[3000];
        ASSERT_TRUE(linepeer::recvExact(r.fd, some, sizeof(some)));
        close(r.fd);
    }
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", m_echo.port());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(echoRoundTrip(r.fd, 10000));
    close(r.fd);
    source.stop();
}

TEST_F(RelayTest, UnreachableLineServerClosesEveryClientEvenDirectOnes)
{
    useEchoPeer();
    // Binding port 0 lets the system pick a free port; once the listener is closed, connecting to
    // that port is refused.
    int probe = linepeer::listenLoopback(0);
    uint16_t deadPort = linepeer::localPort(probe);
    close(probe); // nothing listens there now
    EngineSettings settings;
    settings.port = std::to_string(deadPort);
    // By these rules a loopback destination would go direct. It makes no difference, because the
    // line server is connected before the rules are consulted.
    settings.rules = "[Rule]\nIP-CIDR,127.0.0.0/8,DIRECT\nFINAL,PROXY\n";
    configure(settings);

    int fd = linepeer::connectLoopback(kProxyPort);
    ASSERT_GE(fd, 0);
    // Only a greeting is sent, so the engine closes without ever learning a destination.
    const uint8_t greeting[3] = {0x05, 0x01, 0x00};
    linepeer::sendAll(fd, greeting, sizeof(greeting));
    EXPECT_TRUE(linepeer::waitForClose(fd, 3000));
    close(fd);
}

TEST_F(RelayTest, RuleTextSendsDirectRejectsOrTunnels)
{
    LinePeerOptions options;
    options.serverType = 1; // a tunnelled connection would carry the service header
    options.forward = LinePeerOptions::Forward::Fixed;
    usePeer(options, "|cred",
            "[Rule]\r\nIP-CIDR,127.0.0.1/32,DIRECT\r\nIP-CIDR,127.0.0.2/32,REJECT\r\n"
            "DOMAIN-SUFFIX,blocked.test,REJECT\r\nFINAL,PROXY\r\n");

    // DIRECT: success reply with the line server's port, then the destination itself.
    linepeer::Socks5Result direct = linepeer::socks5Connect(kProxyPort, "127.0.0.1", m_echo.port());
    EXPECT_EQ(direct.reply, expectedReply(0, m_peer->port()));
    EXPECT_TRUE(echoRoundTrip(direct.fd, 100000));
    close(direct.fd);
    EXPECT_TRUE(m_peer->records().empty()); // no header went to the line server
    // Must be checked before the connections below, which add to the count.
    EXPECT_EQ(m_peer->accepted(), 1);        // although it was connected first

    // REJECT, by address and by domain (decided without a lookup).
    for (const char *host : {"127.0.0.2", "www.blocked.test"}) {
        linepeer::Socks5Result rejected = linepeer::socks5Connect(kProxyPort, host, 80);
        EXPECT_EQ(rejected.reply, expectedReply(4, m_peer->port())) << host;
        EXPECT_TRUE(linepeer::waitForClose(rejected.fd, 2000));
        close(rejected.fd);
    }

    // FINAL,PROXY: through the line server with its header.
    linepeer::PeerRecord tunnelled;
    ASSERT_NO_FATAL_FAILURE(echoThroughLine("127.0.0.3", 7, 10000, tunnelled));
    EXPECT_EQ(tunnelled.host, "127.0.0.3");
}

TEST_F(RelayTest, DirectDestinationThatRefusesClosesTheClient)
{
    int probe = linepeer::listenLoopback(0);
    uint16_t deadPort = linepeer::localPort(probe);
    close(probe);
    LinePeerOptions options;
    usePeer(options, "|cred", "[Rule]\nIP-CIDR,127.0.0.0/8,DIRECT\n");
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", deadPort);
    EXPECT_TRUE(r.ok()); // the reply goes out before the direct connection is confirmed
    EXPECT_TRUE(linepeer::waitForClose(r.fd, 2000));
    close(r.fd);
}

} // namespace

// The service's server types through the engine: the credential header, the verdict (alone,
// with data, in pieces, refusing, malformed) and the stream enciphered only after acceptance.
#include "tests/engine/RelayFixture.h"

#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace enginetest;
using linepeer::LinePeerOptions;

namespace {

class ServiceHeaderTest : public RelayFixture {
protected:
    LinePeerOptions serviceOptions(int type = 1)
    {
        LinePeerOptions options;
        options.serverType = type;
        options.forward = LinePeerOptions::Forward::Fixed; // destinations here need not exist
        return options;
    }
};

TEST_F(ServiceHeaderTest, HeaderOfElevenByteHostAndSixteenByteCredentialIs48Bytes)
{
    // The credential is 16 bytes including its leading bar. Header size: 3 bytes in front, 16 of
    // IV, 11 of host, 16 of credential and 2 of port make 48.
    usePeer(serviceOptions(), "|0123456789abcde");
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "10.20.30.40", 443);
    ASSERT_TRUE(r.ok());
    close(r.fd);
    ASSERT_TRUE(m_peer->waitForRecords(1, 2000));
    linepeer::PeerRecord record = m_peer->records()[0];
    // Has to be an ASSERT, since the checks below index up to byte 47.
    ASSERT_EQ(record.rawHeader.size(), 48u);
    EXPECT_EQ(record.rawHeader[0], 0x03);
    // Bytes 1 and 2 hold a length with the high byte first: 0x002B is 43. It covers neither the
    // three bytes before it ends nor the port, which therefore starts at 3 + 43 = 46.
    EXPECT_EQ(record.rawHeader[1], 0x00);
    EXPECT_EQ(record.rawHeader[2], 0x2B); // 16 IV + 11 host + 16 credential
    EXPECT_EQ(record.text, "10.20.30.40|0123456789abcde");
    EXPECT_EQ(record.port, 443);
    // Port 443 is 0x01BB, sent with the high byte first.
    EXPECT_EQ(record.rawHeader[46], 0x01);
    EXPECT_EQ(record.rawHeader[47], 0xBB);
}

class ServiceMethodTest : public ServiceHeaderTest, public testing::WithParamInterface<const char *> {};

TEST_P(ServiceMethodTest, AcceptedStreamIsEncipheredBothWays)
{
    LinePeerOptions options = serviceOptions();
    options.method = GetParam();
    options.forward = LinePeerOptions::Forward::Target;
    usePeer(options);
    linepeer::PeerRecord record;
    // The echo comes back intact only if the verdict was taken out of the stream and both
    // directions began enciphering at the right byte.
    ASSERT_NO_FATAL_FAILURE(echoThroughLine("127.0.0.1", m_echo.port(), 200000, record));
    EXPECT_EQ(record.text, "127.0.0.1|cred");
}

INSTANTIATE_TEST_SUITE_P(Methods, ServiceMethodTest, testing::Values("aes-256-cfb", "chacha20", "rc4-md5", "table"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Dashes are not allowed in test names, so "rc4-md5" becomes
                             // "rc4_md5".
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST_F(ServiceHeaderTest, VerdictWithDataInOneChunkGivesReplyThenDecipheredData)
{
    LinePeerOptions options = serviceOptions();
    options.forward = LinePeerOptions::Forward::Echo;
    // The peer sends these bytes together with its verdict. The engine has to split the chunk: the
    // verdict decides about the connection, and only what lies behind it is deciphered and passed
    // on.
    options.dataWithVerdict = "welcome from the line";
    usePeer(options);
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    ASSERT_TRUE(r.ok());
    std::string data(options.dataWithVerdict.size(), '\0');
    ASSERT_TRUE(linepeer::recvExact(r.fd, data.data(), data.size()));
    EXPECT_EQ(data, options.dataWithVerdict);
    EXPECT_TRUE(echoRoundTrip(r.fd, 50000)); // the relay is at its data stage
    close(r.fd);
}

TEST_F(ServiceHeaderTest, VerdictAndFirstIvArrivingInPiecesAreGathered)
{
    LinePeerOptions options = serviceOptions();
    options.forward = LinePeerOptions::Forward::Echo;
    // A verdict or IV cut short must be kept until the rest arrives; treating a piece as the whole
    // would refuse the connection or garble the data.
    options.splitReplies = true;
    options.dataWithVerdict = "split";
    usePeer(options);
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    ASSERT_TRUE(r.ok());
    char data[5];
    ASSERT_TRUE(linepeer::recvExact(r.fd, data, sizeof(data)));
    EXPECT_EQ(std::string(data, 5), "split");
    EXPECT_TRUE(echoRoundTrip(r.fd, 20000));
    close(r.fd);
}

TEST_F(ServiceHeaderTest, DataSentBeforeTheVerdictIsRelayedAfterTheAcceptance)
{
    LinePeerOptions options = serviceOptions();
    options.forward = LinePeerOptions::Forward::Echo;
    options.splitReplies = true; // the verdict takes a while to arrive
    usePeer(options);
    int fd = linepeer::connectLoopback(kProxyPort);
    ASSERT_GE(fd, 0);
    linepeer::setRecvTimeout(fd, 5000);
    ASSERT_TRUE(linepeer::socks5Greet(fd));
    std::vector<uint8_t> request = linepeer::socks5Request("127.0.0.1", 80);
    // These bytes share a send with the request, so the engine may read them along with it, while
    // the text sent next can arrive as a read of its own. Both have to be held, in order, until
    // the line server accepts.
    const std::string early = "sent at once behind the request";
    request.insert(request.end(), early.begin(), early.end());
    ASSERT_TRUE(linepeer::sendAll(fd, request.data(), request.size()));
    const std::string more = " and more before the verdict";
    ASSERT_TRUE(linepeer::sendAll(fd, more.data(), more.size()));
    uint8_t reply[10];
    ASSERT_TRUE(linepeer::recvExact(fd, reply, sizeof(reply)));
    EXPECT_EQ(reply[1], 0x00);
    std::string back(early.size() + more.size(), '\0');
    // The reply was read first and in full, so this read begins with the echo. It expects both
    // texts joined without a gap.
    ASSERT_TRUE(linepeer::recvExact(fd, back.data(), back.size()));
    EXPECT_EQ(back, early + more);
    close(fd);
}

// The client's bytes that waited for the verdict must go on even when the client is slow to take
// the destination's bytes that came with the verdict (they stay pending towards the client).
TEST_F(ServiceHeaderTest, DataSentBeforeTheVerdictGoesOnWhileTheClientIsSlowToRead)
{
    LinePeerOptions options = serviceOptions();
    options.forward = LinePeerOptions::Forward::Echo;
    options.verdictDelayMs = 200; // the early bytes reach the engine first
    // The size is set first and the content after it: the pattern is written straight into the
    // string's own bytes.
    options.dataWithVerdict.resize(30000);
    linepeer::fillPattern((uint8_t *)options.dataWithVerdict.data(), options.dataWithVerdict.size(), 0);
    usePeer(options);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Set before connecting: a small window and segment size keep the engine's send buffer
    // towards this client smaller than the chunk that comes with the verdict.
    int small = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    int segment = 536;
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof(segment));
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(kProxyPort);
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, (sockaddr *)&proxy, sizeof(proxy)), 0);
    // A relay that gets stuck shows up as a failed read after three seconds instead of hanging the
    // test.
    linepeer::setRecvTimeout(fd, 3000);
    ASSERT_TRUE(linepeer::socks5Greet(fd));
    std::vector<uint8_t> request = linepeer::socks5Request("127.0.0.1", 80);
    const std::string early = "sent behind the request";
    request.insert(request.end(), early.begin(), early.end());
    ASSERT_TRUE(linepeer::sendAll(fd, request.data(), request.size()));
    // Twice the verdict's delay of 200 ms. The client reads nothing meanwhile, so verdict and data
    // arrive while the early bytes are waiting in the other direction.
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // verdict and data wait at the engine

    uint8_t reply[10];
    ASSERT_TRUE(linepeer::recvExact(fd, reply, sizeof(reply)));
    EXPECT_EQ(reply[1], 0x00);
    // 30000 bytes of pattern and 23 of early text. The pattern comes first, because the peer sends
    // it with the verdict and can only echo the early bytes once the engine has released them.
    std::string back(options.dataWithVerdict.size() + early.size(), '\0');
    ASSERT_TRUE(linepeer::recvExact(fd, back.data(), back.size()));
    EXPECT_EQ(back, options.dataWithVerdict + early);
    close(fd);
}

TEST_F(ServiceHeaderTest, TypeTwoSendsTheHeaderThenRelaysWithoutCipher)
{
    LinePeerOptions options = serviceOptions(2);
    options.forward = LinePeerOptions::Forward::Target;
    usePeer(options);
    linepeer::PeerRecord record;
    // The bytes match although type 2 does not encipher the stream, so both ends must leave it
    // alone after the header.
    ASSERT_NO_FATAL_FAILURE(echoThroughLine("127.0.0.1", m_echo.port(), 50000, record));
    EXPECT_EQ(record.text, "127.0.0.1|cred");
}

TEST_F(ServiceHeaderTest, RefusalIsReportedOnceWithinSixtySecondsAndClosesWithoutReply)
{
    LinePeerOptions options = serviceOptions();
    options.verdictStatus = 1;
    options.verdictCode = 101;
    usePeer(options);
    // fakeNow() gives access to the clock itself; assigning to it below moves time on without
    // waiting.
    const int64_t t = fakeNow();

    linepeer::Socks5Result first = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    EXPECT_TRUE(first.greeted);
    EXPECT_TRUE(first.reply.empty());
    close(first.fd);
    ASSERT_TRUE(StatusLog::shared().waitForCount(1, 2000));
    std::vector<StatusReport> reports = StatusLog::shared().reports();
    EXPECT_EQ(reports[0].code, "101");
    EXPECT_NE(reports[0].thread, std::this_thread::get_id()); // delivered on the loop thread

    // The client is refused again as before; only the report is held back, being 30 seconds after
    // the last one.
    fakeNow() = t + 30;
    linepeer::Socks5Result second = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    EXPECT_TRUE(second.reply.empty());
    close(second.fd);
    // Proving that nothing comes takes the full 300 ms.
    EXPECT_FALSE(StatusLog::shared().waitForCount(2, 300));

    // 61 seconds after the report, but only 31 after the refusal that was held back. A report here
    // shows that the interval runs from the last report and is not prolonged by silent refusals.
    fakeNow() = t + 61;
    linepeer::Socks5Result third = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    EXPECT_TRUE(third.reply.empty());
    close(third.fd);
    ASSERT_TRUE(StatusLog::shared().waitForCount(2, 2000));
    EXPECT_EQ(StatusLog::shared().reports()[1].code, "101");
}

TEST_F(ServiceHeaderTest, TypeFourWaitsForAVerdictThatNeverComesUntilTheClientLeaves)
{
    // Written by the server's handler and read by the test, hence atomic.
    std::atomic<size_t> received{0};
    std::atomic<bool> ended{false};
    linepeer::TcpServer line;
    ASSERT_TRUE(line.start([&](int fd) {
        const char noise[] = "dropped by the engine";
        linepeer::sendAll(fd, noise, sizeof(noise));
        char buf[256];
        ssize_t n;
        // The loop ends when recv returns 0 for a closed connection or a negative value for an
        // error; either way the engine has let go of the upstream.
        while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
            received += (size_t)n;
        ended = true;
    }));
    EngineSettings settings;
    settings.type = "telecomsocks5";
    settings.port = std::to_string(line.port());
    configure(settings);
    ASSERT_TRUE(ensureEngineRunning());

    // The short limit of 300 is enough here, as no reply is expected and the wait always runs out.
    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80, 300);
    EXPECT_TRUE(r.greeted);
    EXPECT_TRUE(r.reply.empty()); // no reply, and nothing of the line server's bytes
    close(r.fd);
    for (int i = 0; i < 200 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);         // the client's end closed the upstream too
    EXPECT_EQ(received, 0u);    // no header of any kind was sent
    line.stop();
}

TEST_F(ServiceHeaderTest, MalformedVerdictClosesWithoutReplyOrReport)
{
    struct Case {
        uint8_t status;
        uint16_t code;
    } cases[] = {{2, 0}, {0, 5}, {1, 0}, {1, 601}};
    // In turn: a status that is neither acceptance nor refusal, an acceptance carrying a code, a
    // refusal without one, and a refusal whose code is too high. None of them may pass for a valid
    // verdict.
    for (const Case &c : cases) {
        LinePeerOptions options = serviceOptions();
        options.verdictStatus = c.status;
        options.verdictCode = c.code;
        // From the second round on, the previous peer is stopped before usePeer puts a new one in
        // its place.
        if (m_peer)
            m_peer->stop();
        usePeer(options);
        linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
        EXPECT_TRUE(r.greeted);
        EXPECT_TRUE(r.reply.empty()) << int(c.status) << "/" << c.code;
        EXPECT_TRUE(linepeer::waitForClose(r.fd, 2000));
        close(r.fd);
    }
    // One wait after the loop covers all four cases, since a report from any of them would still
    // be in the log.
    EXPECT_FALSE(StatusLog::shared().waitForCount(1, 200));
}

} // namespace

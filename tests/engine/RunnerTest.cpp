// ShadowsocksRunner and the configuration store: the seven settings and their keys, the
// 512-byte limit, incomplete settings, the start with port 1080 taken, a second start, and new
// settings applying only to connections accepted afterwards.
#include "tests/engine/RelayFixture.h"

#include "engine/local_config.h"

#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

using namespace enginetest;
using linepeer::LinePeerOptions;

namespace {

// Returns the stored settings as they are on disk. Synchronising first matters: otherwise a value
// could still be waiting in memory and the searches for secrets would miss it. A file that cannot
// be opened gives an empty string.
std::string defaultsFileText()
{
    platform::UserDefaults::standardUserDefaults().synchronize();
    std::ifstream in(platform::UserDefaults::standardUserDefaults().filePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunnerSettingsTest, EachSettingMayHave511BytesAnd512IsRefusedAsAWhole)
{
    const std::string ok(511, 'a');
    const std::string tooLong(512, 'b');
    // Starts from short, valid settings, so the outcome below depends only on the field being
    // stretched.
    ASSERT_EQ(set_config("shadowsocks", "127.0.0.1", "8388", "pw", "aes-256-cfb", "|x", ""), 0);
    for (int field = 0; field < 6; ++field) {
        // Rebuilt in each round, so exactly one of the six texts is long at a time. The rules,
        // passed last, stay empty and are not part of this check.
        const char *texts[6] = {"shadowsocks", "127.0.0.1", "8388", "pw", "aes-256-cfb", "|x"};
        texts[field] = ok.c_str();
        EXPECT_EQ(set_config(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], ""), 0) << field;
        // Holding the shared pointer lets the check below compare identity: the current
        // configuration must be the very same object, not an equal copy.
        std::shared_ptr<const local_config> accepted = local_config_current();

        texts[field] = tooLong.c_str();
        EXPECT_EQ(set_config(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], ""), -1) << field;
        EXPECT_EQ(local_config_current(), accepted) << field; // nothing changed
    }
    // The last round stretched the sixth argument, and that accepted value must have survived the
    // refusal after it.
    EXPECT_EQ(local_config_current()->extra, ok);
}

TEST(RunnerSettingsTest, SecretsStayInMemoryAndMissingPasswordChangesNothing)
{
    useScratchDefaults();
    // Plants secrets under the stored keys, as if left by earlier use. Configuring must remove
    // them as well as refrain from writing the new ones.
    platform::UserDefaults::standardUserDefaults().setString("proxy password", "old-secret");
    platform::UserDefaults::standardUserDefaults().setString("proxy extra", "|old-credential");
    EngineSettings settings;
    settings.port = "8388";
    settings.password = "s3cr3t-pass";
    settings.extra = "|credential-text";
    settings.method = std::nullopt; // the default method is used
    configure(settings);
    std::shared_ptr<const local_config> config = local_config_current();
    EXPECT_EQ(config->password, "s3cr3t-pass");
    EXPECT_EQ(config->method, "aes-256-cfb");
    EXPECT_EQ(config->extra, "|credential-text");
    EXPECT_EQ(ShadowsocksRunner::configForKey("proxy ip"), "127.0.0.1");
    EXPECT_EQ(ShadowsocksRunner::configForKey("proxy port"), "8388");
    EXPECT_EQ(ShadowsocksRunner::configForKey("proxy type"), "shadowsocks");
    // The default method shows up only in the active configuration; the store keeps no value for
    // it.
    EXPECT_EQ(ShadowsocksRunner::configForKey("proxy encryption"), std::nullopt);
    EXPECT_FALSE(ShadowsocksRunner::isUsingPublicServer());
    std::string stored = defaultsFileText();
    EXPECT_EQ(stored.find("s3cr3t-pass"), std::string::npos);
    EXPECT_EQ(stored.find("credential-text"), std::string::npos);
    EXPECT_EQ(stored.find("old-secret"), std::string::npos);
    EXPECT_EQ(stored.find("old-credential"), std::string::npos);

    // The host changes together with the missing password, so a configuration that was applied in
    // part would be noticed below.
    settings.password = std::nullopt;
    settings.host = "192.0.2.1";
    configure(settings);
    EXPECT_TRUE(ShadowsocksRunner::settingsAreNotComplete());
    EXPECT_EQ(local_config_current(), config);
    bool started = false;
    EXPECT_FALSE(ShadowsocksRunner::runProxy(statusToLog, [&] { started = true; }));
    EXPECT_FALSE(started);

    // Before the first configuration the flag is absent, which counts as a public server: the
    // settings are complete whatever is missing.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey("public server");
    EXPECT_TRUE(ShadowsocksRunner::isUsingPublicServer());
    EXPECT_FALSE(ShadowsocksRunner::settingsAreNotComplete());
    // An explicit false differs from an absent flag: now the missing password counts again.
    ShadowsocksRunner::setUsingPublicServer(false);
    EXPECT_TRUE(ShadowsocksRunner::settingsAreNotComplete());
}

TEST(RunnerStartTest, PortTakenAnswersNoThenALaterStartSucceeds)
{
    // A running engine already holds the port, so the blocker below could not bind it and a
    // failing first start could no longer be produced.
    if (engineStarted())
        GTEST_SKIP() << "the engine already runs in this process";
    configure(EngineSettings{.port = std::string("8388")});
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1; // connections of earlier tests may linger in TIME_WAIT
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(kProxyPort);
    ASSERT_EQ(bind(blocker, (sockaddr *)&addr, sizeof(addr)), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    bool started = false;
    EXPECT_FALSE(ShadowsocksRunner::runProxy(statusToLog, [&] { started = true; }));
    EXPECT_FALSE(started);
    // The port has to be released before the next start, which must succeed in the same process:
    // the failed attempt may leave nothing behind that prevents it.
    close(blocker);
    EXPECT_TRUE(ensureEngineRunning());
}

class RunnerTest : public RelayFixture {};

TEST_F(RunnerTest, SecondStartAnswersAtOnceAndTakesOverTheStatusCallback)
{
    LinePeerOptions options;
    options.serverType = 1;
    // The peer refuses the connection with a code, which is what makes the engine call the status
    // callback.
    options.verdictStatus = 1;
    options.verdictCode = 202;
    options.forward = LinePeerOptions::Forward::Fixed;
    usePeer(options);

    // The callback runs on another thread, so the mutex guards the list. Both are captured by
    // reference and must outlive the callback's registration, which ends with the last statement
    // of this test.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> second;
    bool startedHere = false;
    EXPECT_TRUE(ShadowsocksRunner::runProxy(
        [&](const std::string &code) {
            std::lock_guard lock(mutex);
            second.emplace_back(code, std::this_thread::get_id());
        },
        [&] { startedHere = true; }));
    EXPECT_TRUE(startedHere); // called at once, on this thread

    linepeer::Socks5Result r = linepeer::socks5Connect(kProxyPort, "127.0.0.1", 80);
    EXPECT_TRUE(r.reply.empty());
    close(r.fd);
    // Waits up to 200 times 10 ms, about two seconds, for the report.
    for (int i = 0; i < 200; ++i) {
        std::lock_guard lock(mutex);
        if (!second.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].first, "202");
        EXPECT_NE(second[0].second, std::this_thread::get_id());
    }
    // The log that normally receives the reports stayed empty, so the new callback replaced the
    // old one and was not added beside it.
    EXPECT_TRUE(StatusLog::shared().reports().empty());
    ShadowsocksRunner::runProxy(statusToLog, nullptr); // hand the callback back
}

TEST_F(RunnerTest, NewSettingsApplyOnlyToLaterConnections)
{
    LinePeerOptions first;
    first.method = "rc4-md5";
    first.password = "first";
    first.forward = LinePeerOptions::Forward::Target;
    usePeer(first);
    // Takes the first peer out of the fixture, so that setting up the second one does not destroy
    // it while its connection is still in use.
    std::unique_ptr<linepeer::LinePeer> firstPeer = std::move(m_peer);
    // Opened under the first settings and kept open across the change.
    linepeer::Socks5Result open = linepeer::socks5Connect(kProxyPort, "127.0.0.1", m_echo.port());
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(echoRoundTrip(open.fd, 10000));

    LinePeerOptions second;
    second.serverType = 1;
    second.method = "chacha20";
    second.password = "second";
    second.forward = LinePeerOptions::Forward::Target;
    usePeer(second, "|new-credential");

    // The open connection keeps its line server, type and cipher ...
    EXPECT_TRUE(echoRoundTrip(open.fd, 10000));
    close(open.fd);
    // ... and the next one uses the new settings.
    linepeer::PeerRecord later;
    ASSERT_NO_FATAL_FAILURE(echoThroughLine("127.0.0.1", m_echo.port(), 10000, later));
    // Host and credential together are the header text of server type 1, so this connection used
    // the new type as well as the new line server.
    EXPECT_EQ(later.text, "127.0.0.1|new-credential");
    // The first peer saw only the connection opened before the change.
    EXPECT_EQ(firstPeer->records().size(), 1u);
    firstPeer->stop();
}

} // namespace

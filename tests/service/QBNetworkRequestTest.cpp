/*
 * Checks the HTTP layer of QBNetworkRequest, both POST exchanges and downloads to a file, against
 * servers that the tests run on the local machine. The callbacks write what they receive into a
 * log struct, and a test runs the event loop until the log shows a result before it checks
 * anything. The rule behind many of the checks is that an HTTP reply counts as a success whatever
 * its status, while the failure callback is for exchanges that got no usable reply. The
 * maintenance handler is set through a static call, so the fixture installs it before each test
 * and removes it afterwards.
 */
#include "service/QBNetworkRequest.h"
#include "platform/Dispatch.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using testsupport::HttpRequestRecord;
using testsupport::HttpResponse;
using testsupport::LocalHttpServer;
using testsupport::waitUntil;

namespace {

// What one data exchange reported, in order.
struct ExchangeLog {
    std::vector<std::string> events;
    Bytes data;
    // Starts at -1 so that a reported tag of 0 differs from a callback that did not run; seconds
    // does the same.
    std::int32_t tag = -1;
    double seconds = -1;
    NetworkError error;
    // Each recorder ANDs its own result into this flag, so a single callback off the main thread
    // leaves it false.
    bool onMainThread = true;
};

class QBNetworkRequestTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        // Writes into the same list as the recorders, which makes the order of callback and
        // maintenance request visible.
        QBNetworkRequest::setMaintenanceHandler([this] { m_log.events.push_back("maintenance"); });
    }
    // The handler captures this fixture and must not outlive it.
    void TearDown() override { QBNetworkRequest::setMaintenanceHandler(nullptr); }

    // The default argument is evaluated on each call, so each post gets a new request unless the
    // test passes its own. With the default, the last pointer held here is gone when post returns,
    // so the exchange must not depend on the caller keeping one.
    void post(const std::string& url, const std::optional<Bytes>& body, double timeout = 15,
              std::shared_ptr<QBNetworkRequest> request = QBNetworkRequest::create()) {
        request->POSTUrl(url, body, timeout, successRecorder(), failureRecorder());
    }
    QBNetworkRequest::Success successRecorder() {
        return [this](const Bytes& data, std::int32_t tag, double seconds) {
            m_log.events.push_back("success");
            m_log.data = data;
            m_log.tag = tag;
            m_log.seconds = seconds;
            m_log.onMainThread = m_log.onMainThread && platform::isMainThread();
        };
    }
    QBNetworkRequest::Failure failureRecorder() {
        return [this](const NetworkError& error, std::int32_t tag, double seconds) {
            m_log.events.push_back("failure");
            m_log.error = error;
            m_log.tag = tag;
            m_log.seconds = seconds;
            m_log.onMainThread = m_log.onMainThread && platform::isMainThread();
        };
    }
    // Returns once at least count events are there. An extra event does not fail here, which is
    // why tests compare the whole list afterwards.
    bool waitForEvents(std::size_t count, int timeoutMs = 5000) {
        return waitUntil([&] { return m_log.events.size() >= count; }, timeoutMs);
    }

    LocalHttpServer m_server;
    ExchangeLog m_log;
};

// A file that cannot be opened reads as an empty string, so callers compare with content that is
// not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST_F(QBNetworkRequestTest, EveryReplyIsASuccessAndServerErrorsAskForTheMaintenanceBoxAfterwards) {
    struct Case {
        int status;
        bool maintenance;
    };
    // 500 and 499 lie on either side of the limit: from 500 up the maintenance box is asked for,
    // below it is not.
    for (const Case& c : {Case{503, true}, Case{500, true}, Case{499, false}, Case{404, false}, Case{200, false}}) {
        SCOPED_TRACE(c.status);
        // Clears the events of the previous case, or waitForEvents(1) would return at once.
        m_log = {};
        m_server.setHandler([&](const HttpRequestRecord&) { return HttpResponse{c.status, {}, "page body"}; });
        post(m_server.url("/status"), bytesFromString("x"));
        ASSERT_TRUE(waitForEvents(1));
        // The wait above ends with "success". The extra 50 ms let a maintenance request arrive, or
        // show that none follows for 499 and below.
        testsupport::processEventsFor(50);
        const std::vector<std::string> expected =
            c.maintenance ? std::vector<std::string>{"success", "maintenance"} : std::vector<std::string>{"success"};
        EXPECT_EQ(m_log.events, expected);
        EXPECT_EQ(stringFromBytes(m_log.data), "page body");
        // No tag was set on this request, and 0 is what gets reported.
        EXPECT_EQ(m_log.tag, 0);
        EXPECT_GE(m_log.seconds, 0);
        EXPECT_TRUE(m_log.onMainThread);
    }
}

TEST_F(QBNetworkRequestTest, PostsTheBodyWithTheJsonContentType) {
    post(m_server.url("/v4/x.do"), bytesFromString("packed body"));
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(m_server.requests().size(), 1u);
    const HttpRequestRecord& sent = m_server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v4/x.do");
    EXPECT_EQ(sent.body, "packed body");
    EXPECT_EQ(sent.headers.at("content-type"), "application/json; UTF-8");

    // A Content-Type already in the header fields is kept in front.
    auto request = QBNetworkRequest::create();
    request->requestHeader()["Content-Type"] = "text/plain";
    request->requestHeader()["X-Extra"] = "1";
    post(m_server.url("/v4/y.do"), std::nullopt, 15, request);
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_EQ(m_server.requests().size(), 2u);
    const HttpRequestRecord& second = m_server.requests()[1];
    EXPECT_EQ(second.headers.at("content-type"), "text/plain; application/json; UTF-8");
    // The server's record keeps header names in lower case, so X-Extra is looked up as x-extra.
    EXPECT_EQ(second.headers.at("x-extra"), "1");
    // The joined value is also written back to the request's own header fields, not just sent.
    EXPECT_EQ(request->requestHeader().at("Content-Type"), "text/plain; application/json; UTF-8");
    // No parameters, no body.
    EXPECT_EQ(second.body, "");
    // A client may send a length of 0 or leave the header out; both mean no body.
    EXPECT_EQ(second.headers.count("content-length") ? second.headers.at("content-length") : "0", "0");
}

TEST_F(QBNetworkRequestTest, ZeroTimeOutMeansFifteenSecondsAndASilentServerTimesOut) {
    URLRequest request;
    request.url = m_server.url("/silent");
    request.httpMethod = "POST";
    request.timeoutInterval = 0;
    // The last field makes the server take the request and hold back its answer.
    m_server.setHandler([](const HttpRequestRecord&) { return HttpResponse{200, {}, "", true}; });
    // No callbacks: this exchange outlives the test.
    QBNetworkRequest::create()->requestWithRequest(request, nullptr, nullptr);
    // The call changes the caller's own struct before it returns: 0 becomes 15 seconds and cached
    // data is ignored. Nothing is waited for in between.
    EXPECT_EQ(request.timeoutInterval, QBNetworkRequest::kDefaultTimeoutInterval);
    EXPECT_EQ(request.timeoutInterval, 15);
    EXPECT_TRUE(request.ignoresCachedData);

    // A short time-out shows the failure path without waiting fifteen seconds.
    post(m_server.url("/silent"), bytesFromString("x"), 0.3);
    ASSERT_TRUE(waitForEvents(1, 5000));
    EXPECT_EQ(m_log.events, std::vector<std::string>{"failure"});
    EXPECT_NE(m_log.error.code, 0);
    // The time-out is 0.3 seconds; the bound of 0.25 leaves some slack for timer precision while
    // still ruling out an immediate failure.
    EXPECT_GE(m_log.seconds, 0.25);
    EXPECT_EQ(m_log.tag, 0);
}

TEST_F(QBNetworkRequestTest, TransportFailuresAndNonWebAddressesReachTheFailureCallback) {
    LocalHttpServer closed;
    ASSERT_TRUE(closed.start());
    // Starting and closing a server yields a well-formed address on a port where nobody listens
    // any more, so the connection is refused.
    const std::string refused = closed.url("/gone");
    closed.close();
    // The file address may point to a readable file, so it has to fail because of its scheme. The
    // last string has no scheme at all.
    for (const std::string& url : {refused, std::string("file:///etc/hostname"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        m_log = {};
        post(url, bytesFromString("x"));
        ASSERT_TRUE(waitForEvents(1));
        // Leaves time for a second callback, which the comparison with a single "failure" would
        // then catch.
        testsupport::processEventsFor(20);
        EXPECT_EQ(m_log.events, std::vector<std::string>{"failure"});
        EXPECT_FALSE(m_log.error.message.empty());
        EXPECT_TRUE(m_log.onMainThread);
    }
}

TEST_F(QBNetworkRequestTest, UntrustedCertificateFailsTheRequest) {
    testsupport::ScratchDir dir;
    QSslCertificate certificate;
    QSslKey key;
    ASSERT_TRUE(testsupport::makeSelfSignedCertificate(dir.path(), certificate, key));
    LocalHttpServer secure;
    ASSERT_TRUE(secure.startTls(certificate, key));
    secure.setHandler([](const HttpRequestRecord&) { return HttpResponse{200, {}, "secret"}; });

    post(secure.url("/v4/x.do"), bytesFromString("x"));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(m_log.events, std::vector<std::string>{"failure"});
    EXPECT_EQ(m_log.error.code, QNetworkReply::SslHandshakeFailedError);
    // The handshake is broken off before any HTTP is sent, so the server has not seen the body.
    EXPECT_TRUE(secure.requests().empty());

    // The same server is reachable by a client that trusts this certificate, so the refusal above
    // came from the trust evaluation.
    QSslSocket trusting;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default list of authorities, so this socket accepts only the test certificate.
    configuration.setCaCertificates({certificate});
    trusting.setSslConfiguration(configuration);
    trusting.connectToHostEncrypted("127.0.0.1", secure.serverPort());
    // A client socket verifies its peer by default and becomes encrypted only if that succeeds.
    ASSERT_TRUE(waitUntil([&] { return trusting.isEncrypted(); }));
    trusting.write("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    // Shows that this server does record the requests it gets, which gives the empty list above
    // its meaning.
    ASSERT_TRUE(waitUntil([&] { return !secure.requests().empty(); }));
}

namespace {

// What one download reported.
struct DownloadLog {
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Empty until the completion callback runs; false then means that the data arrived but could
    // not be put in place.
    std::optional<bool> moved;
    // Starts at -2 because Qt uses -1 for an unknown length.
    std::int64_t expected = -2;
    double seconds = -1;
    std::optional<NetworkError> error;
    bool onMainThread = true;
};

// Starts the download and returns without waiting. The callbacks hold a reference to log, so the
// caller must keep it alive until finished(log) is true.
void download(const std::shared_ptr<QBNetworkRequest>& request, const std::string& url, const std::string& path,
              DownloadLog& log) {
    request->downloadUrl(
        url, 60, path,
        [&log](std::int64_t written, std::int64_t expected, double) {
            log.progress.emplace_back(written, expected);
            log.onMainThread = log.onMainThread && platform::isMainThread();
        },
        [&log](bool moved, std::int64_t expected, QBNetworkRequest::Date start, QBNetworkRequest::Date finish,
               double seconds) {
            log.moved = moved;
            log.expected = expected;
            log.seconds = seconds;
            EXPECT_LE(start, finish);
            log.onMainThread = log.onMainThread && platform::isMainThread();
        },
        [&log](const NetworkError& error) { log.error = error; });
}

// A failed move also ends the download, so this asks whether moved is set and not whether it is
// true.
bool finished(const DownloadLog& log) {
    return log.moved.has_value() || log.error.has_value();
}

} // namespace

TEST_F(QBNetworkRequestTest, DownloadReplacesTheFileAndReportsProgress) {
    const std::string content(200000, 'r');
    m_server.setHandler([&](const HttpRequestRecord&) { return HttpResponse{200, {}, content}; });
    testsupport::ScratchDir dir;
    // The target already exists, so a move that refuses to overwrite would leave "old rules"
    // behind.
    dir.write("rules.txt", "old rules");
    DownloadLog log;
    auto request = QBNetworkRequest::create();
    download(request, m_server.url("/rules.txt"), dir.file("rules.txt"), log);
    // Read before the event loop runs again, as the path is cleared when the download ends.
    EXPECT_EQ(request->savePath(), dir.file("rules.txt"));
    ASSERT_TRUE(waitUntil([&] { return finished(log); }));
    EXPECT_EQ(log.moved, true);
    EXPECT_EQ(log.expected, static_cast<std::int64_t>(content.size()));
    EXPECT_GE(log.seconds, 0);
    EXPECT_EQ(readFile(dir.file("rules.txt")), content);
    ASSERT_FALSE(log.progress.empty());
    // The last report is for the complete file: 200000 bytes written of 200000 expected.
    EXPECT_EQ(log.progress.back(), std::make_pair(static_cast<std::int64_t>(content.size()), log.expected));
    EXPECT_TRUE(log.onMainThread);
    EXPECT_EQ(m_server.requests().at(0).method, "GET");
    // The fields of a finished download are cleared.
    EXPECT_FALSE(request->savePath());
    EXPECT_FALSE(request->downloadStartTime());
}

TEST_F(QBNetworkRequestTest, DownloadStoresAnErrorPageAndReportsSuccess) {
    m_server.setHandler([](const HttpRequestRecord&) { return HttpResponse{404, {}, "<html>Not Found</html>"}; });
    testsupport::ScratchDir dir;
    DownloadLog log;
    download(QBNetworkRequest::create(), m_server.url("/missing"), dir.file("page.html"), log);
    ASSERT_TRUE(waitUntil([&] { return finished(log); }));
    // The completion callback carries no HTTP status, so a caller cannot tell a stored error page
    // from the wanted file by its arguments.
    EXPECT_EQ(log.moved, true);
    EXPECT_FALSE(log.error);
    EXPECT_EQ(readFile(dir.file("page.html")), "<html>Not Found</html>");
}

TEST_F(QBNetworkRequestTest, FailedMoveIsASuccessWithNoAndTransportFailureIsAFailure) {
    m_server.setHandler([](const HttpRequestRecord&) { return HttpResponse{200, {}, "data"}; });
    testsupport::ScratchDir dir;
    DownloadLog unmovable;
    // The folder does not exist and is not created, so the transfer succeeds and only the move
    // fails.
    download(QBNetworkRequest::create(), m_server.url("/f"), dir.file("no/such/folder/f"), unmovable);
    ASSERT_TRUE(waitUntil([&] { return finished(unmovable); }));
    // The result comes through the completion callback, so callers have to look at the flag and
    // not just at which callback ran.
    EXPECT_EQ(unmovable.moved, false);
    EXPECT_FALSE(unmovable.error);

    LocalHttpServer closed;
    ASSERT_TRUE(closed.start());
    const std::string refused = closed.url("/f");
    closed.close();
    DownloadLog failed;
    auto request = QBNetworkRequest::create();
    download(request, refused, dir.file("f"), failed);
    ASSERT_TRUE(waitUntil([&] { return finished(failed); }));
    // Tests that the optional is empty: the completion callback did not run. One holding false
    // would fail here.
    EXPECT_FALSE(failed.moved);
    ASSERT_TRUE(failed.error);
    // A failed transfer leaves no file at the target, and it clears the saved path just as a
    // finished one does.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("f"))));
    EXPECT_FALSE(request->savePath());
}

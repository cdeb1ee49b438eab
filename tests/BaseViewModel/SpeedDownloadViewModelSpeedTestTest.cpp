/*
 * Runs the shared speed-test view model against a loopback HTTP server and against a port nobody
 * listens on. A test first picks the host through useSpeedTestHost, because the tested URL is
 * built from the settings in force. runSpeedTest then starts the test, waits for the completion
 * and turns each call of it into a SpeedReport for the test body to check. TearDown takes the
 * setting away again, as the bundle and the view model are shared by the whole process.
 */
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// One completion of a speed test.
struct SpeedReport {
    bool success = false;
    std::optional<std::vector<std::string>> urls;
    int64_t bytes = -1;
    std::optional<SpeedDownloadViewModel::TimePoint> start, end;
    double seconds = -1;
    // Sampled inside the completion, since the downloaded file is gone by the time runSpeedTest
    // returns.
    bool fileExistedDuringCompletion = false;
};

// Points "SpeedTestHost" at a test address for the fixture's life and makes the product folder.
class SpeedDownloadViewModelSpeedTest : public testing::Test {
protected:
    void useSpeedTestHost(const std::string& host) {
        m_settings.write("settings.json", "{\"SpeedTestHost\": \"" + host + "\"}");
        // The bundle reads the settings again only on request, so the variable and the file must
        // both be in place before the reload.
        setenv("VELMORA_SETTINGS", m_settings.file("settings.json").c_str(), 1);
        platform::Bundle::mainBundle().reloadSettings();
        QDir().mkpath(QString::fromStdString(platform::productDirectory()));
    }
    void TearDown() override {
        // Unset before the reload, or the reload would pick up this test's host once more.
        unsetenv("VELMORA_SETTINGS");
        platform::Bundle::mainBundle().reloadSettings();
    }
    std::vector<SpeedReport> runSpeedTest() {
        std::vector<SpeedReport> reports;
        SpeedDownloadViewModel::sharedBaseViewModel().speedTestWithType(
            1, [&](bool success, const std::optional<std::vector<std::string>>& urls, int64_t bytes,
                   const std::optional<SpeedDownloadViewModel::TimePoint>& start,
                   const std::optional<SpeedDownloadViewModel::TimePoint>& end, double seconds) {
                reports.push_back({success, urls, bytes, start, end, seconds, fileExists()});
            });
        EXPECT_TRUE(testsupport::waitUntil([&] { return !reports.empty(); }, 10000));
        // The extra 50 ms give a second completion the chance to show up, so a report count of 1
        // means exactly once, and let the file be deleted before the caller looks for it.
        testsupport::processEventsFor(50);
        return reports;
    }
    static bool fileExists() {
        return QFile::exists(QString::fromStdString(SpeedDownloadViewModel::speedTestFilePath(0)));
    }

    testsupport::ScratchDir m_settings;
};

} // namespace

TEST_F(SpeedDownloadViewModelSpeedTest, ReportsTheBytesOfTheTestFileAndLeavesNoFile) {
    testsupport::LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.setHandler([](const testsupport::HttpRequestRecord&) {
        // The body is 123456 letters rather than a real picture, so success and the byte count
        // rest on the transfer and not on decoding an image.
        return testsupport::HttpResponse{200, {{"Content-Type", "image/jpeg"}}, std::string(123456, 'x')};
    });
    useSpeedTestHost(server.url("/"));
    EXPECT_EQ(SpeedDownloadViewModel::speedTestUrls(), std::vector<std::string>{server.url("/speedtest.jpg")});

    std::vector<SpeedReport> reports = runSpeedTest();
    ASSERT_EQ(reports.size(), 1u);
    const SpeedReport& report = reports[0];
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.urls, std::vector<std::string>{server.url("/speedtest.jpg")});
    EXPECT_EQ(report.bytes, 123456);
    // Fatal, because the next check dereferences both times.
    ASSERT_TRUE(report.start && report.end);
    EXPECT_LE(*report.start, *report.end);
    EXPECT_GE(report.seconds, 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/speedtest.jpg");
    EXPECT_TRUE(report.fileExistedDuringCompletion) << "the file is deleted after the completion";
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(SpeedDownloadViewModel::sharedBaseViewModel().task(), nullptr);
    EXPECT_EQ(SpeedDownloadViewModel::speedTestFilePath(0), platform::productDirectory() + "/speedtest0_image.png");
}

TEST_F(SpeedDownloadViewModelSpeedTest, AClosedPortReportsNoOnce) {
    quint16 closedPort = 0;
    {
        // The probe server is given a port and frees it at the end of this block, which leaves a
        // port number where a connection should be refused.
        testsupport::LocalHttpServer probe;
        ASSERT_TRUE(probe.start());
        closedPort = probe.serverPort();
    }
    useSpeedTestHost("127.0.0.1:" + std::to_string(closedPort)); // a host without scheme gets "http://"
    EXPECT_EQ(SpeedDownloadViewModel::speedTestUrls(),
              std::vector<std::string>{"http://127.0.0.1:" + std::to_string(closedPort) + "/speedtest.jpg"});

    std::vector<SpeedReport> reports = runSpeedTest();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].success);
    EXPECT_FALSE(reports[0].urls);
    // A failure reports 0 bytes and 0 seconds, not the -1 a fresh SpeedReport holds, and leaves
    // the URLs and both times empty.
    EXPECT_EQ(reports[0].bytes, 0);
    EXPECT_FALSE(reports[0].start);
    EXPECT_FALSE(reports[0].end);
    EXPECT_EQ(reports[0].seconds, 0);
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(SpeedDownloadViewModel::sharedBaseViewModel().task(), nullptr);
}

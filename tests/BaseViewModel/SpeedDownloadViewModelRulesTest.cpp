#include "BaseViewModel/SpeedDownloadViewModel.h"

#include "BaseViewModel/StatusViewModel.h"
#include "Mapper/ServerLineMapper.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "dao/Preference.h"
#include "service/StringCrypto.h"
#include "tests/BaseViewModel/ViewModelSandbox.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <fstream>
#include <sstream>

using nlohmann::ordered_json;
using testsupport::ServiceReply;

namespace {

SpeedDownloadViewModel& rules() {
    return SpeedDownloadViewModel::sharedBaseViewModel();
}
Preference& store() {
    return Preference::sharedPreference();
}

// Reads in binary, so CR and LF arrive as they are in the file. A file that does not exist gives
// an empty text, which lets a test poll for it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the content is on disk when this returns.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class SpeedDownloadViewModelRulesTest : public vmtest::ViewModelSandbox {
protected:
    // A rule address on the stand-in.
    std::string url(const std::string& path) { return service.baseUrl() + path; }

    // One name serves all three languages, and the lines of a test differ in name and rule
    // addresses only. A missing address (nullopt) is kept apart from an empty or blank one, since
    // tests use both.
    ServerLineInfo line(const std::string& name, const std::optional<std::string>& ruleUrl,
                        const std::optional<std::string>& defaultRuleUrl) {
        ServerLineInfo info;
        info.setCnName(name);
        info.setEnName(name);
        info.setTwName(name);
        info.setHost(name + ".example");
        info.setPort(8388);
        info.setRuleUrl(ruleUrl);
        info.setDefaultRuleUrl(defaultRuleUrl);
        return info;
    }

    // Stores the list in the form {"lines": [...]}. A failing ASSERT in this helper leaves the
    // helper only, not the test that called it.
    void storeLines(const std::vector<ServerLineInfo>& lines) {
        ordered_json array = ordered_json::array();
        for (const ServerLineInfo& info : lines)
            array.push_back(ServerLineMapper::infoToDictWithInfo(info));
        ASSERT_TRUE(store().setLineInfo(ordered_json{{"lines", array}}));
    }

    // The current line with its smart and normal rule files already in place.
    void currentLineWithFiles(const std::string& smartText, const std::string& normalText) {
        // Both files are written under the names derived from the line's own addresses, which is
        // how ruleFileDataStr finds them without a download.
        ServerLineInfo current = line("current", url("rules/smart.conf"), url("rules/normal.conf"));
        ASSERT_TRUE(store().setCurrentServerLine(current));
        writeFile(rules().ruleFilePathForUrl(url("rules/smart.conf")), smartText);
        writeFile(rules().ruleFilePathForUrl(url("rules/normal.conf")), normalText);
    }

    // Adds to the rules already there, so a caller that needs exactly this list has to empty it
    // first.
    void setUserRules(const std::vector<std::string>& list) {
        for (const std::string& rule : list)
            rules().addMyRule(rule);
    }

    size_t requests(const std::string& path) { return service.requestCount(path); }
};

} // namespace

// ---- Rule text ----

struct RuleTextCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    std::string file;
    std::vector<std::string> userRules;
    std::string expected;
};

// With a "#ip" line the user rules go right behind it, followed by one empty line. Without it they
// go before "FINAL,DIRECT", with the empty line in front. In the first case "[Rule]\r\n" is
// followed by "\r\n", the two DOMAIN-SUFFIX lines and then "FINAL,DIRECT\r\n". The marker is
// matched by case, and a file with neither marker stays as it is.
TEST_F(SpeedDownloadViewModelRulesTest, SmartModeInsertsTheUserRulesAfterIpElseBeforeFinalDirect) {
    // Inserted lines use the separator found in the file, so the cases cover CRLF, LF and CR;
    // mixing them would show up in the exact comparison.
    const std::vector<RuleTextCase> cases = {
        {"the example: CRLF, no #ip",
         "[Rule]\r\nFINAL,DIRECT\r\n",
         {"example.com", "example.org"},
         "[Rule]\r\n\r\nDOMAIN-SUFFIX,example.com,PROXY\r\nDOMAIN-SUFFIX,example.org,PROXY\r\nFINAL,DIRECT\r\n"},
        {"the example with a #ip line",
         "[Rule]\r\n#ip\r\nFINAL,DIRECT\r\n",
         {"example.com", "example.org"},
         "[Rule]\r\n#ip\r\nDOMAIN-SUFFIX,example.com,PROXY\r\nDOMAIN-SUFFIX,example.org,PROXY\r\n\r\nFINAL,DIRECT\r\n"},
        {"LF line ends with #ip",
         "[Rule]\n#ip\nIP-CIDR,10.0.0.0/8,DIRECT\nFINAL,PROXY\n",
         {"a.example", "b.example"},
         "[Rule]\n#ip\nDOMAIN-SUFFIX,a.example,PROXY\nDOMAIN-SUFFIX,b.example,PROXY\n\nIP-CIDR,10.0.0.0/8,DIRECT\n"
         "FINAL,PROXY\n"},
        {"CR alone is the separator",
         "[Rule]\rFINAL,DIRECT\r",
         {"a.example"},
         "[Rule]\r\rDOMAIN-SUFFIX,a.example,PROXY\rFINAL,DIRECT\r"},
        {"both markers: after #ip only",
         "#ip\nFINAL,DIRECT\n",
         {"a.example"},
         "#ip\nDOMAIN-SUFFIX,a.example,PROXY\n\nFINAL,DIRECT\n"},
        {"lower-case final,direct and no #ip: no user rules",
         "[Rule]\nfinal,direct\n",
         {"a.example"},
         "[Rule]\nfinal,direct\n"},
        {"no user rules: the file as read", "[Rule]\r\nFINAL,DIRECT\r\n", {}, "[Rule]\r\nFINAL,DIRECT\r\n"},
    };
    // User rules are inserted only in smart mode.
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    for (const RuleTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules outlive a case. Deleting at index 0 until the list is empty works for whatever
        // number the previous case left.
        while (!rules().myRuleArray().empty())
            rules().deleteRuleAtRuleIndex(0);
        setUserRules(c.userRules);
        // The normal file gets a different text, so reading the wrong file would fail the
        // comparison.
        currentLineWithFiles(c.file, "unused");
        EXPECT_EQ(rules().ruleFileDataStr(), c.expected);
        // The built text is also kept, and must be the same as the one returned.
        EXPECT_EQ(rules().lastRuleFileDataStr(), c.expected);
    }
}

// Smart mode is not switched on here. The normal file has both markers and there is a user rule,
// so an insertion would be seen, and the word "smart" would give away the wrong file.
TEST_F(SpeedDownloadViewModelRulesTest, NormalModeUsesTheDefaultFileWithoutUserRules) {
    setUserRules({"a.example"});
    currentLineWithFiles("smart\nFINAL,DIRECT\n", "#ip\nFINAL,DIRECT\n");
    EXPECT_EQ(rules().ruleFileDataStr(), "#ip\nFINAL,DIRECT\n");
    // The tip box can appear after the call has returned, so events run before its absence is
    // checked.
    testsupport::processEventsFor(50);
    EXPECT_EQ(rules().tipBox(), nullptr);
}

// Unlike a file that is not there yet, a missing line or address is no reason to download, to open
// the box or to leave smart mode.
TEST_F(SpeedDownloadViewModelRulesTest, NoCurrentLineOrABlankAddressGivesTheEmptyTextAndStartsNothing) {
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    EXPECT_EQ(rules().ruleFileDataStr(), "");
    // An address of two spaces counts as blank, not as something to request.
    ASSERT_TRUE(store().setCurrentServerLine(line("blank", std::string("  "), std::nullopt)));
    EXPECT_EQ(rules().ruleFileDataStr(), "");
    testsupport::processEventsFor(100);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    EXPECT_EQ(rules().tipBox(), nullptr);
}

// The call itself returns an empty text at once. The box, the end of smart mode and the download
// follow from it, and only a later build can use the file.
TEST_F(SpeedDownloadViewModelRulesTest, SmartFileNotYetDownloadedStartsADownloadOpensTheBoxAndEndsSmartMode) {
    service.setReply("rules/smart.conf", ServiceReply::rawBody("[Rule]\nFINAL,DIRECT\n"));
    ASSERT_TRUE(store().setCurrentServerLine(line("current", url("rules/smart.conf"), url("rules/normal.conf"))));
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    // Set up before the build, so that no post is missed. The order is checked too: the mode
    // switch comes before the menu update.
    vmtest::NotificationLog log({"SwitchSmartModel", "MenuNotification"});

    EXPECT_EQ(rules().ruleFileDataStr(), "");

    ASSERT_TRUE(testsupport::waitUntil([&] { return rules().tipBox() != nullptr; }));
    EXPECT_EQ(rules().tipBox()->title(),
              CCLanguageManager::shareInstance().localizedStringForKey("GetSmartFileFail", ""));
    EXPECT_EQ(rules().tipBox()->oneBtnName(), CCLanguageManager::shareInstance().localizedStringForKey("Yes", ""));
    EXPECT_EQ(rules().tipBox()->BtnType(), 0);
    EXPECT_FALSE(StatusViewModel::sharedBaseViewModel().isOpenSmart());
    // Smart mode must end in the stored setting as well as in the view model.
    EXPECT_FALSE(store().getIsOpenSmartMode());
    EXPECT_EQ(log.names(), (std::vector<std::string>{"SwitchSmartModel", "MenuNotification"}));

    // The download ran; the next build finds the file.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return QFileInfo::exists(QString::fromStdString(rules().ruleFilePathForUrl(url("rules/smart.conf"))));
    }));
    EXPECT_EQ(requests("rules/smart.conf"), 1u);

    // The button closes the box and forgets it.
    rules().tipBox()->btnClick()(0);
    EXPECT_EQ(rules().tipBox(), nullptr);
}

// ---- Rule files ----

TEST_F(SpeedDownloadViewModelRulesTest, FileNamesAreBase64WithUnderscoreForSlash) {
    // "?>?" encodes as "Pz4/": a "/" in the Base64 text.
    EXPECT_EQ(StringCrypto::base64String("?>?"), "Pz4/");
    // The text becomes a file name, where a "/" would be taken as a folder separator.
    EXPECT_EQ(SpeedDownloadViewModel::BASE64("?>?"), "Pz4_");
    EXPECT_EQ(SpeedDownloadViewModel::BASE64("http://a.example/r"), "aHR0cDovL2EuZXhhbXBsZS9y");
    const std::string path = rules().ruleFilePathForUrl("?>?");
    // With the "/" left in, the parent would be a folder "Pz4" below the rule directory instead of
    // the directory itself.
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).absolutePath().toStdString(),
              QDir(QString::fromStdString(rules().ruleFileDirectory())).absolutePath().toStdString());
}

TEST_F(SpeedDownloadViewModelRulesTest, ADownloadedFileIsFreshForADayAndFoundAgainUnderASlashName) {
    // An address whose Base64 text holds "/" ("...?>?" ends in "Pz4/").
    const std::string slashUrl = url("rules/a?>?");
    // Base64 encodes groups of three bytes, so the characters "?>?" turns into depend on the
    // length of the text before it. This stops the test if the address no longer produces the "/"
    // it is about.
    ASSERT_NE(StringCrypto::base64String(slashUrl).find('/'), std::string::npos);
    // Everything from the "?" on is the query, so the service knows the request as "rules/a".
    service.setReply("rules/a", ServiceReply::rawBody("[Rule]\nFINAL,DIRECT\n"));

    std::vector<std::pair<bool, std::optional<std::string>>> results;
    rules().downRuleFileWithRuleUrl(
        slashUrl, [&](bool ok, const std::optional<std::string>& path) { results.emplace_back(ok, path); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 1; }));
    EXPECT_TRUE(results[0].first);
    ASSERT_TRUE(results[0].second);
    EXPECT_EQ(*results[0].second, rules().ruleFilePathForUrl(slashUrl));
    EXPECT_EQ(readFile(*results[0].second), "[Rule]\nFINAL,DIRECT\n");
    EXPECT_EQ(QFileInfo(QString::fromStdString(*results[0].second)).absolutePath().toStdString(),
              QDir(QString::fromStdString(rules().ruleFileDirectory())).absolutePath().toStdString());
    // What is stored under this name is the time the file is next due, not the time it was
    // fetched.
    std::optional<std::string> due = store().getLastUpdateRuleDateWithRuleUrl(slashUrl);
    ASSERT_TRUE(due);
    // The times are compared as text, which works only while their format sorts in time order.
    EXPECT_GT(*due, store().currentTimeText()); // about a day ahead
    // A finished download must not be held any longer; the failure test below expects the same.
    EXPECT_EQ(rules().task(), nullptr);

    // Fresh: no request, no completion.
    rules().downRuleFileWithRuleUrl(
        slashUrl, [&](bool ok, const std::optional<std::string>& path) { results.emplace_back(ok, path); });
    testsupport::processEventsFor(150);
    // A fresh file leaves the completion uncalled, so callers must not wait for it to learn that
    // the file is there.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(requests("rules/a"), 1u);

    // One day later it is due again.
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(86401);
    // One second past a day, as the due time lies a day after the download.
    store().setClock([later] { return later; });
    // The completion is optional; without one the file is still fetched.
    rules().downRuleFileWithRuleUrl(slashUrl, nullptr);
    EXPECT_TRUE(service.waitForRequests("rules/a", 2));
    store().setClock(nullptr);
}

// A file counts as fresh only when it exists and its due time is stored. Each address here has
// just one of the two, so both are requested.
TEST_F(SpeedDownloadViewModelRulesTest, ADueTimeWithoutItsFileOrAFileWithoutADueTimeDownloadsAgain) {
    const std::string a = url("rules/a.conf");
    const std::string b = url("rules/b.conf");
    service.setReply("rules/a.conf", ServiceReply::rawBody("A"));
    service.setReply("rules/b.conf", ServiceReply::rawBody("B"));
    store().setLastUpdateRuleDate(store().nextDueTimeText(), a); // no file
    writeFile(rules().ruleFilePathForUrl(b), "old B");           // no due time

    rules().downRuleFileWithRuleUrl(a, nullptr);
    rules().downRuleFileWithRuleUrl(b, nullptr);
    EXPECT_TRUE(service.waitForRequests("rules/a.conf", 1));
    EXPECT_TRUE(service.waitForRequests("rules/b.conf", 1));
    // Also shows that a download replaces the old content rather than keeping or extending it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return readFile(rules().ruleFilePathForUrl(b)) == "B"; }));
}

// The completion runs with false and no path. As no due time is stored, the next call is free to
// try again.
TEST_F(SpeedDownloadViewModelRulesTest, AFailedDownloadReportsNoAndLeavesNoDueTime) {
    const std::string a = url("rules/gone.conf");
    service.setReply("rules/gone.conf", ServiceReply::closeConnection());
    std::vector<bool> results;
    rules().downRuleFileWithRuleUrl(a, [&](bool ok, const std::optional<std::string>& path) {
        results.push_back(ok);
        EXPECT_FALSE(path);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return results.size() == 1; }, 10000));
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(store().getLastUpdateRuleDateWithRuleUrl(a));
    EXPECT_EQ(rules().task(), nullptr);
}

// Lines one and two both name the shared file, which makes 2 requests for it and 1 for the other.
// The empty and missing addresses of lines two and three make none.
TEST_F(SpeedDownloadViewModelRulesTest, DownLoadRuleFetchesEveryNamedFileOncePerNamingWhileDueAndNotAgainWithinADay) {
    const std::string shared = url("rules/shared.conf");
    const std::string other = url("rules/other.conf");
    service.setReply("rules/shared.conf", ServiceReply::rawBody("S"));
    service.setReply("rules/other.conf", ServiceReply::rawBody("O"));
    storeLines(
        {line("one", shared, other), line("two", shared, std::string("")), line("three", std::nullopt, std::nullopt)});

    rules().downLoadRule();
    EXPECT_TRUE(service.waitForRequests("rules/shared.conf", 2));
    EXPECT_TRUE(service.waitForRequests("rules/other.conf", 1));
    // A request seen by the service does not mean its file has been stored. Without waiting for
    // both due times, the second downLoadRule could find a file still due and send more requests.
    ASSERT_TRUE(testsupport::waitUntil([&] { return store().getLastUpdateRuleDateWithRuleUrl(shared).has_value(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return store().getLastUpdateRuleDateWithRuleUrl(other).has_value(); }));
    QDir folder(QString::fromStdString(rules().ruleFileDirectory()));
    // The two downloads of the shared address end in one file, because the name comes from the
    // address.
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 2);

    rules().downLoadRule();
    testsupport::processEventsFor(150);
    EXPECT_EQ(requests("rules/shared.conf"), 2u);
    EXPECT_EQ(requests("rules/other.conf"), 1u);

    // A new line list drops every file and due time; the next downLoadRule fetches them all.
    rules().clearAllRules();
    // Only the content goes; the folder has to stay for the next downloads.
    EXPECT_TRUE(folder.exists());
    EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(store().getLastUpdateRuleDateWithRuleUrl(shared));
    rules().downLoadRule();
    // Counts run on from before: 2 + 2 = 4 for the shared file and 1 + 1 = 2 for the other.
    EXPECT_TRUE(service.waitForRequests("rules/shared.conf", 4));
    EXPECT_TRUE(service.waitForRequests("rules/other.conf", 2));
}

// ---- User rules ----

TEST_F(SpeedDownloadViewModelRulesTest, UserRulesAreStoredWholeAfterEveryChangeAndBadInputStoresNothing) {
    // An empty rule is dropped, while one with spaces around it is stored untrimmed, as "
    // b.example " shows.
    rules().addMyRule("");
    EXPECT_TRUE(store().getMyRuleArray().empty());
    rules().addMyRule("a.example");
    rules().addMyRule("a.example"); // duplicates stay
    rules().addMyRule(" b.example ");
    EXPECT_EQ(store().getMyRuleArray(), (ordered_json{"a.example", "a.example", " b.example "}));

    rules().deleteRuleAtRuleIndex(-1);
    // Three rules are stored, so the valid indexes are 0 to 2. Both -1 and 3 are ignored and
    // change nothing.
    rules().deleteRuleAtRuleIndex(3);
    EXPECT_EQ(store().getMyRuleArray().size(), 3u);
    // Removes by position, so just one of the two equal rules goes.
    rules().deleteRuleAtRuleIndex(1);
    EXPECT_EQ(store().getMyRuleArray(), (ordered_json{"a.example", " b.example "}));
    EXPECT_EQ(rules().myRuleArray(), (std::vector<std::string>{"a.example", " b.example "}));

    rules().changeRuleAtRuleIndex(1, "c.example");
    // Two rules are left, so index 2 is past the end and must not add one.
    rules().changeRuleAtRuleIndex(2, "d.example");
    // An empty text neither blanks the rule nor deletes it.
    rules().changeRuleAtRuleIndex(0, "");
    EXPECT_EQ(store().getMyRuleArray(), (ordered_json{"a.example", "c.example"}));
}

// One thread builds the text over and over while this one adds and deletes rules. Each text has to
// show a consistent list, with the file's own lines intact around it.
TEST_F(SpeedDownloadViewModelRulesTest, TheRuleTextIsBuiltFromACopyWhileRulesChangeOnAnotherThread) {
    StatusViewModel::sharedBaseViewModel().setIsOpenSmart(true);
    currentLineWithFiles("#ip\nFINAL,DIRECT\n", "");
    std::atomic<bool> stop{false};
    std::thread builder([&] {
        while (!stop) {
            std::string text = rules().ruleFileDataStr();
            // Every built text is the file with whole rule lines in it.
            EXPECT_EQ(text.rfind("#ip\n", 0), 0u);
            // Holds with and without user rules, since either "#ip" or the empty line behind the
            // rules supplies the line break before "FINAL,DIRECT".
            EXPECT_NE(text.find("\nFINAL,DIRECT\n"), std::string::npos);
        }
    });
    // Adds 200 rules and deletes 67 (i = 0, 3, ... 198), which leaves 133. Deleting at the front
    // moves the rest of the list while the builder may be reading it.
    for (int i = 0; i < 200; ++i) {
        rules().addMyRule(std::string("r").append(std::to_string(i)).append(".example"));
        if (i % 3 == 0)
            rules().deleteRuleAtRuleIndex(0);
    }
    stop = true;
    // The thread uses stop by reference and must be joined before either is destroyed; destroying
    // a std::thread that is still joinable ends the program.
    builder.join();
    testsupport::processEventsFor(20);
}

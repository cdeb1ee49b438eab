/*
 * Checks how a server line picks its display name from the stored interface language, and how that
 * name enters into the comparison of two lines. The language is read from the shared user
 * defaults, so the fixture points them at a scratch file and each test sets the code it needs
 * before asking for a name. A last test covers the values of freshly made records.
 */
#include "model/ServerLineInfo.h"
#include "model/User.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

namespace {

// Keeps the stored interface language in a user-defaults file of this test alone.
class ServerLineInfoTest : public testing::Test {
protected:
    // The defaults object is shared by the whole process, so the old path is kept and TearDown
    // puts it back. TearDown runs before m_dir is destroyed, so the defaults no longer point into
    // the scratch folder by then.
    void SetUp() override {
        m_previousFile = platform::UserDefaults::standardUserDefaults().filePath();
        platform::UserDefaults::standardUserDefaults().setFilePath(m_dir.file("defaults.ini"));
    }
    void TearDown() override { platform::UserDefaults::standardUserDefaults().setFilePath(m_previousFile); }
    static void setLanguage(const std::string& code) {
        platform::UserDefaults::standardUserDefaults().setString("userLanguage", code);
    }
    static ServerLineInfo line(const std::string& host, int port, const std::string& cn, const std::string& en,
                               const std::string& tw) {
        ServerLineInfo info;
        info.setHost(host);
        info.setPort(port);
        info.setCnName(cn);
        info.setEnName(en);
        info.setTwName(tw);
        return info;
    }

private:
    testsupport::ScratchDir m_dir;
    std::string m_previousFile;
};

} // namespace

TEST_F(ServerLineInfoTest, ShowsTheNameOfTheLanguageCode) {
    const ServerLineInfo info = line("h", 1, "cn", "en", "tw");
    struct Case {
        const char* code;
        const char* name;
    };
    // "zh-Hant" and "zh-Hans" select the two Chinese names and everything else gives English, even
    // a bare "zh". The code holding both marks gives "tw", so Hant wins over Hans.
    for (const Case& c : {Case{"zh-Hant-CN", "tw"}, Case{"zh-Hans-CN", "cn"}, Case{"en-CN", "en"}, Case{"fr-FR", "en"},
                          Case{"zh-Hans-zh-Hant", "tw"}, Case{"zh", "en"}}) {
        SCOPED_TRACE(c.code);
        setLanguage(c.code);
        EXPECT_EQ(info.getCurrentLanguageName(), c.name);
    }
    // With no stored language the English name is shown.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey("userLanguage");
    EXPECT_EQ(info.getCurrentLanguageName(), "en");
}

// An empty name and an absent one stay distinct: the first comes back as "", the second as
// nullopt, which description() prints as (null).
TEST_F(ServerLineInfoTest, NeverFallsBackToAnotherLanguagesName) {
    setLanguage("zh-Hant-TW");
    ServerLineInfo info = line("h", 1, "cn", "en", "");
    EXPECT_EQ(info.getCurrentLanguageName(), "");
    info.setTwName(std::nullopt);
    EXPECT_EQ(info.getCurrentLanguageName(), std::nullopt);
    EXPECT_EQ(info.description(), "name:(null), host:h, abroad:0");
}

// The two lines differ only in their Chinese name. They are equal while English is shown and
// unequal once "A" is compared with "B", so the result depends on the current language and must
// not be cached across a change of it.
TEST_F(ServerLineInfoTest, EqualityUsesHostDisplayNameAndPort) {
    const ServerLineInfo a = line("1.2.3.4", 443, "A", "Tokyo", "a");
    const ServerLineInfo b = line("1.2.3.4", 443, "B", "Tokyo", "a");
    setLanguage("en-CN");
    EXPECT_TRUE(a.isEqualToServerLine(b));
    setLanguage("zh-Hans-CN");
    EXPECT_FALSE(a.isEqualToServerLine(b));

    setLanguage("en-CN");
    ServerLineInfo otherPort = b;
    otherPort.setPort(444);
    EXPECT_FALSE(a.isEqualToServerLine(otherPort));
    // Mode, abroad, delay and rule address take no part in the comparison.
    ServerLineInfo changedRest = b;
    changedRest.setMode(1);
    changedRest.setAbroad(1);
    changedRest.setDelay(30);
    changedRest.setRuleUrl("http://rules.example/r");
    EXPECT_TRUE(a.isEqualToServerLine(changedRest));
    EXPECT_FALSE(a.isEqualToServerLine(std::optional<ServerLineInfo>()));
    EXPECT_TRUE(a.isEqualToServerLine(std::optional<ServerLineInfo>(b)));
}

// An absent host or shown name makes a line unequal even to itself, so a search by equality can't
// find such a line. An empty name is a value like any other and does compare equal.
TEST_F(ServerLineInfoTest, AbsentTextsEqualNothing) {
    setLanguage("en-CN");
    ServerLineInfo noHost = line("h", 1, "c", "e", "t");
    noHost.setHost(std::nullopt);
    EXPECT_FALSE(noHost.isEqualToServerLine(noHost));
    ServerLineInfo noName = line("h", 1, "c", "e", "t");
    noName.setEnName(std::nullopt);
    EXPECT_FALSE(noName.isEqualToServerLine(noName));
    const ServerLineInfo emptyName = line("h", 1, "c", "", "t");
    EXPECT_TRUE(emptyName.isEqualToServerLine(emptyName));
}

TEST(ModelDefaultsTest, NewRecordsAreFreeNonVipAndWithoutTexts) {
    const ServerLineInfo line;
    EXPECT_EQ(line.mode(), 0);
    EXPECT_EQ(line.delay(), 0);
    EXPECT_FALSE(line.host());
    EXPECT_FALSE(line.cnName());
    const User user;
    EXPECT_FALSE(user.isVip());
    EXPECT_EQ(user.userId(), 0);
    EXPECT_EQ(user.vipEndTime(), 0);
    EXPECT_FALSE(user.token());
}

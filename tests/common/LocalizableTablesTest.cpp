// The three "Localizable" tables of the bundle: the same keys, a text for each, and a text for
// every localisation key that the screens, dialogs and view models look up.
#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kFolders[] = {"en", "zh-Hans", "zh-Hant"};

// Every key the code looks up, grouped by where it is shown.
const char* const kUsedKeys[] = {
    // message boxes and the session-error dialog
    "Ok", "Yes", "No", "Close", "Loginagain", "Load",
    // service transport and client
    "Youraccountislogged", "TheServerIsAbnormal", "NetworkError",
    // connection refusals
    "LoginInformationIsWrong", "LoginInformationIsInvalid", "VPNDisconnectedFeedback", "FeedbackCode",
    "YouarenotVIP", "TheLineIsBeingRepaired", "Connectionfailure",
    // rule files
    "GetSmartFileFail",
    // status menu
    "DisplayMain", "Connect", "SmartMode", "Selectaline", "Language", "Aboutus", "Quit",
    "SmartModeOnlyBeUsedToVisitChinese",
    // home screen rows and gate
    "Currentline", "Pleaseselectthelinefirst", "On", "Off", "OnlyforChina", "AllsitesbacktoChina",
    "CurrentLineNotUseSmart", "firstChoose", "Thecurrentlinewillbedisconnected",
    // connect control
    "Connecting", "Connected", "Disconnect",
    // user strip and user menu
    "Login", "VelmoraID", "Changethebindingemail", "ChangePassword", "Logout", "Versionnotsupport",
    // account window
    "Email", "Password", "Rememberpassword", "Forgetpassword", "Sign up", "loading",
    "Pleaseenterthecorrectemailaccount", "YouhavenotopenedVIP", "Validuntil", "exchangeVIPonthephone",
    "Exclusivequalityserver", "Selectedhigh-speedlines", "Prioritytoconnectdomestic", "Exclusiveoverseasserver",
    // About window
    "version", "QQGroup",
    // line chooser
    "VisitChina", "More", "VisitChinaLineTips", "VisitOtherLineTips", "Line", "Delay", "timeOut",
    "YourCanNotAccessOtherCountries", "Networkerror", "Retry", "GetServerInfo",
    // smart-mode screen
    "Turnonthesmartmodetoaccelerate", "OffallcontentswillbethroughChina", "Turnon", "Turnoff",
    // rule panel and how-to window
    "Fixedrules", "Userrules", "Video", "Music", "AddRuleEx", "Add", "Howtoadd",
};

nlohmann::json loadTable(const std::string& folder) {
    std::optional<std::string> path = platform::Bundle::mainBundle().pathForResource(folder, "lproj");
    if (!path)
        return nullptr;
    std::ifstream in(*path + "/Localizable.json");
    return nlohmann::json::parse(in, nullptr, false);
}

class LocalizableTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* folder : kFolders)
            s_tables[folder] = loadTable(folder);
    }
    static const nlohmann::json& table(const std::string& folder) { return s_tables.at(folder); }
    static inline std::map<std::string, nlohmann::json> s_tables;
};

std::set<std::string> keysOf(const nlohmann::json& table) {
    std::set<std::string> keys;
    for (const auto& [key, value] : table.items())
        keys.insert(key);
    return keys;
}

TEST_F(LocalizableTablesTest, TablesHoldTheSameKeysEachWithAText) {
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        const nlohmann::json& t = table(folder);
        ASSERT_TRUE(t.is_object()) << "missing or malformed " << folder << ".lproj/Localizable.json";
        for (const auto& [key, value] : t.items()) {
            ASSERT_TRUE(value.is_string()) << key;
            EXPECT_FALSE(value.get<std::string>().empty()) << key;
        }
        std::set<std::string> english = keysOf(table("en")), own = keysOf(t);
        std::vector<std::string> onlyInOne;
        std::set_symmetric_difference(english.begin(), english.end(), own.begin(), own.end(),
                                      std::back_inserter(onlyInOne));
        EXPECT_TRUE(onlyInOne.empty()) << "keys in only one of en and " << folder << ": "
                                       << nlohmann::json(onlyInOne).dump();
    }
}

TEST_F(LocalizableTablesTest, TablesCoverEveryKeyTheCodeLooksUp) {
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        std::set<std::string> keys = keysOf(table(folder));
        for (const char* key : kUsedKeys)
            EXPECT_TRUE(keys.count(key)) << key;
    }
}

// The line chooser recognises a stored time-out text of any language by these three texts, and
// only "Connectionfailure" is used as a format (with one object argument).
TEST_F(LocalizableTablesTest, TextsThatOtherCodeReliesOn) {
    EXPECT_EQ(table("en").value("timeOut", ""), "Time out");
    EXPECT_EQ(table("zh-Hans").value("timeOut", ""), "超时");
    EXPECT_EQ(table("zh-Hant").value("timeOut", ""), "超時");
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        for (const auto& [key, value] : table(folder).items()) {
            const std::string text = value.is_string() ? value.get<std::string>() : "";
            size_t percents = std::count(text.begin(), text.end(), '%');
            if (key == "Connectionfailure")
                EXPECT_TRUE(percents == 1 && text.find("%@") != std::string::npos) << text;
            else
                EXPECT_EQ(percents, 0u) << key << ": " << text;
        }
    }
}

// The shared design text (piece-01.md) names keys as `key "X"`, `keys "X", "Y" and "Z"`,
// `the localised "X"`, `the text of "X"` and `L("X")`; collect them so the tables can be checked.
std::set<std::string> keysNamedIn(const std::string& text) {
    static const std::regex trigger(R"re((?:\bkeys?|\blocalised(?: texts? of)?|\btexts? of|\bL\()\s*"([^"\n]+)")re");
    static const std::regex more(R"re(^(?:\s*\(\d+\))?\s*(?:,|and|with|or|\)\s*and\s*L\()\s*"([^"\n]+)")re");
    std::set<std::string> keys;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), trigger); it != std::sregex_iterator(); ++it) {
        keys.insert((*it)[1].str());
        auto rest = text.begin() + (it->position() + it->length());
        std::smatch next;
        while (std::regex_search(rest, text.end(), next, more, std::regex_constants::match_continuous)) {
            keys.insert(next[1].str());
            rest = next[0].second;
        }
    }
    return keys;
}

TEST_F(LocalizableTablesTest, TablesCoverEveryKeyTheDesignTextNames) {
    const std::string specPath = VELMORA_SHARED_DIR "/spec/piece-01.md";
    if (!std::filesystem::exists(specPath))
        GTEST_SKIP() << "no design text at " << specPath;
    std::ifstream in(specPath);
    std::stringstream content;
    content << in.rdbuf();

    // Names of store rows, user defaults, a record field and a fixed version text that the same
    // phrases name; they are not looked up in the tables.
    const std::set<std::string> notLocalisation = {
        "userLanguage", "lastLeftHit", "UserInfo",    "ServerLineInfoArray", "kServerLineInfo", "lines",
        "RemeberLoginDic", "MyRuleArray", "LastUpdateRuleDate", "X", "1.0.9"};
    std::set<std::string> named = keysNamedIn(content.str());
    EXPECT_GT(named.size(), 60u);
    std::set<std::string> keys = keysOf(table("en"));
    for (const std::string& key : named) {
        if (!notLocalisation.count(key)) {
            EXPECT_TRUE(keys.count(key)) << key;
        }
    }
    // The status menu's entries are named in a table, not in running text.
    const std::set<std::string> menuEntries = {"DisplayMain", "Selectaline", "Language", "Quit"};
    for (const char* key : kUsedKeys)
        EXPECT_TRUE(named.count(key) || menuEntries.count(key)) << key << " is listed but named nowhere";
}

} // namespace

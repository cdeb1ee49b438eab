// The three "Localizable" tables of the bundle: the same keys, a text for each, and a text for
// every localisation key that the screens, dialogs and view models look up.
#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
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

} // namespace

#include "common/CCLanguageManager.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScratchDir.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <string>

namespace {

using platform::UserDefaults;

// A scratch bundle with the three language folders and a scratch user-defaults file, so that
// every test starts with no stored language.
class CCLanguageManagerTest : public ::testing::Test {
protected:
    // The real defaults path is read before it is replaced, because TearDown() has to put it back.
    // "Blank" exists only in the English table, so tests that use it need English loaded.
    void SetUp() override {
        m_dir.write("res/en.lproj/Localizable.json", R"({"Connect": "Connect", "Blank": ""})");
        m_dir.write("res/zh-Hans.lproj/Localizable.json", R"({"Connect": "连接"})");
        m_dir.write("res/zh-Hant.lproj/Localizable.json", R"({"Connect": "連線"})");
        m_resources = std::make_unique<platform::Bundle>(m_dir.file("res"));
        m_savedDefaultsPath = UserDefaults::standardUserDefaults().filePath();
        UserDefaults::standardUserDefaults().setFilePath(defaultsFile());
        useSystemLanguage("en-GB");
    }

    // The provider is static and captures this fixture, so it must be removed before the fixture
    // is destroyed.
    void TearDown() override {
        CCLanguageManager::setSystemLanguageProvider({});
        UserDefaults::standardUserDefaults().setFilePath(m_savedDefaultsPath);
    }

    // May be called again within a test: it replaces the provider and restarts the count. The
    // language is copied into the lambda, so the argument need not outlive the call.
    void useSystemLanguage(std::string language) {
        m_systemAsked = 0;
        CCLanguageManager::setSystemLanguageProvider([this, language] {
            ++m_systemAsked;
            return language;
        });
    }

    std::string defaultsFile() const { return m_dir.file("defaults.ini"); }
    const platform::Bundle& resources() const { return *m_resources; }

    // Declared before m_resources and so destroyed after it, which keeps the folders for as long
    // as the bundle that points at them.
    testsupport::ScratchDir m_dir;
    std::unique_ptr<platform::Bundle> m_resources;
    std::string m_savedDefaultsPath;
    int m_systemAsked = 0;
};

TEST_F(CCLanguageManagerTest, FirstLookupStoresTheSystemLanguageAsItComes) {
    CCLanguageManager manager(resources());
    EXPECT_EQ(manager.bundle(), nullptr);

    // The English text equals its key, and a missing key also returns the key, so this line alone
    // does not prove that the table was read. The bundle path checked below does.
    EXPECT_EQ(manager.localizedStringForKey("Connect", "ignored"), "Connect");
    EXPECT_EQ(manager.currentLanguage(), "en-GB");
    EXPECT_EQ(manager.currentLanguageType(), 2);
    ASSERT_NE(manager.bundle(), nullptr);
    EXPECT_EQ(manager.bundle()->bundlePath(), m_dir.file("res/en.lproj"));

    // Once a folder is held the system is not asked again.
    manager.localizedStringForKey("Connect", "");
    EXPECT_EQ(m_systemAsked, 1);
}

// A missing folder differs from a missing key: it answers with empty text instead of the key. The
// type still comes out as 2 because it is worked out from the stored code, not from a loaded
// folder.
TEST_F(CCLanguageManagerTest, StoredCodeWithoutFolderAnswersEmptyUntilAnotherIsChosen) {
    UserDefaults::standardUserDefaults().setString("userLanguage", "fr-FR");
    CCLanguageManager manager(resources());

    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "");
    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "");
    EXPECT_EQ(manager.bundle(), nullptr);
    EXPECT_EQ(manager.currentLanguageType(), 2);
    EXPECT_EQ(manager.currentLanguage(), "fr-FR");
    EXPECT_EQ(m_systemAsked, 0);

    manager.setUserlanguage("zh-Hans-CN");
    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "连接");
    EXPECT_EQ(manager.currentLanguageType(), 0);
}

TEST_F(CCLanguageManagerTest, EmptyStoredCodeCountsAsNone) {
    UserDefaults::standardUserDefaults().setString("userLanguage", "");
    CCLanguageManager manager(resources());
    EXPECT_EQ(manager.currentLanguageType(), 0);

    // The provider is changed after the manager was built and still takes effect, so the system
    // language is read at the lookup and not in the constructor.
    useSystemLanguage("zh-Hant-TW");
    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "連線");
    EXPECT_EQ(manager.currentLanguage(), "zh-Hant-TW");
}

// Type 0 also stands for zh-Hans, so a caller that must tell the two apart has to look at
// currentLanguage().
TEST_F(CCLanguageManagerTest, NoStoredCodeGivesNoLanguageAndTypeZero) {
    CCLanguageManager manager(resources());
    EXPECT_EQ(manager.currentLanguage(), std::nullopt);
    EXPECT_EQ(manager.currentLanguageType(), 0);
}

TEST_F(CCLanguageManagerTest, MissingKeyShowsTheKeyAndEmptyKeyOrTextGivesEmpty) {
    CCLanguageManager manager(resources());
    EXPECT_EQ(manager.localizedStringForKey("NoSuchKey", ""), "NoSuchKey");
    EXPECT_EQ(manager.localizedStringForKey("", ""), "");
    EXPECT_EQ(manager.localizedStringForKey("Blank", ""), "");
}

TEST_F(CCLanguageManagerTest, ChoosingTheStoredCodeNeitherReloadsNorCallsCompletion) {
    CCLanguageManager manager(resources());
    std::vector<std::string> completions;
    manager.setCompletion([&](const std::string& language) { completions.push_back(language); });

    manager.setUserlanguage("zh-Hant-CN");
    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "連線");
    // Written through at once: a reader of the file sees the choice without a sync.
    EXPECT_EQ(QSettings(QString::fromStdString(defaultsFile()), QSettings::IniFormat).value("userLanguage").toString(),
              "zh-Hant-CN");
    // Kept as an address: choosing the same code again must leave this very object in place, and
    // holders of the pointer rely on that.
    const platform::Bundle* loaded = manager.bundle();

    manager.setUserlanguage("zh-Hant-CN");
    EXPECT_EQ(manager.bundle(), loaded);
    EXPECT_EQ(completions, std::vector<std::string>{"zh-Hant-CN"});

    manager.setUserlanguage("en-CN");
    EXPECT_EQ(manager.localizedStringForKey("Connect", ""), "Connect");
    EXPECT_EQ(completions, (std::vector<std::string>{"zh-Hant-CN", "en-CN"}));
}

// The type depends on the script part: zh-Hans gives 0, zh-Hant gives 1 and the other codes here
// give 2. So zh-HK, which names no script, becomes folder "zh" with type 2.
TEST_F(CCLanguageManagerTest, FolderAndTypeOfACode) {
    struct Case {
        const char* code;
        const char* folder;
        int type;
    };
    const Case cases[] = {
        {"zh-Hant-CN", "zh-Hant", 1}, {"en-CN", "en", 2},     {"zh-Hans-CN", "zh-Hans", 0},
        {"zh-Hans", "zh-Hans", 0},    {"en", "en", 2},        {"fr-FR", "fr", 2},
        {"zh-HK", "zh", 2},           {"zh-Hant-TW", "zh-Hant", 1},
    };
    CCLanguageManager manager(resources());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CCLanguageManager::languageFormat(c.code), c.folder);
        // Only stores the code; the type follows it without a lookup or a folder being loaded,
        // which is why fr-FR can be tested here too.
        manager.saveLanguage(c.code);
        EXPECT_EQ(manager.currentLanguageType(), c.type);
    }
}

// The lookup with an explicit language is stricter than the one without: a blank text, an empty
// key or a missing folder gives nullopt. A missing key in an existing folder still gives the key.
// Nothing is loaded or stored for the manager itself.
TEST_F(CCLanguageManagerTest, LookupInAGivenLanguageLeavesTheActiveFolderAlone) {
    CCLanguageManager manager(resources());
    EXPECT_EQ(manager.localizedStringForKey("Connect", "", "zh-Hant-TW"), "連線");
    EXPECT_EQ(manager.localizedStringForKey("NoSuchKey", "", "en-US"), "NoSuchKey");
    EXPECT_EQ(manager.localizedStringForKey("Blank", "", "en-US"), std::nullopt);
    EXPECT_EQ(manager.localizedStringForKey("", "", "en-US"), std::nullopt);
    EXPECT_EQ(manager.localizedStringForKey("Connect", "", "fr-FR"), std::nullopt);
    EXPECT_EQ(manager.bundle(), nullptr);
    EXPECT_EQ(manager.currentLanguage(), std::nullopt);
}

// What gets stored is the short folder name, not the system's full code. A code with neither Hans
// nor Hant falls back to English, so zh-HK ends as "en".
TEST_F(CCLanguageManagerTest, AutoSetChoosesFromTheSystemLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh-Hans-US", "zh-Hans"}, {"zh-Hant-TW", "zh-Hant"}, {"zh-HK", "en"}, {"de-DE", "en"}};
    for (const auto& [system, chosen] : cases) {
        SCOPED_TRACE(system);
        // Each round stores its choice in the same defaults file, so the next one must start by
        // removing it.
        UserDefaults::standardUserDefaults().removeObjectForKey("userLanguage");
        CCLanguageManager manager(resources());
        useSystemLanguage(system);
        manager.autoSetSystemLanguage();
        EXPECT_EQ(manager.currentLanguage(), chosen);
        EXPECT_NE(manager.bundle(), nullptr);
    }
}

// The form is language, script for Chinese only, then region. So zh_SG turns its underscore into a
// hyphen and gains Hans from the region, en-Latn-GB loses its script, and de_DE.UTF-8@euro loses
// its encoding and modifier.
TEST(CCLanguageManagerCodeTest, SystemTagsBecomeTheAppleForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-GB", "en-GB"},           {"en-Latn-GB", "en-GB"},      {"zh-TW", "zh-Hant-TW"},
        {"zh-Hant-TW", "zh-Hant-TW"}, {"zh-CN", "zh-Hans-CN"},      {"zh-Hans-CN", "zh-Hans-CN"},
        {"zh", "zh-Hans"},            {"zh-HK", "zh-Hant-HK"},      {"zh_SG", "zh-Hans-SG"},
        {"de_DE.UTF-8@euro", "de-DE"}, {"C", "en"},                 {"", "en"},
        {"fr", "fr"},                 {"es-419", "es-419"},
    };
    for (const auto& [tag, code] : cases) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(CCLanguageManager::appleLanguageCode(tag), code);
    }
}

// Uses the fixture for its scratch defaults: choices made here stay out of the real file, and the
// first one cannot match a stored code, which would skip the load.
TEST_F(CCLanguageManagerTest, SharedManagerReadsTheBundledTables) {
    CCLanguageManager& shared = CCLanguageManager::shareInstance();
    EXPECT_EQ(&shared, &CCLanguageManager::shareInstance());

    const std::pair<const char*, const char*> cases[] = {
        {"en-CN", "Time out"}, {"zh-Hans-CN", "超时"}, {"zh-Hant-CN", "超時"}};
    for (const auto& [code, timeOut] : cases) {
        SCOPED_TRACE(code);
        shared.setUserlanguage(code);
        ASSERT_NE(shared.bundle(), nullptr);
        EXPECT_EQ(shared.localizedStringForKey("timeOut", ""), timeOut);
    }
    // Leave the shared manager as if new, so later tests start from their own stored language.
    shared.setBundle(nullptr);
}

} // namespace

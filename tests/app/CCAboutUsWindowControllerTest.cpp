// The About window: its texts in each language, and what a language change renews.
#include "app/CCAboutUsWindowController.h"

#include "common/CCCustomLabel.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowChrome.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScratchDir.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Each test gets its own defaults file and starts in English, so the exact texts compared below do
// not depend on settings left by an earlier run.
struct CCAboutUsWindowControllerTest : testing::Test {
    testsupport::ScratchDir dir;

    void SetUp() override {
        platform::UserDefaults::standardUserDefaults().setFilePath(dir.file("defaults.ini"));
        choose("en-CN");
    }

    // The language and its bundle are switched before the notification goes out. Listeners renew
    // their texts when it is posted, so posting first would make them read the old bundle.
    static void choose(const std::string& code) {
        CCLanguageManager::shareInstance().setUserlanguage(code);
        CCLanguageManager::shareInstance().changeBundle(code);
        platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    }
};

} // namespace

TEST_F(CCAboutUsWindowControllerTest, LanguageChangeRenewsTheWordsButNotTheNumberOrCompany) {
    CCAboutUsWindowController window;
    EXPECT_EQ(window.titleLabel()->text(), "About Us");
    EXPECT_EQ(window.titleLabel()->parentWidget(), CCWindowChrome::titleBarContainer(&window));
    EXPECT_EQ(window.versionLabel()->text(), "Version 1.0.9");
    EXPECT_EQ(window.qqLabel()->text(), std::string("User group: ") + CCAboutUsWindowController::kUserGroup);
    const std::string company = window.companyLabel()->text();
    EXPECT_EQ(company, CCAboutUsWindowController::kCompanyLine);
    // The address is kept so the check after the language change can tell a label given new text
    // from a label that was made again.
    CCCustomLabel* version = window.versionLabel();

    choose("zh-Hans-CN");
    EXPECT_EQ(window.titleLabel()->text(), "关于我们");
    EXPECT_EQ(window.versionLabel()->text(), "版本 1.0.9");
    EXPECT_EQ(window.qqLabel()->text(), std::string("用户群： ") + CCAboutUsWindowController::kUserGroup);
    EXPECT_EQ(window.companyLabel()->text(), company);
    EXPECT_EQ(window.versionLabel(), version) << "the body is made once";
}

TEST_F(CCAboutUsWindowControllerTest, BodyIsPlacedAroundTheCentredLogo) {
    CCAboutUsWindowController window;
    const QRect icon = window.iconImageView()->geometry();
    EXPECT_EQ(icon.size(), QSize(85, 88));
    // QRect::center() works in whole pixels and rounds, so an odd-sized icon in an even-sized
    // window, or the reverse, can be off by one.
    EXPECT_LE(std::abs(icon.center().x() - window.rect().center().x()), 1);
    EXPECT_LE(std::abs(icon.center().y() - window.rect().center().y()), 1);
    // QRect::bottom() is the last row inside the rectangle, so the first + 1 reaches the row below
    // and the rest is the gap: 11 pixels here, 1 under the group label.
    EXPECT_EQ(window.versionLabel()->y(), icon.bottom() + 1 + 11);
    EXPECT_EQ(window.qqLabel()->geometry().bottom() + 1, window.height() - 57);
    EXPECT_EQ(window.companyLabel()->y(), window.qqLabel()->geometry().bottom() + 1 + 1);
    EXPECT_EQ(window.companyLabel()->height(), 28);
}

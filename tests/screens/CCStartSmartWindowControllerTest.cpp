// The how-to window: its fixed Chinese texts, the accented example domain and the title that
// follows the language.
#include "screens/CCStartSmartWindowController.h"

#include "common/CCCustomLabel.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowChrome.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScratchDir.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

struct CCStartSmartWindowControllerTest : testing::Test {
    testsupport::ScratchDir dir;
    // One manager serves the whole process, so the language chosen by an earlier test would still
    // hold without the choice in SetUp.
    CCLanguageManager& language = CCLanguageManager::shareInstance();

    void SetUp() override {
        // Comes before the language choice, so whatever that choice stores lands in the scratch
        // directory and not in real user defaults.
        platform::UserDefaults::standardUserDefaults().setFilePath(dir.file("defaults.ini"));
        choose("zh-Hans-CN");
    }

    // The notification goes last: a window that reacts to it reads its texts at once and must find
    // the new bundle in place.
    void choose(const std::string& code) {
        language.setUserlanguage(code);
        language.changeBundle(code);
        platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    }

    // Every label's shown text except the title's.
    static std::vector<std::string> bodyTexts(CCStartSmartWindowController& window) {
        std::vector<std::string> texts;
        // findChildren looks through all levels and so also finds the title label inside the title
        // bar, which is left out by its address. The qualified call reads the text QLabel itself
        // holds, past the text() of CCCustomLabel.
        for (auto* label : window.findChildren<CCCustomLabel*>())
            if (label != window.titleLabel())
                texts.push_back(label->QLabel::text().toStdString());
        return texts;
    }
};

} // namespace

TEST_F(CCStartSmartWindowControllerTest, LanguageChangeRenamesOnlyTheTitle) {
    CCStartSmartWindowController window;
    EXPECT_EQ(window.titleLabel()->text(), "如何添加");
    EXPECT_EQ(window.titleLabel()->parentWidget(), CCWindowChrome::titleBarContainer(&window));
    EXPECT_EQ(window.navBarView(), CCWindowChrome::titleBarContainer(&window));
    const std::vector<std::string> before = bodyTexts(window);
    // Stops here if a label is missing or added, since the comparisons below would then rest on
    // the wrong list.
    ASSERT_EQ(before.size(), 6u);

    window.showWindow();
    // Starts from Simplified Chinese and comes back to it last, so each of the three steps has to
    // change the title, the return included.
    for (const auto& [code, title] : std::vector<std::pair<std::string, std::string>>{
             {"en-CN", "How to Add"}, {"zh-Hant-CN", "如何新增"}, {"zh-Hans-CN", "如何添加"}}) {
        choose(code);
        EXPECT_EQ(window.titleLabel()->text(), title) << code;
        EXPECT_EQ(bodyTexts(window), before) << code;
    }
    const std::string site = CCStartSmartWindowController::kExampleSiteName;
    // The texts are searched for and not compared by position, so the order of the labels does not
    // matter. The last one is wrapped in std::string because a braced list in a for loop needs one
    // type for its elements, and the others are strings already.
    for (const std::string& fixed : {"开启智能模式下发现无法观看" + site + "视频", "搜索" + site + "域名",
                                     "（以上仅作示例，" + site + "为已支持域名，无需手动添加）",
                                     std::string("智能模式已支持国内98%以上的网页\n推荐优先使用网页体验加速服务")})
        EXPECT_NE(std::find(before.begin(), before.end(), fixed), before.end()) << fixed;
}

TEST_F(CCStartSmartWindowControllerTest, OnlyTheQuotedExampleDomainIsAccented) {
    CCStartSmartWindowController window;
    QTextDocument document;
    // The caption is held as rich text. Letting QTextDocument parse it gives the plain text and
    // the colour of each run without depending on how the markup is written.
    document.setHtml(window.stepTwoCaption()->QLabel::text());
    const std::string domain = CCStartSmartWindowController::kExampleDomain;
    EXPECT_EQ(document.toPlainText().toStdString(), CCStartSmartWindowController::stepTwoText());

    std::map<std::string, std::string> textByColour;
    // Joins runs of the same colour, so the texts before and after the domain end up in one entry
    // although the accented part stands between them.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            textByColour[it.fragment().charFormat().foreground().color().name().toStdString()] +=
                it.fragment().text().toStdString();
    // Has to come before the lookups below, because operator[] on a map adds an empty entry for a
    // colour that is missing.
    ASSERT_EQ(textByColour.size(), 2u);
    EXPECT_EQ(textByColour["#1cba9b"], "“" + domain + "”");
    EXPECT_EQ(textByColour["#eaebec"], "提取主域名 ，填入输入框内，即可将" +
                                           std::string(CCStartSmartWindowController::kExampleSiteName) +
                                           "APP及网页全部纳入加速范围");
    EXPECT_EQ(window.stepTwoCaption()->width(), 313);
    EXPECT_GT(window.stepTwoCaption()->height(), 20) << "the caption wraps onto a second line";
}

TEST_F(CCStartSmartWindowControllerTest, BodyFitsTheWindowWithoutOverlaps) {
    CCStartSmartWindowController window;
    std::vector<QRect> frames;
    // Takes direct children, so parts inside a picture or label are not counted as bodies of their
    // own. The background and the title bar belong to the window's frame and are left out.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != CCWindowChrome::backgroundView(&window) && child != CCWindowChrome::titleBarContainer(&window))
            frames.push_back(child->geometry());
    ASSERT_EQ(frames.size(), 10u) << "six texts and four pictures";
    // Moves the top edge down by the bar's height, so a view that reaches under the title bar
    // fails the check.
    const QRect body = window.rect().adjusted(0, CCWindowChrome::kBarHeight, 0, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(body.contains(frames[i])) << i;
        // Starting at i + 1 compares each pair once and no frame with itself: ten frames give 45
        // pairs.
        for (size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(frames[i].intersects(frames[j])) << i << " and " << j;
    }
}

// Every picture the windows ask for by name is in the bundle and can be drawn.
#include "platform/Bundle.h"

#include <QImageReader>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const char* const kImages[] = {
    // window chrome and message box
    "Home_Background", "shadow", "Clues_Icon_Plane",
    // status item
    "icon1",
    // home screen, connect control and rows
    "Home_Btn_ SpeedUp", "Home_Pic_Connected", "home_circle", "Home_Icon_CurrentLine@1x", "Home_Icon_SmartMode",
    "Home_Icon_Expand@1x",
    // user strip and account window
    "profile", "profile_login", "VIP_gold_normal", "VIP_grey_normal", "eye_close", "eye_on", "VIP_Crown",
    "expired_en", "expired_cn", "1", "2", "3", "4",
    // About window
    "AboutUs_Pic_Logo",
    // navigation bar and line chooser
    "CurrentLine_Btn_Return", "CurrentLine_Icon_VIP", "CurrentLine_Icon_FREE", "CurrentLine_Icon_Check",
    "CurrentLine_Icon_Uncheck", "CurrentLine_Pic_NetworkAnomaly", "Tab_Pic_UnableToAccess@2x",
    // smart-mode screen, rule panel and how-to window
    "SmartMode_pic_map_off", "SmartMode_pic_map_on", "ExistingRules_Icon_Video", "ExistingRules_Icon_Music",
    "Home_Menu_Close", "step 1", "step2", "how_1", "how_2",
    // site tiles of the rule panel
    "优酷", "爱奇艺", "腾讯", "乐视", "搜狐", "芒果", "PPTV", "bilibili", "56", "土豆",
    "网易云", "酷狗", "qq音乐", "酷我", "豆瓣", "虾米", "百度", "多米", "音悦台",
};

TEST(BundleImagesTest, EveryNamedPictureIsThereAndDraws) {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    for (const char* name : kImages) {
        SCOPED_TRACE(name);
        std::optional<std::string> path = bundle.imagePath(name);
        ASSERT_TRUE(path);
        if (path->ends_with(".svg")) {
            QSvgRenderer renderer(QString::fromStdString(*path));
            EXPECT_TRUE(renderer.isValid());
            EXPECT_FALSE(renderer.defaultSize().isEmpty());
        } else {
            EXPECT_FALSE(QImageReader(QString::fromStdString(*path)).read().isNull());
        }
    }
}

TEST(BundleImagesTest, ConnectingLookIsAnAnimatedPicture) {
    QImageReader reader(QString::fromStdString(platform::Bundle::mainBundle().bundlePath() + "/images/connect.gif"));
    ASSERT_TRUE(reader.canRead());
    EXPECT_TRUE(reader.supportsAnimation());
    EXPECT_GT(reader.imageCount(), 1);
    EXPECT_EQ(reader.size(), QSize(142, 142));
}

} // namespace

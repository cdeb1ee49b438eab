/*
 * Checks the back bar that setBackViewToView builds into a screen: its place, its title and how
 * clicks reach the delegate. Screen is parent widget and delegate at once, so the tests read its
 * count of back calls directly. The mouse helpers get points relative to the screen, where the bar
 * covers x 0 to 149 and y 55 to 76.
 */
#include "common/UIUtilsNavigationBar.h"

#include "common/CCCustomLabel.h"
#include "common/CCViewTag.h"
#include "common/UIUtils.h"
#include "common/UIUtilsDelegate.h"
#include "tests/common/MouseClicks.h"

#include <gtest/gtest.h>

namespace {

struct Screen : QWidget, UIUtilsDelegate {
    int backs = 0;
    void back() override { ++backs; }
};

} // namespace

TEST(UIUtilsNavigationBarTest, BarSitsAtTheTopLeftWithItsTitle) {
    Screen screen;
    screen.resize(400, 300);
    QWidget* bar = UIUtils::setBackViewToView(&screen, &screen, std::string("Lines"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &screen);
    EXPECT_EQ(bar->geometry(), QRect(0, 55, 150, 22));

    auto* title = qobject_cast<CCCustomLabel*>(CCViewTag::viewWithTag(bar, 100001));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Lines");
    EXPECT_EQ(title->geometry(), QRect(44, -5, 100, 22));
    EXPECT_EQ(title->textColor(), QColor(234, 235, 236));
    EXPECT_EQ(title->font().pixelSize(), 16);
}

TEST(UIUtilsNavigationBarTest, ClickReachesBackOnlyWhenReleasedOnTheBar) {
    Screen screen;
    screen.resize(400, 300);
    UIUtils::setBackViewToView(&screen, &screen, std::string("Smart"));
    screen.show();

    testclicks::click(&screen, QPoint(60, 60)); // on the title
    testclicks::click(&screen, QPoint(20, 60)); // on the arrow
    EXPECT_EQ(screen.backs, 2);

    // The press lands on the bar, but the release at (300, 250) lies outside it, so the count
    // stays at 2.
    testclicks::pressAndRelease(&screen, QPoint(20, 60), QPoint(300, 250));
    testclicks::click(&screen, QPoint(300, 250)); // beside the bar
    EXPECT_EQ(screen.backs, 2);
}

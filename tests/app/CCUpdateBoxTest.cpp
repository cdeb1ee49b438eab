// The update reminder: its message before and after showing, and its three choices.
#include "app/CCUpdateBox.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "tests/common/MouseClicks.h"

#include <QPointer>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Clicks through the box at the button's centre. This relies on the button being a direct child,
// since geometry() is then already in the box's coordinates.
void press(CCUpdateBox& box, CCCustomButton* button) {
    testclicks::click(&box, button->geometry().center());
}

} // namespace

TEST(CCUpdateBoxTest, MessageSetBeforeShowIsShownAndALaterOneReplacesIt) {
    CCUpdateBox box;
    box.setUpdateStr("1.1.0 is out");
    box.show();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.titleLabel()->text(), "更新提醒");
    EXPECT_EQ(box.contentLabel()->text(), "1.1.0 is out");
    // A short message still fills the whole message area, which is 189 high, so there is nothing
    // to scroll.
    EXPECT_EQ(box.tipScrollview()->widget()->height(), 189);

    std::string longMessage;
    for (int i = 0; i < 40; ++i)
        longMessage += "A line of the release notes that wraps.\n";
    box.setUpdateStr(longMessage);
    EXPECT_EQ(box.contentLabel()->text(), longMessage);
    EXPECT_GT(box.tipScrollview()->widget()->height(), 189) << "a long message scrolls";
    // For a long message the content ends 20 below the label; bottom() is the last row inside it,
    // hence the + 1.
    EXPECT_EQ(box.tipScrollview()->widget()->height(), box.contentLabel()->geometry().bottom() + 1 + 20);
}

// All three callbacks are set in every case, so a button wired to the wrong one, or to two of
// them, shows up in the list of what ran.
TEST(CCUpdateBoxTest, EachButtonRunsItsCallbackThenCloses) {
    struct Case {
        const char* title;
        CCCustomButton* (CCUpdateBox::*button)() const;
        const char* callback;
    };
    const std::vector<Case> cases = {
        {"忽略此版本", &CCUpdateBox::ignoreButton, "ignore"},
        {"稍后提醒", &CCUpdateBox::waitButton, "wait"},
        {"立即更新", &CCUpdateBox::updateButton, "update"},
    };
    for (const Case& c : cases) {
        CCUpdateBox box;
        std::vector<std::string> ran;
        box.setIgnoreBtnclick([&] { ran.push_back("ignore"); });
        box.setWaitBtnClick([&] { ran.push_back("wait"); });
        box.setUpdateBtnClick([&] { ran.push_back("update"); });
        box.show();
        // The parentheses are needed: a call binds tighter than the .* operator.
        CCCustomButton* button = (box.*c.button)();
        EXPECT_EQ(button->title(), c.title);
        press(box, button);
        // Ends the test if nothing ran, because the next line reads the first element.
        ASSERT_EQ(ran.size(), 1u) << c.title;
        EXPECT_EQ(ran[0], c.callback);
        EXPECT_FALSE(box.isVisible()) << c.title;
    }
}

TEST(CCUpdateBoxTest, RemindLaterWithoutACallbackOnlyCloses) {
    CCUpdateBox box;
    box.show();
    press(box, box.waitButton());
    EXPECT_FALSE(box.isVisible());
}

// The callback runs while the box is still handling the click, so it uses deleteLater(). The box
// can then finish closing and is still alive for the visibility check.
TEST(CCUpdateBoxTest, ACallbackMayReleaseTheBox) {
    auto* box = new CCUpdateBox;
    QPointer<CCUpdateBox> watch(box);
    box->setUpdateBtnClick([box] { box->deleteLater(); });
    box->show();
    press(*box, box->updateButton());
    EXPECT_FALSE(box->isVisible());
    // No event loop runs in this test, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

// The box is never shown here, so the layout must already be in place after construction.
TEST(CCUpdateBoxTest, ButtonsSitBelowTheMessageArea) {
    CCUpdateBox box;
    const QRect area = box.tipScrollview()->geometry();
    EXPECT_EQ(area.size(), QSize(353, 189));
    EXPECT_EQ(area.top(), 87);
    EXPECT_EQ(area.center().x(), box.rect().center().x());
    for (CCCustomButton* button : {box.ignoreButton(), box.waitButton(), box.updateButton()}) {
        EXPECT_EQ(button->size(), QSize(75, 21));
        // With the area from 87 and 189 high, the buttons start at 87 + 189 + 34 = 310.
        EXPECT_EQ(button->y(), area.bottom() + 1 + 34);
    }
    EXPECT_EQ(box.ignoreButton()->x(), area.left());
    EXPECT_EQ(box.updateButton()->geometry().right(), area.right());
    // Measured from the area's left edge, the update button starts at 353 - 75 = 278, so the wait
    // button ends at 262 and starts at 187.
    EXPECT_EQ(box.waitButton()->geometry().right() + 1 + 16, box.updateButton()->x());
}

TEST(CCUpdateBoxTest, TheHomeScreensOpeningShowsTheMessageWithoutARemindLaterCallback) {
    int ignored = 0, updated = 0;
    std::shared_ptr<void> handle = CCUpdateBox::open(
        "2.0 is out", [&] { ++ignored; }, [&] { ++updated; });
    // The handle hides the type, and the cast holds only because open() puts a CCUpdateBox behind
    // it. The raw pointer is usable until handle.reset().
    auto* box = static_cast<CCUpdateBox*>(handle.get());
    QPointer<CCUpdateBox> watch(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->contentLabel()->text(), "2.0 is out");
    EXPECT_FALSE(box->waitBtnClick());
    // Closing by button does not destroy the box, as the handle still holds it.
    press(*box, box->ignoreButton());
    EXPECT_EQ(ignored, 1);
    EXPECT_EQ(updated, 0);
    handle.reset();
    // Delivers a deletion that the release may have deferred, so the check does not depend on how
    // the box is freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "releasing the handle releases the box";
}

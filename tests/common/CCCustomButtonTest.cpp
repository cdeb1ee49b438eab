/*
 * Drives a button in a shown window with mouse events and checks when it fires and where its title
 * sits. The fixture counts the clicked signal in one counter, which the click tests compare after
 * each step. Some events go straight to the button to control press and release apart; others go
 * through the window, so that the child widget under the point has to pass them on. The title
 * tests read the label's geometry after each change of alignment or style.
 */
#include "common/CCCustomButton.h"

#include "common/CCCustomLabel.h"
#include "tests/common/MouseClicks.h"

#include <gtest/gtest.h>

namespace {

struct CCCustomButtonTest : testing::Test {
    QWidget window;
    // The window is the parent and deletes the button, so the fixture must not.
    CCCustomButton* button = new CCCustomButton(&window);
    int fired = 0;

    void SetUp() override {
        window.resize(300, 200);
        button->setGeometry(50, 50, 120, 30);
        QObject::connect(button, &CCCustomButton::clicked, [this](CCCustomButton* sender) {
            EXPECT_EQ(sender, button);
            ++fired;
        });
        window.show();
    }
};

} // namespace

TEST_F(CCCustomButtonTest, FiresOnPressEvenWhenReleasedOutside) {
    // The first point is in the button's own coordinates, the second is the same spot counted from
    // the window's corner: the button sits at (50, 50), so (10, 10) becomes (60, 60).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(60, 60), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    EXPECT_EQ(fired, 1) << "the press alone fires";

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-40, 150), QPointF(10, 200), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(fired, 1) << "the release outside neither cancels nor fires again";

    // A whole click, press and release, adds one and not two.
    testclicks::click(&window, QPoint(60, 60));
    EXPECT_EQ(fired, 2);
}

TEST_F(CCCustomButtonTest, ClickOnTheTitleReachesTheButton) {
    button->setTitle(std::string("Retry"));
    // The label's geometry is relative to the button, so the button's position is added to get a
    // window point. The label lies on top there and would swallow the press if it handled the
    // mouse itself.
    QPoint onTitle = button->titleLabel()->geometry().center() + button->pos();
    testclicks::click(&window, onTitle);
    EXPECT_EQ(fired, 1);
}

TEST_F(CCCustomButtonTest, RightButtonDoesNotFire) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(60, 60), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    EXPECT_EQ(fired, 0);
}

TEST_F(CCCustomButtonTest, AlignmentPlacesTheTitleAndStyleChangesKeepThePlacement) {
    button->setTitle(std::string("Title"));
    button->setAlignment(CCCustomButton::Left);
    QRect title = button->titleLabel()->geometry();
    EXPECT_EQ(title.left(), 2);
    EXPECT_EQ(title.center().y(), button->rect().center().y());

    button->setAlignment(CCCustomButton::Centered);
    title = button->titleLabel()->geometry();
    EXPECT_NEAR(title.center().x(), button->rect().center().x(), 1);
    EXPECT_NEAR(title.center().y(), button->rect().center().y(), 1);

    button->setAlignment(CCCustomButton::Right);
    // QRect::right() is left + width - 1, so the last column of the 120 wide button is 119, and a
    // margin of 2 puts the title's right edge at 117.
    EXPECT_EQ(button->titleLabel()->geometry().right(), button->width() - 1 - 2);

    QFont bigger = button->titleLabel()->font();
    // Another font size changes the room the text needs, so the right edge stays put only if the
    // title is placed again after the change.
    bigger.setPixelSize(22);
    button->setTitleFont(bigger);
    button->setTextColor(Qt::white);
    title = button->titleLabel()->geometry();
    EXPECT_EQ(title.right(), button->width() - 1 - 2) << "a new font or colour keeps the placement";
    EXPECT_EQ(button->titleLabel()->textColor(), QColor(Qt::white));

    button->setAlignment(7);
    EXPECT_EQ(button->titleLabel()->geometry(), title) << "an unknown alignment leaves the title where it is";
}

TEST_F(CCCustomButtonTest, TitleLabelDefaultsAndBlankTitle) {
    CCCustomLabel* label = button->titleLabel();
    EXPECT_EQ(label, button->titleLabel()) << "made once";
    EXPECT_EQ(label->textColor(), QColor(Qt::black));
    button->setTitle(std::string("  "));
    EXPECT_EQ(label->text(), "");
}

/*
 * Drives the message box the way its users do: setters fill it in, the layout places its parts,
 * and simulated mouse clicks reach the callback. One helper gathers the visible result into a
 * comparable value, the other clicks a button at its place in the window. The label and the sure
 * button stay null until a setter runs, even on a shown box, so a test calls one before reading
 * them.
 */
#include "common/CCCustomTipBox.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCWindowChrome.h"
#include "tests/common/MouseClicks.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

// What the layout decides, from the content area's edges.
struct Look {
    // message is the frame of the scroll area, not of the label inside it.
    QRect icon, message, sure, cancel;
    // Taken from isHidden(), which works on a box that was never shown; isVisible() would be false
    // there for both buttons.
    bool cancelVisible = false;
    std::string sureTitle, cancelTitle, message_text;
    bool operator==(const Look&) const = default;
};

Look lookOf(CCCustomTipBox& box) {
    return {box.tipImageView()->geometry(), box.mainScrollView()->geometry(),
            box.sureBtn()->geometry(),      box.cancelBtn()->geometry(),
            !box.cancelBtn()->isHidden(),   box.sureBtn()->title(),
            box.cancelBtn()->title(),       box.tipLabel()->text()};
}

// geometry() is relative to the button's parent while click() expects window coordinates, so the
// two must share an origin. Both values are read before the click, so the callback may destroy the
// box.
void pressButton(CCCustomTipBox& box, CCCustomButton* button) {
    QWidget* window = box.window();
    testclicks::click(window, button->geometry().center());
}

} // namespace

TEST(CCCustomTipBoxTest, SetterOrderDoesNotMatter) {
    using Step = std::function<void(CCCustomTipBox&)>;
    const std::vector<Step> steps = {
        [](CCCustomTipBox& b) { b.setTitle("Message"); },
        [](CCCustomTipBox& b) { b.setBtnType(1); },
        [](CCCustomTipBox& b) { b.setOneBtnName("Yes"); },
        [](CCCustomTipBox& b) { b.setSecondBtnName("No"); },
    };
    std::array<int, 4> order = {0, 1, 2, 3};
    CCCustomTipBox reference;
    for (int i : order)
        steps[i](reference);
    const Look expected = lookOf(reference);
    EXPECT_EQ(expected.message_text, "Message");
    EXPECT_TRUE(expected.cancelVisible);
    // next_permutation returns false on coming back to the sorted order that the reference used,
    // so the loop covers the other 23 of the 24 orders.
    while (std::next_permutation(order.begin(), order.end())) {
        CCCustomTipBox box;
        for (int i : order)
            steps[i](box);
        EXPECT_TRUE(lookOf(box) == expected) << order[0] << order[1] << order[2] << order[3];
    }
}

TEST(CCCustomTipBoxTest, LayoutOfOneAndTwoButtons) {
    CCCustomTipBox box;
    box.setTitle("Shown");
    box.setOneBtnName("Yes");
    box.setSecondBtnName("No");
    box.setBtnType(1);
    box.show();
    QWidget* window = box.window();
    const int w = window->width(), h = window->height();
    EXPECT_EQ(box.tipImageView()->geometry(), QRect(26, 80, 25, 12));
    EXPECT_EQ(box.mainScrollView()->geometry(), QRect(49, 80, 343, 75));
    // The sure button ends 132 from the right edge and cancel starts 48 + 72 = 120 from it, which
    // leaves a gap of 12.
    EXPECT_EQ(box.sureBtn()->geometry(), QRect(w - 132 - 72, h - 44 - 22, 72, 22));
    EXPECT_EQ(box.cancelBtn()->geometry(), QRect(w - 48 - 72, h - 44 - 22, 72, 22));

    box.setBtnType(0); // on a shown box
    EXPECT_TRUE(box.cancelBtn()->isHidden());
    EXPECT_EQ(box.sureBtn()->geometry(), QRect(w - 62 - 88, h - 49 - 22, 88, 22));
    EXPECT_EQ(box.sureBtn()->title(), "Yes");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(CCCustomTipBoxTest, ShownBeforeAnySetterShowsOnlyTheChrome) {
    CCCustomTipBox box;
    box.show();
    QWidget* window = box.window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(box.tipLabel(), nullptr);
    EXPECT_EQ(box.sureBtn(), nullptr);

    QWidget* bar = CCWindowChrome::titleBarContainer(window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, window->width(), 42));
    EXPECT_EQ(bar->palette().color(QPalette::Window), QColor(44, 51, 62));
    EXPECT_EQ(CCWindowChrome::titleBarView(window)->geometry(), QRect(0, 0, window->width(), 30));
    EXPECT_EQ(CCWindowChrome::backgroundView(window)->geometry(), window->rect());

    // Qt keeps a child added to a visible window hidden until it is shown itself, so content built
    // this late needs its own show.
    box.setTitle("Now");
    ASSERT_NE(box.tipLabel(), nullptr);
    EXPECT_EQ(box.tipLabel()->text(), "Now");
    EXPECT_TRUE(box.sureBtn()->isVisible());
}

TEST(CCCustomTipBoxTest, ButtonsReportTheirIndexAndLeaveTheBoxOpen) {
    CCCustomTipBox box;
    box.setBtnType(1);
    box.setOneBtnName("A");
    box.setSecondBtnName("B");
    std::vector<int> clicks;
    box.setBtnClick([&](int index) { clicks.push_back(index); });
    box.show();
    pressButton(box, box.sureBtn());
    pressButton(box, box.cancelBtn());
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
    EXPECT_TRUE(box.window()->isVisible());
}

TEST(CCCustomTipBoxTest, ACallbackMayCloseAndDestroyItsBox) {
    auto box = std::make_unique<CCCustomTipBox>();
    box->setOneBtnName("Ok");
    QPointer<QWidget> window = box->window();
    box->setBtnClick([&](int) {
        box->window()->close();
        // reset() nulls the pointer before it deletes the box, so the window has to be closed
        // first.
        box.reset();
    });
    box->show();
    pressButton(*box, box->sureBtn());
    EXPECT_EQ(box, nullptr);
    EXPECT_TRUE(!window || !window->isVisible());
}

TEST(CCCustomTipBoxTest, BlankAndLongMessages) {
    CCCustomTipBox box;
    box.setTitle("   ");
    EXPECT_EQ(box.tipLabel()->text(), "");
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "A long message line that wraps. ";
    box.setTitle(longText);
    // Fetched once and read again after later setTitle() calls, so the box must resize this widget
    // and not replace it.
    QWidget* document = box.mainScrollView()->widget();
    EXPECT_GT(document->height(), 75) << "a message taller than the area scrolls";
    EXPECT_EQ(document->width(), 343);
    box.setTitle("short");
    EXPECT_EQ(document->height(), 75);
}

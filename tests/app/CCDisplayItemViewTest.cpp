/*
 * Checks a single display row: where it puts its icon, labels and arrow, and how it limits clicks.
 * The layout test sizes the row before calling setTitle, then reads the geometry back. The click
 * test lets real time pass and follows isClicking(), which stays true while further clicks are
 * ignored.
 */
#include "app/CCDisplayItemView.h"

#include "common/CCCustomLabel.h"
#include "tests/common/MouseClicks.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(CCDisplayItemView, LaysItsPartsOutFromTheRowEdges) {
    CCDisplayItemView row;
    row.resize(300, 44);
    row.setTitle("Current line", "", "Please select", QIcon(), QIcon());
    EXPECT_EQ(row.subTitlelabel(), nullptr) << "a blank subtitle adds none";
    EXPECT_EQ(row.tipImageView()->geometry(), QRect(31, 0, 19, 19));
    EXPECT_EQ(row.titleLabel()->geometry().topLeft(), QPoint(64, 0));
    EXPECT_EQ(row.titleLabel()->height(), 21);
    EXPECT_EQ(row.detailLabel()->geometry(), QRect(64, 28, 200, 16));
    EXPECT_EQ(row.arrowImageView()->geometry(), QRect(300 - 31 - 8, 0, 8, 13));
    EXPECT_EQ(row.preferredHeight(), 44);

    row.setTitle("Smart mode", "On", "Only for China", QIcon(), QIcon());
    ASSERT_NE(row.subTitlelabel(), nullptr);
    EXPECT_EQ(row.subTitlelabel()->text(), "On");
    // QRect::right() is x + width - 1, so the + 1 gives the outer edge: the arrow starts at 261
    // and the subtitle ends at 253.
    EXPECT_EQ(row.subTitlelabel()->geometry().right() + 1, row.arrowImageView()->x() - 8);
    EXPECT_EQ(row.subTitlelabel()->geometry().top(), 0);
    EXPECT_EQ(row.subTitlelabel()->height(), 19);
}

TEST(CCDisplayItemView, ReactsToAtMostOneClickPerSecond) {
    CCDisplayItemView row;
    row.resize(300, 44);
    row.show();
    int calls = 0;
    row.setSelectBlock([&] { ++calls; });

    testclicks::click(&row, QPoint(150, 20));
    testsupport::processEventsFor(500);
    testclicks::click(&row, QPoint(150, 20));
    EXPECT_EQ(calls, 1) << "two clicks half a second apart";
    EXPECT_TRUE(row.isClicking());

    // Half of the window has already passed; a click before the flag drops would be swallowed and
    // not counted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !row.isClicking(); }, 1500));
    testclicks::click(&row, QPoint(150, 20));
    EXPECT_EQ(calls, 2) << "a click after the window";

    // A press that is released outside the row is no click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !row.isClicking(); }, 1500));
    // The row is 300 wide, so x = 400 is outside it.
    testclicks::pressAndRelease(&row, QPoint(150, 20), QPoint(400, 20));
    EXPECT_EQ(calls, 2);
}

} // namespace

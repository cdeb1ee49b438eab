/*
 * Pins the frame, colours and timing of a bar whose block slides to the right end and back.
 */
#include "common/CCProgressView.h"

#include <QPropertyAnimation>
#include <gtest/gtest.h>

TEST(CCProgressViewTest, BlockSlidesAcrossAndBackFromItsFrame) {
    CCProgressView bar(QRect(5, 6, 200, 8));
    EXPECT_EQ(bar.geometry(), QRect(5, 6, 200, 8));
    EXPECT_EQ(bar.palette().color(QPalette::Window), QColor(131, 162, 157));
    EXPECT_EQ(bar.block()->geometry(), QRect(0, 0, 50, 8));
    EXPECT_EQ(bar.block()->palette().color(QPalette::Window), QColor(66, 222, 200));

    QPropertyAnimation* animation = bar.animation();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running) << "starts at once";
    EXPECT_EQ(animation->duration(), 3000) << "1.5 seconds each way";
    // A finite count: 65535 rounds of 3 seconds last about 54 hours.
    EXPECT_EQ(animation->loopCount(), 65535);
    EXPECT_EQ(animation->startValue().toPoint(), QPoint(0, 0));
    // The block is at its far end halfway through: 200 wide minus its own 50 gives 150.
    EXPECT_EQ(animation->keyValueAt(0.5).toPoint(), QPoint(150, 0));
    EXPECT_EQ(animation->endValue().toPoint(), QPoint(0, 0));

    bar.resize(400, 8);
    EXPECT_EQ(animation->keyValueAt(0.5).toPoint(), QPoint(150, 0)) << "geometry stays that of the creation";
}

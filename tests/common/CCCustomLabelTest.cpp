/*
 * Checks that the label turns missing or blank text into an empty one, keeps other text byte for
 * byte, and offers no text interaction.
 */
#include "common/CCCustomLabel.h"

#include <gtest/gtest.h>

TEST(CCCustomLabelTest, BlankTextsShowAndAnswerEmpty) {
    CCCustomLabel label;
    label.setText("shown");
    label.setText(std::nullopt);
    EXPECT_EQ(label.text(), "");
    // The base class is asked as well, because the label's own text() could differ from what Qt
    // draws.
    EXPECT_EQ(label.QLabel::text(), QString());

    // The last entry is U+3000, the ideographic space, in UTF-8.
    for (const char* blank : {static_cast<const char*>(nullptr), "  ", " \n\t", "\xE3\x80\x80"}) {
        label.setText("shown");
        label.setText(blank);
        EXPECT_EQ(label.text(), "");
        EXPECT_TRUE(label.QLabel::text().isEmpty());
    }
}

TEST(CCCustomLabelTest, TextIsKeptUnchangedIncludingSurroundingSpace) {
    CCCustomLabel label;
    label.setText(std::string(" it's 中文 "));
    EXPECT_EQ(label.text(), " it's 中文 ");
    EXPECT_EQ(label.QLabel::text(), QString::fromUtf8(" it's 中文 "));
}

TEST(CCCustomLabelTest, IsNotEditableOrSelectable) {
    CCCustomLabel label(QRect(3, 4, 50, 20));
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(label.geometry(), QRect(3, 4, 50, 20));
}

/*
 * Checks a control that splits its width among titled segments: layout, colours, clicks,
 * rebuilding and corner shape. The tests change the control through its setters and then read the
 * cells and their title labels back, once also the drawn pixels. Clicks go to the window, and the
 * control's callback collects the reported indexes in a list. The system version comes from a
 * replaceable source, which must be in place before the cells are built.
 */
#include "common/CCCustomSegmentControl.h"

#include "common/CCCustomLabel.h"
#include "common/CCViewTag.h"
#include "common/UIUtils.h"
#include "tests/common/MouseClicks.h"

#include <gtest/gtest.h>

namespace {

struct CCCustomSegmentControlTest : testing::Test {
    QWidget window;
    CCCustomSegmentControl* control = nullptr;
    std::vector<int> clicks;

    void SetUp() override {
        // The corner radius depends on the system version, so a fixed one keeps the tests
        // independent of the machine. It is set before the control is made, and TearDown puts an
        // empty source back, since the setting is static and would outlast the fixture.
        UIUtils::setSystemVersionSource([] { return std::string("12\n"); });
        window.resize(400, 100);
        control = new CCCustomSegmentControl({"China", "More"}, &window);
        control->setGeometry(10, 10, 200, 30);
        control->setSegmentClick([this](int index) { clicks.push_back(index); });
        window.show();
    }
    void TearDown() override { UIUtils::setSystemVersionSource({}); }

    // The label is found by its tag 100 inside the cell. The cast is unchecked, and the index must
    // name an existing segment.
    CCCustomLabel* title(int index) const {
        return static_cast<CCCustomLabel*>(CCViewTag::viewWithTag(control->segmentCell(index), 100));
    }
};

} // namespace

TEST_F(CCCustomSegmentControlTest, TwoTitlesGiveTwoHalvesWithTheirTagsAndTitles) {
    ASSERT_NE(control->segmentCell(0), nullptr);
    ASSERT_NE(control->segmentCell(1), nullptr);
    EXPECT_EQ(control->segmentCell(2), nullptr);
    EXPECT_EQ(control->segmentCell(0)->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(control->segmentCell(1)->geometry(), QRect(100, 0, 100, 30));
    // A cell's tag is its index.
    EXPECT_EQ(CCViewTag::viewWithTag(control, 1), control->segmentCell(1));
    EXPECT_EQ(title(1)->text(), "More");
    // The cell is 30 high, so the title gets 30 - 8 = 22, and (30 - 22) / 2 = 4 is its top.
    EXPECT_EQ(title(1)->geometry(), QRect(0, 4, 100, 22)) << "cell height minus 8, centred";

    control->resize(300, 40);
    EXPECT_EQ(control->segmentCell(1)->geometry(), QRect(150, 0, 150, 40)) << "the halves follow the control";
}

TEST_F(CCCustomSegmentControlTest, ColoursBeforeAndAfterTheyAreSet) {
    struct Case {
        const char* what;
        std::function<void()> change;
        QColor cell0, title0, cell1, title1;
    };
    const QColor dark(73, 79, 92), darker(41, 46, 55);
    // The cases build on each other: the control is not reset between them, so the white titles of
    // the second still hold in the third and fourth. Their order matters.
    std::vector<Case> cases = {
        {"defaults", [] {}, Qt::blue, Qt::black, Qt::white, Qt::black},
        {"title colours white",
         [&] {
             control->setSelectTitleColor(Qt::white);
             control->setUnSelectTitleColor(Qt::white);
         },
         Qt::blue, Qt::white, Qt::white, Qt::white},
        {"cell colours",
         [&] {
             control->setSelectColor(dark);
             control->setUnSelectColor(darker);
         },
         dark, Qt::white, darker, Qt::white},
        {"second selected", [&] { control->setSelectIndex(1); }, darker, Qt::white, dark, Qt::white},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(control->segmentCell(0)->backgroundColor(), c.cell0) << c.what;
        EXPECT_EQ(title(0)->textColor(), c.title0) << c.what;
        EXPECT_EQ(control->segmentCell(1)->backgroundColor(), c.cell1) << c.what;
        EXPECT_EQ(title(1)->textColor(), c.title1) << c.what;
    }

    QImage shown = window.grab().toImage();
    // The control starts at (10, 10) in the window. Offset 150 lies in the second half, which runs
    // from 100 to 199; offset (50, 2) lies in the first, above the title that begins at 4.
    EXPECT_EQ(shown.pixelColor(10 + 150, 10 + 15), dark) << "the selected segment is drawn in its colour";
    EXPECT_EQ(shown.pixelColor(10 + 50, 10 + 2), darker);
}

TEST_F(CCCustomSegmentControlTest, ClickSelectsAndReportsAlsoTheSelectedSegment) {
    testclicks::click(&window, QPoint(10 + 150, 25));
    EXPECT_EQ(control->selectIndex(), 1);
    testclicks::click(&window, QPoint(10 + 150, 25));
    testclicks::click(&window, QPoint(10 + 20, 25));
    // The second click hits the segment already selected and is still reported, hence 1 twice.
    EXPECT_EQ(clicks, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(control->selectIndex(), 0);
    EXPECT_EQ(control->segmentCell(0)->backgroundColor(), QColor(Qt::blue));

    // Less the control's offset of 10, the press is at 20 in the first half and the release at 150
    // in the second.
    testclicks::pressAndRelease(&window, QPoint(30, 25), QPoint(160, 25));
    EXPECT_EQ(clicks.size(), 3u) << "pressed on one segment and released on another is no click";
}

TEST_F(CCCustomSegmentControlTest, RebuildKeepsIndexAndFontAndNoFontChangesNothing) {
    QFont font = title(0)->font();
    // Passing no font leaves the labels with the one they have.
    control->setTitleFont(std::nullopt);
    EXPECT_FALSE(control->titleFont().has_value());
    EXPECT_EQ(title(0)->font(), font);

    QFont fourteen = font;
    fourteen.setPixelSize(14);
    control->setTitleFont(fourteen);
    control->setSelectIndex(1);
    // A new title list replaces the cells, so the index and the font have to be applied again to
    // the new ones.
    control->setTitleArray({"A", "B", "C"});
    ASSERT_NE(control->segmentCell(2), nullptr);
    EXPECT_EQ(control->selectIndex(), 1);
    EXPECT_EQ(control->segmentCell(1)->backgroundColor(), QColor(Qt::blue));
    EXPECT_EQ(title(2)->font().pixelSize(), 14);
    // 200 does not divide by three, so the widths cannot all be equal; their sum shows that
    // rounding loses no pixel.
    EXPECT_EQ(control->segmentCell(2)->width() + control->segmentCell(1)->width() + control->segmentCell(0)->width(),
              200);

    control->setTitleArray({});
    EXPECT_EQ(control->segmentCell(0), nullptr);
    control->setSelectIndex(0); // no titles: nothing to recolour
}

TEST_F(CCCustomSegmentControlTest, CornersAreSquareOnlyOnTheOldSystemVersion) {
    EXPECT_EQ(control->segmentCell(0)->cornerRadius(), 4);
    UIUtils::setSystemVersionSource([] { return std::string("10.11.6\n"); });
    // Setting the titles builds new cells, and these take their corners from the version now
    // reported; changing the source alone is not relied on to alter existing cells.
    control->setTitleArray({"A", "B"});
    EXPECT_EQ(control->segmentCell(0)->cornerRadius(), 0);
}

// The rule panel: the input filter and Add's state, adding and deleting user rules (stored list,
// usage event, settings applied again only on add), the site grids and their links, the how-to
// window, the placeholder and the language rebuild.
#include "screens/CCSetRuleViewController.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomSegmentControl.h"
#include "screens/CCInputRuleField.h"
#include "screens/CCRuleCellView.h"
#include "screens/CCSmartModelItem.h"
#include "screens/CCStartSmartWindowController.h"
#include "tests/common/MouseClicks.h"
#include "tests/screens/ScreensSandbox.h"

#include <QCoreApplication>

#include <memory>

using namespace screentest;
using nlohmann::ordered_json;

namespace {

// Drives a shown panel through its own widgets and compares three places: the rows, the panel's
// rule array and the stored preferences. The helpers append text, click buttons and read back
// rules or usage events.
class RulePanelTest : public ScreensSandbox {
protected:
    void SetUp() override {
        ScreensSandbox::SetUp();
        // Installed before the panel exists, so clicked tiles record their address here. It is
        // static and captures the fixture, so TearDown has to clear it.
        CCSetRuleViewController::setUrlOpener([this](const std::string& url) { openedUrls.push_back(url); });
        panel = std::make_unique<CCSetRuleViewController>();
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        CCSetRuleViewController::setUrlOpener({});
        ScreensSandbox::TearDown();
    }

    CCInputRuleField* input() const { return panel->addruleTextField(); }
    // What the user types or pastes at the end of the input.
    void type(const QString& text) {
        input()->moveCursor(QTextCursor::End);
        input()->insertPlainText(text);
    }
    // Inserts one UTF-16 unit at a time, so the filter runs after every character as it does for
    // typing. A character outside the basic plane would be split in two, so such input goes
    // through `type` as one piece.
    void typeEach(const QString& text) {
        for (QChar unit : text)
            type(QString(unit));
    }
    void clickAdd() { testclicks::click(panel->addBtn(), QPoint(5, 5)); }
    // `row` counts from the top of the shown list, where the newest rule is 0. It is not an index
    // into the stored array and must be within the rows, as nothing checks it here.
    void clickDelete(int row) {
        CCCustomButton* button = panel->rows()[static_cast<size_t>(row)]->dealBtn();
        testclicks::click(button, QPoint(5, 5));
    }
    std::vector<std::string> shownRules() const {
        std::vector<std::string> rules;
        for (CCRuleCellView* row : panel->rows())
            rules.push_back(row->titleLabel()->text());
        return rules;
    }
    // Reads the preferences afresh at each call, so a match with the panel's array shows that the
    // change was really stored. An entry that is not a string would make `get` throw.
    static std::vector<std::string> storedRules() {
        std::vector<std::string> rules;
        for (const auto& rule : Preference::sharedPreference().getMyRuleArray())
            rules.push_back(rule.get<std::string>());
        return rules;
    }
    static std::vector<ordered_json> ruleEvents() {
        std::vector<ordered_json> events;
        // Events without a description are skipped, since the properties are read from it. An
        // event without properties counts as an empty object.
        for (const EventInfo& info : AnalyticsViewModel::sharedBaseViewModel().eventDao().getInfoArray())
            if (info.name() == "OperateRules" && info.desc())
                events.push_back(info.desc()->value("properties", ordered_json::object()));
        return events;
    }
    // The properties of the stored rule event whose `field` is `rule` (events arrive in any order).
    static ordered_json ruleEvent(const std::string& rule, const std::string& field) {
        for (const ordered_json& event : ruleEvents())
            if (event.value(field, "") == rule)
                return event;
        // With no match the caller gets an empty object, so its `value` lookups return their
        // defaults.
        return ordered_json::object();
    }
    // The input has to be empty beforehand, because `type` appends. A failed ASSERT leaves only
    // this helper, which must return void for that reason, and the calling test goes on.
    void addRule(const std::string& rule) {
        type(QString::fromStdString(rule));
        ASSERT_TRUE(panel->isAddEnabled()) << rule;
        clickAdd();
    }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::vector<std::string> openedUrls;
    std::unique_ptr<CCSetRuleViewController> panel;
};

} // namespace

TEST_F(RulePanelTest, TheFilterKeepsOnlyARuleLikeEnding) {
    struct Case {
        std::vector<QString> inputs; // typed or pasted one after the other
        QString shown;
        bool addEnabled;
    };
    // A text with an accepted ending stays whole, even with Chinese characters or spaces earlier
    // in it. Otherwise it is cut back to its leading valid part: `ab.c中d!` becomes `ab.c`, not
    // `ab.c中d`. Add needs a letter on both sides of the first dot, so `.ab` and `ab.` leave it
    // disabled, while `a.b.` enables it.
    const std::vector<Case> cases = {
        {{"a", ".", "b"}, "a.b", true},
        {{"a", ".", "b", "."}, "a.b.", true},
        {{"a", "."}, "a.", false},
        {{".", "a", "b"}, ".ab", false},
        {{"a", "b", "."}, "ab.", false},
        {{"a", "b"}, "ab", false},
        {{"ab", "-"}, "ab", false},
        {{"ab", "_"}, "ab", false},
        {{"ab", " "}, "ab", false},
        {{"ab", "/"}, "ab", false},
        {{"abc", QString(QChar(0x4E01))}, "abc", false},
        {{"abc", QString(QChar(0x9FFE))}, "abc", false},
        {{"abc", QString(QChar(0x4E00))}, "abc", false},
        {{"abc", QString::fromUtf8("😀")}, "abc", false},
        {{QString::fromUtf8("中文 a.b c")}, QString::fromUtf8("中文 a.b c"), true},
        {{QString::fromUtf8("ab.c中d!")}, "ab.c", true},
        {{QString::fromUtf8("ab-中x!")}, "ab", false},
    };
    for (const Case& test : cases) {
        // Clears what the previous case left, because the parts of each case are appended to the
        // current text.
        input()->setTextQuietly(QString());
        QString typed;
        for (const QString& part : test.inputs) {
            type(part);
            typed += part;
        }
        EXPECT_EQ(input()->text(), test.shown) << typed.toStdString();
        EXPECT_EQ(panel->isAddEnabled(), test.addEnabled) << typed.toStdString();
    }
}

TEST_F(RulePanelTest, AddEnablesOnlyAfterTheLetterFollowingTheFirstDot) {
    typeEach("a.");
    EXPECT_FALSE(panel->isAddEnabled());
    // The click must leave the text alone too: the `b` typed next completes `a.` to `a.b`.
    clickAdd();
    EXPECT_TRUE(storedRules().empty()) << "a disabled Add does nothing";
    typeEach("b");
    EXPECT_TRUE(panel->isAddEnabled());
}

TEST_F(RulePanelTest, AnAddedRuleIsStoredShownFirstAndAppliesTheSettings) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    Preference::sharedPreference().setCurrentServerLine(storedLine("Shanghai"));
    // Created before the first add, so that neither notification is missed.
    NotificationLog log({"SwitchSmartModel"});
    addRule("first.example");
    addRule("second.example");

    // Rows run from newest to oldest while the arrays keep the order of adding. With two rules,
    // row 0 is array index 1.
    EXPECT_EQ(shownRules(), (std::vector<std::string>{"second.example", "first.example"}));
    EXPECT_EQ(panel->ruleArray(), (std::vector<std::string>{"first.example", "second.example"}));
    EXPECT_EQ(storedRules(), panel->ruleArray());
    EXPECT_EQ(SpeedDownloadViewModel::sharedBaseViewModel().myRuleArray(), panel->ruleArray());
    EXPECT_EQ(input()->text(), "");
    EXPECT_FALSE(panel->isAddEnabled());
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.count("SwitchSmartModel") == 2; }))
        << "the settings of the current line were applied again at each add";
    ASSERT_TRUE(testsupport::waitUntil([&] { return ruleEvents().size() == 2; }));
    // The event is found by its rule because the two may be stored in either order.
    const ordered_json added = ruleEvent("second.example", "new_rule");
    EXPECT_EQ(added.value("operator", ""), "add");
    // The default is `?` so that a missing key fails the check. An empty default would look the
    // same as the expected empty value.
    EXPECT_EQ(added.value("old_rule", "?"), "");
}

TEST_F(RulePanelTest, AnEmptyTextIsNeverAdded) {
    // Called directly, since a click on the disabled button would not get this far. It checks the
    // method's own handling of empty text.
    panel->addClick();
    EXPECT_TRUE(panel->ruleArray().empty());
    EXPECT_TRUE(storedRules().empty());
    EXPECT_TRUE(panel->rows().empty());
}

TEST_F(RulePanelTest, DeletingTheFirstRowRemovesTheNewestRuleAndAppliesNothing) {
    storeLines({lineJson("Shanghai", "127.0.0.2", 8001)});
    Preference::sharedPreference().setCurrentServerLine(storedLine("Shanghai"));
    NotificationLog log({"SwitchSmartModel"});
    for (const char* rule : {"a.example", "b.example", "c.example"})
        addRule(rule);
    // The three adds have to be fully reported before the first delete, or a late notification
    // could be mistaken for one caused by deleting.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ruleEvents().size() == 3 && log.count("SwitchSmartModel") == 3; }));
    // Row 0 of three is the last stored rule, `c.example`. In the second delete, row 1 of the
    // remaining two is the oldest, `a.example`.
    clickDelete(0);
    EXPECT_EQ(shownRules(), (std::vector<std::string>{"b.example", "a.example"}));
    EXPECT_EQ(storedRules(), (std::vector<std::string>{"a.example", "b.example"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ruleEvents().size() == 4; }));
    const ordered_json deleted = ruleEvent("c.example", "old_rule");
    EXPECT_EQ(deleted.value("operator", ""), "delete");
    EXPECT_EQ(deleted.value("new_rule", "?"), "");

    clickDelete(1);
    EXPECT_EQ(storedRules(), std::vector<std::string>{"b.example"});
    // An absence cannot be waited for, so events run for a short while to give an unwanted
    // notification time to arrive.
    testsupport::processEventsFor(50);
    EXPECT_EQ(log.count("SwitchSmartModel"), 3u) << "deleting applies no settings";
}

TEST_F(RulePanelTest, ANewPanelLoadsTheStoredRules) {
    addRule("kept.example");
    // This panel is constructed but not shown, so the rules must be loaded by the constructor.
    CCSetRuleViewController other;
    EXPECT_EQ(other.ruleArray(), std::vector<std::string>{"kept.example"});
    EXPECT_EQ(other.rows().size(), 1u);
}

TEST_F(RulePanelTest, TheGridsPlaceFiveTilesARowAndOpenTheirSites) {
    const auto tiles = [](QWidget* grid) { return grid->findChildren<CCSmartModelItem*>(); };
    ASSERT_EQ(tiles(panel->videoCollectionView()).size(), 10u);
    ASSERT_EQ(tiles(panel->musicCollectionView()).size(), 9u);
    // Five tiles of 75 make the width of 375, and two rows of 58 make the height of 116. Tile 9 is
    // in row 1, column 4, at (300, 58), and tile 8 in column 3, at x = 225.
    EXPECT_EQ(panel->videoCollectionView()->geometry(), QRect(31, 29, 375, 116));
    EXPECT_EQ(tiles(panel->videoCollectionView())[9]->geometry(), QRect(300, 58, 75, 58));
    EXPECT_EQ(tiles(panel->musicCollectionView())[8]->geometry(), QRect(225, 58, 75, 58));
    EXPECT_EQ(panel->musicCollectionView()->y(), 29 + 116 + 17 + 29);

    testclicks::click(tiles(panel->videoCollectionView())[1], QPoint(10, 10));
    testclicks::click(tiles(panel->musicCollectionView())[8], QPoint(10, 10));
    // A tile's position in its grid is also the index of its address, so reordering one without
    // the other would open the wrong site.
    EXPECT_EQ(openedUrls, (std::vector<std::string>{panel->videoUrlArray()[1], panel->musicUrlArray()[8]}));
    for (const auto* urls : {&panel->videoUrlArray(), &panel->musicUrlArray()})
        for (const std::string& url : *urls)
            EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) << url;
}

TEST_F(RulePanelTest, TheTabsSwitchAndALanguageChangeReturnsToTheFixedRules) {
    addRule("kept.example");
    CCCustomSegmentControl* tabs = panel->segmentControl();
    EXPECT_EQ(tabs->geometry(), QRect(108, 35, 220, 29));
    // The control is 220 wide with two tabs, so x = 165 is the middle of the second.
    testclicks::click(tabs, QPoint(165, 10));
    EXPECT_FALSE(panel->AlreadyView()->isVisible());
    EXPECT_TRUE(panel->MyRuleView()->isVisible());
    EXPECT_EQ(panel->selectIndex(), 1);
    // Leaves unfinished text in the input, which the language rebuild is expected to drop.
    type("half.typed");
    testclicks::click(input()->placeLabel(), QPoint(5, 5));
    EXPECT_FALSE(input()->hasPlaceLabel()) << "a click removes the placeholder for good";
    input()->setTextQuietly(QString());
    EXPECT_FALSE(input()->hasPlaceLabel());

    chooseLanguage("zh-Hans-CN");
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    flushDeletes();
    EXPECT_TRUE(panel->AlreadyView()->isVisible());
    EXPECT_FALSE(panel->MyRuleView()->isVisible());
    EXPECT_EQ(panel->segmentControl()->titleArray(), (std::vector<std::string>{"固定规则", "自定义规则"}));
    EXPECT_EQ(input()->text(), "");
    // Emptying the old input did not bring its placeholder back. The rebuild does, now in the new
    // language.
    ASSERT_TRUE(input()->hasPlaceLabel());
    EXPECT_EQ(input()->placeLabel()->text(), "输入域名，例如 example.com");
    EXPECT_EQ(shownRules(), std::vector<std::string>{"kept.example"});
    EXPECT_EQ(panel->findChildren<CCCustomSegmentControl*>().size(), 1u);
}

TEST_F(RulePanelTest, ThePanelOpensTheHowToWindowAndClosesItWhenItGoes) {
    testclicks::click(panel->howToButton(), QPoint(5, 5));
    // A QPointer becomes null when its window is deleted, so the test can go on asking about
    // windows whose lifetime the panel controls.
    QPointer<CCStartSmartWindowController> first = panel->startWC();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    panel->howTostart();
    QPointer<CCStartSmartWindowController> second = panel->startWC();
    EXPECT_NE(second, first);
    // The replaced window may be already deleted or merely closed, and both pass.
    EXPECT_FALSE(first && first->isVisible()) << "one how-to window at a time";

    panel.reset();
    EXPECT_FALSE(second && second->isVisible());
    // Closing happens at once but deletion is deferred, so the pointer is required to be null only
    // after these events are delivered.
    flushDeletes();
    EXPECT_FALSE(second);
}

TEST_F(RulePanelTest, ALanguageChangeAfterThePanelWentAwayIsNotObserved) {
    panel->hide(); // the popover closes: the panel stops observing
    // A rebuild would replace this control, so finding the same pointer after the post shows that
    // none took place.
    CCCustomSegmentControl* tabs = panel->segmentControl();
    chooseLanguage("zh-Hans-CN");
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    EXPECT_EQ(panel->segmentControl(), tabs);
}

/*
 * Exercises the main window: its title bar strip with the user's name and badge, the user menu,
 * and closing by keyboard. The fixture builds the controller, shows its window and keeps pointers
 * to both. Tests change the signed-in user, have the strip redrawn through refreshUser() or a
 * notification, and then click at positions in the window or call the menu's handlers. Login
 * windows and VIP panels are read from the sandbox's records.
 */
#include "app/CCHomeWC.h"

#include "app/CCHomeViewController.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCImage.h"
#include "common/CCViewTag.h"
#include "common/CCWindowChrome.h"
#include "tests/app/HomeScreenSandbox.h"
#include "tests/common/MouseClicks.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>

using namespace hometest;

namespace {

class CCHomeWCTest : public HomeScreenSandbox {
protected:
    void SetUp() override {
        HomeScreenSandbox::SetUp();
        controller = new CCHomeWC();
        window = controller->window();
        window->show();
    }
    // The window is deleted while the sandbox is still set up. If it were already gone, the
    // QPointer would be null and the delete would do nothing.
    void TearDown() override {
        delete window.data(); // takes its controller with it
        HomeScreenSandbox::TearDown();
    }

    QWidget* bar() const { return CCWindowChrome::titleBarContainer(window); }
    QRect stripRect() const { return controller->userView()->geometry(); }
    // geometry() is relative to the parent widget, so this gives strip coordinates only for direct
    // children of the strip.
    QRect inStrip(QWidget* view) const { return view->geometry(); }
    // QIcon has no comparison of its own, so icons are drawn at the badge's size and compared as
    // images.
    static QImage drawn(const QIcon& icon) { return icon.pixmap(QSize(42, 34)).toImage(); }
    // The click goes to the window, so the label's centre is first mapped into window coordinates.
    void clickName() {
        QPoint at = controller->userNameLabel()->mapTo(window, controller->userNameLabel()->rect().center());
        testclicks::click(window, at);
    }

    // Not owned here: it is valid only as long as the window lives.
    CCHomeWC* controller = nullptr;
    QPointer<QMainWindow> window;
};

TEST_F(CCHomeWCTest, WindowCarriesTheHomeScreenUnderADarkBar) {
    EXPECT_EQ(window->size(), QSize(300, 497));
    EXPECT_TRUE(window->windowTitle().isEmpty());
    EXPECT_NE(qobject_cast<CCHomeViewController*>(window->centralWidget()), nullptr);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->geometry(), QRect(0, 0, 300, 42));
    EXPECT_EQ(controller->userView()->parentWidget(), bar());
    EXPECT_EQ(bar()->children().indexOf(controller->userView()), 0) << "the strip lies behind the bar's views";
    EXPECT_EQ(stripRect().right() + 1, 300);
    EXPECT_EQ(stripRect().height(), 42);
}

TEST_F(CCHomeWCTest, StripLooksSignedOutAndSignedIn) {
    // Signed out: the prompt in white, no badge, the name 14 from the strip's right edge.
    EXPECT_EQ(controller->userNameLabel()->text(), text("Login"));
    EXPECT_EQ(controller->userNameLabel()->textColor(), QColor(Qt::white));
    EXPECT_TRUE(controller->VIPView()->isHidden());
    EXPECT_EQ(inStrip(controller->userNameLabel()).right() + 1, stripRect().width() - 14);
    // The picture is centred in the 42 high strip: (42 - 20) / 2 = 11. The badge below follows the
    // same rule: (42 - 34) / 2 = 4.
    EXPECT_EQ(inStrip(controller->userImage()), QRect(0, 11, 20, 20));
    EXPECT_EQ(inStrip(controller->userImage()).right() + 1 + 8, inStrip(controller->userNameLabel()).left());

    struct Case {
        bool vip;
        const char* badge;
    } cases[] = {{true, "VIP_gold_normal"}, {false, "VIP_grey_normal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badge);
        signIn(c.vip);
        // The name is matched as a string, so its spelling has to agree with the one the observer
        // registered.
        platform::NotificationCenter::defaultCenter().postNotification("RefershUserHead");
        EXPECT_EQ(controller->userNameLabel()->text(), text("VelmoraID") + ":4242");
        EXPECT_EQ(controller->userNameLabel()->textColor(), QColor(124, 218, 205));
        ASSERT_FALSE(controller->VIPView()->isHidden());
        EXPECT_EQ(drawn(controller->VIPView()->image()), drawn(CCImage::imageNamed(c.badge)));
        EXPECT_EQ(inStrip(controller->VIPView()), QRect(stripRect().width() - 14 - 42, 4, 42, 34));
        // With a badge, the badge takes the place at the right edge and the name moves to 8 left
        // of it; signed out, the name itself ends 14 from the edge.
        EXPECT_EQ(inStrip(controller->userNameLabel()).right() + 1 + 8, inStrip(controller->VIPView()).left());
    }
}

TEST_F(CCHomeWCTest, StripHidesWhileAPageCoversTheHomeScreen) {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.postNotification("HomeWillDisappearName");
    EXPECT_TRUE(controller->userView()->isHidden());
    center.postNotification("HomeWillAppearName");
    EXPECT_FALSE(controller->userView()->isHidden());
}

TEST_F(CCHomeWCTest, NameClickOpensTheLoginWindowOrTheUserMenu) {
    clickName();
    EXPECT_EQ(loginTitles, std::vector<std::string>{text("Login")});
    EXPECT_EQ(controller->userMsgBox(), nullptr);

    signIn(false);
    controller->refreshUser();
    clickName();
    QPointer<QWidget> menu = controller->userMsgBox();
    ASSERT_NE(menu, nullptr);
    // The left edge is 300 - 26 - 133 = 141, and the height of 99 holds three entries of 33 each.
    // Their tags run from 100 to 102 from top to bottom.
    EXPECT_EQ(menu->geometry(), QRect(300 - 26 - 133, 52, 133, 99));
    EXPECT_EQ(controller->overView()->geometry(), window->centralWidget()->rect());
    for (int i = 0; i < 3; ++i) {
        auto* entry = qobject_cast<CCCustomButton*>(CCViewTag::viewWithTag(menu, 100 + i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->geometry(), QRect(0, 33 * i, 133, 33));
    }
    EXPECT_EQ(qobject_cast<CCCustomButton*>(CCViewTag::viewWithTag(menu, 102))->title(), text("Logout"));

    clickName(); // a second click changes nothing
    EXPECT_EQ(controller->userMsgBox(), menu.data());
    EXPECT_EQ(loginTitles.size(), 1u);

    // A click beside the menu closes it.
    testclicks::click(window, QPoint(20, 300));
    EXPECT_EQ(controller->userMsgBox(), nullptr);
    // The controller forgets the menu at once, but the widget may be deleted later, so its end is
    // waited for.
    EXPECT_TRUE(testsupport::waitUntil([&] { return menu.isNull(); }, 1000));
}

TEST_F(CCHomeWCTest, UserMenuEntries) {
    signIn(true);
    controller->refreshUser();
    for (int index : {0, 1}) {
        // A click on an entry closes the menu, so it is opened anew for each pass.
        controller->userNameClick();
        auto* entry = CCViewTag::viewWithTag(controller->userMsgBox(), 100 + index);
        testclicks::click(entry, entry->rect().center());
        EXPECT_EQ(controller->userMsgBox(), nullptr) << "the menu closes first";
        ASSERT_NE(controller->tipBox(), nullptr);
        EXPECT_EQ(controller->tipBox()->title(), text("Versionnotsupport"));
        EXPECT_EQ(controller->tipBox()->oneBtnName(), text("Ok"));
    }
    controller->userNameClick();
    // Calls the handler directly with the index of the entry tagged 102, whose title is checked as
    // Logout in the test above.
    controller->userMenuClick(2);
    EXPECT_FALSE(UserViewModel::sharedBaseViewModel().isLogin());
    EXPECT_EQ(controller->userNameLabel()->text(), text("Login")) << "redrawn at once";
    EXPECT_TRUE(controller->VIPView()->isHidden());
}

TEST_F(CCHomeWCTest, BadgeOpensTheVipPanel) {
    signIn(true);
    // The badge is hidden until the strip is redrawn for a signed-in user, so this has to come
    // before the click.
    controller->refreshUser();
    QWidget* badge = controller->VIPView();
    testclicks::click(window, badge->mapTo(window, badge->rect().center()));
    EXPECT_EQ(vipPanels, 1);
    EXPECT_NE(controller->box(), nullptr);
}

// On macOS Qt reports the Command key as ControlModifier, so that is the modifier sent here. The
// letter alone and the modifier with another letter must both leave the window open.
TEST_F(CCHomeWCTest, CommandWClosesTheWindowOtherKeysDoNot) {
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_W ? "w" : "q");
        QApplication::sendEvent(window, &event);
    };
    press(Qt::Key_W, Qt::NoModifier);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    // The window must not delete itself on closing: the pointer stays set, and TearDown() does the
    // deleting.
    EXPECT_FALSE(window.isNull()) << "closing keeps the window and its home screen";
}

} // namespace

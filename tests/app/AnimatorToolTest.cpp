/*
 * Checks how a page slides over its presenter and away again. Presenting places the page at its
 * outer frame on the window's content and moves it in; dismissing moves it out and deletes it,
 * with a shield catching clicks meanwhile. A slide over the home screen posts two notifications,
 * the second of which makes it refresh; a slide over another widget posts neither.
 */
#include "app/AnimatorTool.h"

#include "app/CCDisplayItemView.h"
#include "app/CCHomeViewController.h"
#include "tests/app/HomeScreenSandbox.h"

#include <QMainWindow>

#include <memory>

using namespace hometest;

namespace {

// Runs the home screen in a real window inside the sandbox. The window owns home as its central
// widget, so home is valid only until TearDown drops the window, which happens before the sandbox
// is taken down.
class AnimatorToolTest : public HomeScreenSandbox {
protected:
    void SetUp() override {
        HomeScreenSandbox::SetUp();
        window = std::make_unique<QMainWindow>();
        window->setFixedSize(300, 497);
        home = new CCHomeViewController;
        window->setCentralWidget(home);
        window->show();
    }
    void TearDown() override {
        window.reset();
        HomeScreenSandbox::TearDown();
    }

    std::unique_ptr<QMainWindow> window;
    CCHomeViewController* home = nullptr;
};

TEST_F(AnimatorToolTest, PageSlidesInOverTheHomeScreenAndOutAgain) {
    testsupport::NotificationLog notes({"HomeWillDisappearName", "HomeWillAppearName"});
    // Deleting the page clears the QPointer, and the test waits for that to see the slide end.
    QPointer<QWidget> page = new QWidget;
    AnimatorTool::presentViewController(home, page, std::make_shared<AnimatorTool>());
    EXPECT_EQ(notes.names(), std::vector<std::string>{"HomeWillDisappearName"}) << "posted as the slide starts";
    EXPECT_EQ(page->parentWidget(), home) << "on the window's content, above everything there";
    // Qt moves a raised widget to the end of its parent's children, so last means topmost.
    EXPECT_EQ(home->children().last(), page.data());
    EXPECT_EQ(page->geometry(), AnimatorTool::kOutFrame);
    EXPECT_EQ(AnimatorTool::presentingViewController(page), home);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->geometry() == AnimatorTool::kInFrame; }, 1500));

    AnimatorTool::dismissViewController(page);
    AnimatorTool::dismissViewController(page); // a second back while leaving does nothing
    EXPECT_EQ(notes.names(), (std::vector<std::string>{"HomeWillDisappearName", "HomeWillAppearName"}));
    // A plain view over the page takes the clicks during the slide.
    QWidget* shield = qobject_cast<QWidget*>(home->children().last());
    ASSERT_NE(shield, page.data());
    EXPECT_EQ(shield->geometry(), home->geometry());
    EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }, 1500)) << "the page goes at the end";
    // Gives the shield a little time, as it may go later than the page.
    testsupport::processEventsFor(20);
    EXPECT_FALSE(home->children().contains(shield));
}

TEST_F(AnimatorToolTest, PagesOfOtherPresentersSlideWithoutNotifications) {
    testsupport::NotificationLog notes({"HomeWillDisappearName", "HomeWillAppearName"});
    auto* presenter = new QWidget(home);
    presenter->setGeometry(AnimatorTool::kInFrame);
    QPointer<QWidget> page = new QWidget;
    AnimatorTool::presentViewController(presenter, page, std::make_shared<AnimatorTool>());
    // The page becomes a sibling of its presenter, not a child.
    EXPECT_EQ(page->parentWidget(), home);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->geometry() == AnimatorTool::kInFrame; }, 1500));
    AnimatorTool::dismissViewController(page);
    EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }, 1500));
    EXPECT_TRUE(notes.names().empty());
}

// A page of a module that cannot see the animator asks for its dismissal with a signal.
class SignallingPage : public QWidget {
    Q_OBJECT
signals:
    // Q_OBJECT in a source file needs the generated .moc file included at its end.
    void dismissRequested();
};

TEST_F(AnimatorToolTest, PageSignallingDismissRequestedIsSlidOutByItsPresenter) {
    QPointer<SignallingPage> page = new SignallingPage;
    AnimatorTool::presentViewController(home, page, std::make_shared<AnimatorTool>());
    // No dismiss call here: presentViewController must have connected the signal.
    emit page->dismissRequested();
    EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }, 1500));
}

TEST_F(AnimatorToolTest, HomeRowsPresentTheirPagesAndTheHomeRefreshesWhenOneLeaves) {
    home->bottomItemView()->clickEvent();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(AnimatorTool::presentingViewController(pages[0]), home);
    // Drops the requests made so far, so the one awaited below can only come from the refresh.
    service.clearRequests();
    AnimatorTool::dismissViewController(pages[0]);
    EXPECT_TRUE(service.waitForRequests("v4/client/conf.do", 1)) << "HomeWillAppearName refreshes";
}

} // namespace

#include "AnimatorToolTest.moc"

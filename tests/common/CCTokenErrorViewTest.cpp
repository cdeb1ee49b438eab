/*
 * Plays through the session-error dialog against a scripted account. A press on the box either
 * starts a sign-in, whose completion the test keeps and answers when it likes, or closes the
 * window. The dialog also watches windows closing and signs the user out on the first close,
 * unless a sign-in has succeeded. The tests therefore count sign-ins and sign-outs rather than
 * look only at the window.
 */
#include "common/CCTokenErrorView.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowChrome.h"
#include "tests/common/MouseClicks.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A scripted account: records sign-ins and sign-outs; the test answers the pending sign-in.
struct FakeAccount {
    bool signedIn = true;
    int signIns = 0;
    int signOuts = 0;
    std::string lastOpenId, lastPassword;
    // Stored instead of run, so a test can look at the dialog while the sign-in is still open, or
    // answer after the dialog is gone.
    CCTokenErrorView::SignInCompletion pending;

    // The actions are static and capture this object, so it must stay at its address until they
    // are replaced.
    void install() {
        CCTokenErrorView::setSessionActions({
            [this] { return signedIn; },
            [] { return std::pair<std::string, std::string>("a@b.example", "typed pw"); },
            [this](const std::string& openId, const std::string& password, CCTokenErrorView::SignInCompletion done) {
                ++signIns;
                lastOpenId = openId;
                lastPassword = password;
                pending = std::move(done);
            },
            [this] {
                ++signOuts;
                signedIn = false;
            },
        });
    }
};

struct CCTokenErrorViewTest : testing::Test {
    // Declared before the dialog, so it is destroyed after it.
    FakeAccount account;
    std::unique_ptr<CCTokenErrorView> dialog;

    void SetUp() override {
        account.install();
        dialog = std::make_unique<CCTokenErrorView>("Session ended");
        dialog->show();
    }
    // The dialog goes first, while the actions are still installed, in case its end calls one of
    // them.
    void TearDown() override {
        dialog.reset();
        CCTokenErrorView::setSessionActions({});
    }
    QWidget* window() { return dialog->box()->window(); }
    // The click is aimed at a point, so it goes to whatever lies on top there, which may be the
    // loading overlay and not the button.
    void press(int index) {
        CCCustomButton* button = index == 0 ? dialog->box()->sureBtn() : dialog->box()->cancelBtn();
        testclicks::click(window(), button->geometry().center());
    }
};

} // namespace

TEST_F(CCTokenErrorViewTest, OffersLoginAgainAndClose) {
    auto& language = CCLanguageManager::shareInstance();
    CCCustomTipBox* box = dialog->box();
    EXPECT_EQ(box->title(), "Session ended");
    EXPECT_EQ(box->BtnType(), 1);
    EXPECT_EQ(box->oneBtnName(), language.localizedStringForKey("Loginagain", ""));
    EXPECT_EQ(box->secondBtnName(), language.localizedStringForKey("Close", ""));
    EXPECT_FALSE(dialog->isLogin());
    EXPECT_FALSE(dialog->isClickLoginBtn());
}

TEST_F(CCTokenErrorViewTest, TwoQuickLoginAgainClicksSignInOnceAndSuccessCloses) {
    press(0);
    press(0);
    EXPECT_EQ(account.signIns, 1);
    EXPECT_EQ(account.lastOpenId, "a@b.example");
    EXPECT_EQ(account.lastPassword, "typed pw");
    ASSERT_NE(dialog->loadingView(), nullptr);
    EXPECT_EQ(dialog->loadingView()->geometry(),
              QRect(0, CCWindowChrome::kBarHeight, window()->width(), window()->height() - CCWindowChrome::kBarHeight))
        << "the overlay covers everything below the bar";

    // Status 1 is what counts as success; the next test passes true with status 2 and with 0, and
    // the dialog stays open.
    account.pending(true, 1, std::nullopt);
    EXPECT_EQ(dialog->loadingView(), nullptr);
    EXPECT_TRUE(dialog->isLogin());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(account.signOuts, 0) << "closing after a successful sign-in keeps the user";
}

TEST_F(CCTokenErrorViewTest, ASignInAnsweredWithAnotherStatusShowsItsMessageAndStaysOpen) {
    press(0);
    account.pending(true, 2, std::string("Try later"));
    EXPECT_EQ(dialog->box()->title(), "Try later");
    EXPECT_TRUE(window()->isVisible());
    // The flag has to drop back after a failed answer, or the second press below would start no
    // sign-in.
    EXPECT_FALSE(dialog->isClickLoginBtn());
    EXPECT_EQ(dialog->loadingView(), nullptr);

    press(0); // the user may try again
    EXPECT_EQ(account.signIns, 2);
    account.pending(true, 0, std::string("  "));
    EXPECT_EQ(dialog->box()->title(), "Try later") << "a blank message keeps the old one";
}

TEST_F(CCTokenErrorViewTest, CloseSignsOutAndTheCloseAsksOnceMore) {
    press(1);
    EXPECT_FALSE(window()->isVisible());
    // One sign-out comes from the button and one from the window closing. The second is counted
    // although the first has already cleared signedIn.
    EXPECT_EQ(account.signOuts, 2);
    QWidget other;
    other.show();
    other.close();
    EXPECT_EQ(account.signOuts, 2) << "observing stopped at the first window-will-close";
}

TEST_F(CCTokenErrorViewTest, LoginAgainWithNobodySignedInOnlyCloses) {
    account.signedIn = false;
    press(0);
    EXPECT_EQ(account.signIns, 0);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(dialog->isClickLoginBtn());
}

// The dialog reacts to the close of any window, not just its own. The fake sign-out leaves nobody
// signed in, so "Login again" can then only close the box.
TEST_F(CCTokenErrorViewTest, AnotherWindowClosingSignsOutWhileTheBoxStays) {
    QWidget other;
    other.show();
    other.close();
    EXPECT_EQ(account.signOuts, 1);
    EXPECT_TRUE(window()->isVisible());
    account.signedIn = false;
    press(0);
    EXPECT_EQ(account.signIns, 0);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(CCTokenErrorViewTest, ADialogDestroyedDuringItsSignInIgnoresTheLateAnswer) {
    press(0);
    // A copy, so the completion outlives the dialog that made it; it must notice by itself that
    // the dialog is gone.
    auto late = account.pending;
    dialog.reset();
    late(true, 1, std::nullopt); // must not touch the destroyed dialog
    SUCCEED();
}

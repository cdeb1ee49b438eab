// The account window: the sign-in form against the stand-in service (checks, blink, remembered
// login, the eye, the text filter) and the VIP panel's texts.
#include "app/CCCustomPopBox.h"

#include "BaseViewModel/ClientManagerViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCViewTag.h"
#include "dao/KeyValueDao.h"
#include "dao/SettingsDatabase.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/QBNetworkClient.h"
#include "service/QBNetworkPackRequest.h"
#include "tests/common/MouseClicks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <chrono>

using nlohmann::ordered_json;
using testsupport::ServiceReply;

namespace {

// Looks the text up at the moment of the call, so expected values follow the language a test has
// just chosen.
std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

ordered_json userFields() {
    return {{"userId", 77}, {"openId", "me@mail.org"}, {"token", "T"}, {"isVip", false}};
}

// The box is one shared instance for the whole run, so whatever a test leaves in it reaches the
// next one. SetUp and TearDown therefore reset the stored user, the settings and the fields.
struct CCCustomPopBoxTest : testing::Test {
    testsupport::ScratchDir dir;
    testsupport::ServiceStandIn service;
    CCCustomPopBox& box = CCCustomPopBox::shareInstance();

    // The order matters: the settings, database path and service root are in place before the
    // window opens, and the remembered login is dropped first so that opening cannot fill the form
    // from an earlier test.
    void SetUp() override {
        service.installSettings(dir.path());
        service.setReply("txt", ServiceReply::rawBody("198.51.100.20"));
        SettingsDatabase::setPath(dir.file("orLUX.data"));
        // The table goes into the file named just above, so the path has to be set first.
        ASSERT_TRUE(KeyValueDao().createTable());
        // The service root is fixed once per run; this test's requests go to its own stand-in.
        QBNetworkPackRequest::setServiceRootProvider([root = service.baseUrl()] { return root; });
        platform::UserDefaults::standardUserDefaults().setFilePath(dir.file("defaults.ini"));
        chooseLanguage("en-CN");
        UserViewModel::sharedBaseViewModel().setUser(std::nullopt);
        StatusViewModel::sharedBaseViewModel().setLoginDic(std::nullopt);
        open();
        // The shared form keeps typed texts between openings; each test starts empty.
        for (QLineEdit* field : {box.userNameField(), box.pwdField(), box.secretPwdField()})
            field->clear();
    }

    void TearDown() override {
        // A test may end with a sign-in still blinking. Waiting for the timer to go keeps its late
        // tick or answer out of the next test, and after 3000 ms the teardown goes on regardless.
        testsupport::waitUntil([&] { return box.puTimer() == nullptr; }, 3000);
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        UserViewModel::sharedBaseViewModel().setUser(std::nullopt);
        // Back to the application's root (the view model installs the same provider when it is made).
        ClientManagerViewModel& clients = ClientManagerViewModel::sharedBaseViewModel();
        // Capturing the reference refers to the shared view model itself, not to this local name,
        // so the provider stays valid after TearDown returns.
        QBNetworkPackRequest::setServiceRootProvider([&clients] { return clients.hostUrl(); });
        testsupport::ServiceStandIn::uninstallSettings();
        SettingsDatabase::setPath(std::nullopt);
    }

    // Posts no notification itself. A test that wants an open window renewed posts
    // ChangeLanguageName afterwards.
    static void chooseLanguage(const std::string& code) {
        CCLanguageManager::shareInstance().setUserlanguage(code);
        CCLanguageManager::shareInstance().changeBundle(code);
    }

    void open() { CCCustomPopBox::openLoginWindow(text("Login")); }

    // Types into a field the way an edit arrives: the new text, then the change report.
    void type(QLineEdit* field, const QString& value) {
        field->setText(value);
        // QLineEdit emits textEdited for user edits but not for setText, so the signal is raised
        // by hand to make the form's filter run.
        emit field->textEdited(value);
    }

    // The click goes through the box, so the centre of the view is first converted to the box's
    // coordinates.
    void click(QWidget* view) { testclicks::click(&box, view->mapTo(&box, view->rect().center())); }

    void fill(const std::string& email, const std::string& password) {
        type(box.userNameField(), QString::fromStdString(email));
        type(box.secretPwdField(), QString::fromStdString(password));
    }

    // The button is looked up by its tag on each call, because a rebuild of the form may replace
    // it. The cast is unchecked, so the tag must stay on a CCCustomButton.
    CCCustomButton* rememberBox() {
        return static_cast<CCCustomButton*>(CCViewTag::viewWithTag(box.contentView(), CCCustomPopBox::kRememberBoxTag));
    }

    // The marker keeps "no bar at all" apart from a bar whose text is empty.
    std::string tip() { return box.tipLabel() ? box.tipLabel()->text() : std::string("<none>"); }

    // All three must hold before the form takes another sign-in: the normal title, full opacity
    // and no running timer. The title or the colour alone could match in the middle of a blink.
    bool buttonReady() {
        return box.loginButton()->title() == text("Login") && box.loginButton()->textColor()->alphaF() == 1.0 &&
               box.puTimer() == nullptr;
    }
};

} // namespace

TEST_F(CCCustomPopBoxTest, TextFilterDropsOneTrailingSpaceAndCutsBeforeIdeographs) {
    struct Case {
        QString typed, shown;
    };
    const std::vector<Case> cases = {
        {"abc ", "abc"},
        {"abc  ", "abc "},
        {u"abc中"_qs, "abc"},
        {u"ab中cd"_qs, "ab"},
        {u"ab一cd"_qs, u"ab一cd"_qs},
        {u"ab\u9FFFcd"_qs, u"ab\u9FFFcd"_qs},
        {u"ab\u9FFEcd"_qs, "ab"},
        {u"x中 "_qs, "x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        type(box.userNameField(), c.typed);
        EXPECT_EQ(box.userNameField()->text(), c.shown) << c.typed.toStdString();
        type(box.secretPwdField(), c.typed);
        EXPECT_EQ(box.secretPwdField()->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(box.pwdField()->text(), c.shown) << "the twin follows: " << c.typed.toStdString();
    }
    type(box.pwdField(), "secret");
    type(box.pwdField(), "");
    EXPECT_EQ(box.secretPwdField()->text(), "") << "emptying the shown field empties its twin";
}

TEST_F(CCCustomPopBoxTest, InvalidInputShowsOneMessageAndSendsNothing) {
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(-2)); // a refusal without a message
    struct Case {
        std::string email, password;
        bool accepted;
    };
    // Passwords of 6 to 50 characters pass, and 5 and 51 lie just outside. An address without a
    // dot after the @ part, or an empty one, is refused as well.
    const std::vector<Case> cases = {
        {"me@mail.org", std::string(5, 'p'), false},
        {"me@mail.org", std::string(51, 'p'), false},
        {"me@mail", "password", false},
        {"", "password", false},
        {"me@mail.org", std::string(6, 'p'), true},
        {"me@mail.org", std::string(50, 'p'), true},
    };
    // Counts the requests expected so far. A refused case must leave the service's count at this
    // number, and an accepted one raises it by one.
    size_t sent = 0;
    for (const Case& c : cases) {
        fill(c.email, c.password);
        click(box.loginButton());
        if (c.accepted) {
            ++sent;
            ASSERT_TRUE(service.waitForRequests(LOGIN_ACCOUNT_URL, sent)) << c.password.size();
            EXPECT_EQ(service.lastRequest(LOGIN_ACCOUNT_URL)->json->at("openId"), c.email);
            // A click during the blink is ignored, so the next case has to wait until the button
            // is ready again.
            ASSERT_TRUE(testsupport::waitUntil([&] { return buttonReady(); }, 3000));
            EXPECT_EQ(tip(), "<none>") << "a refusal without a message shows no bar";
        } else {
            EXPECT_EQ(tip(), text("Pleaseenterthecorrectemailaccount")) << c.email << " " << c.password.size();
            EXPECT_EQ(service.requestCount(LOGIN_ACCOUNT_URL), sent);
        }
    }
    type(box.userNameField(), "x");
    EXPECT_EQ(tip(), "<none>") << "the next edit takes the bar away";
}

TEST_F(CCCustomPopBoxTest, SignInBlinksIgnoresClicksAndStoresTheLoginOnSuccess) {
    ServiceReply reply = ServiceReply::envelope(1, std::nullopt, userFields());
    // The answer is held back for 1300 ms so that the blink can be watched and a second click
    // tried while the request is still open.
    reply.delayMs = 1300;
    service.setReply(LOGIN_ACCOUNT_URL, reply);
    fill("me@mail.org", "typed pw");
    ASSERT_TRUE(box.isVisible());
    click(box.loginButton());
    EXPECT_EQ(box.loginButton()->title(), text("loading"));
    // A colour keeps its alpha in whole steps, so 0.3 does not come back exactly. Full opacity
    // does, which is why the later check can use equality.
    EXPECT_NEAR(box.loginButton()->textColor()->alphaF(), 0.3, 0.01) << "the immediate first tick";
    EXPECT_EQ(box.loginIndex(), 1);
    // Ticks alternate: the first dims the title to 0.3 and the second brings it back to full.
    ASSERT_TRUE(testsupport::waitUntil([&] { return box.loginIndex() == 2; }, 2000));
    EXPECT_EQ(box.loginButton()->textColor()->alphaF(), 1.0);

    click(box.loginButton());
    ASSERT_TRUE(service.waitForRequests(LOGIN_ACCOUNT_URL, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !box.isVisible(); }, 5000)) << "success closes the window";
    EXPECT_EQ(service.requestCount(LOGIN_ACCOUNT_URL), 1u) << "a click while blinking does nothing";
    // The answer only marks the index. The timer is still running at this point, and its next tick
    // sees the mark and restores the button, which the last wait checks.
    EXPECT_EQ(box.loginIndex(), CCCustomPopBox::kLoginAnswered);
    EXPECT_TRUE(UserViewModel::sharedBaseViewModel().isLogin());
    EXPECT_EQ(*StatusViewModel::sharedBaseViewModel().loginDic(),
              (ordered_json{{"pwd", "typed pw"}, {"email", "me@mail.org"}}))
        << "stored whatever the remember box shows";
    ASSERT_TRUE(testsupport::waitUntil([&] { return buttonReady(); }, 2000)) << "the next tick ends the blink";
}

TEST_F(CCCustomPopBoxTest, RememberBoxDecidesWhetherTheNextOpeningFillsThePassword) {
    // With selectPot false, opening fills in the e-mail but leaves the password empty, although
    // one is stored.
    StatusViewModel::sharedBaseViewModel().setLoginDic(
        ordered_json{{"email", "me@mail.org"}, {"pwd", "remembered"}, {"selectPot", false}});
    open();
    EXPECT_EQ(box.userNameField()->text(), "me@mail.org");
    EXPECT_EQ(box.secretPwdField()->text(), "");
    EXPECT_EQ(CCCustomPopBox::imageName(rememberBox()), "CurrentLine_Icon_Uncheck");

    click(rememberBox());
    EXPECT_EQ(CCCustomPopBox::imageName(rememberBox()), "CurrentLine_Icon_Check");
    EXPECT_EQ(StatusViewModel::sharedBaseViewModel().loginDic()->at("selectPot"), true) << "stored at once";
    EXPECT_EQ(box.secretPwdField()->text(), "") << "the fields keep their text";
    // Only an opening reads the stored choice, so the window has to be opened again before the
    // password appears.
    box.close();
    open();
    EXPECT_EQ(box.secretPwdField()->text(), "remembered");
    EXPECT_EQ(box.pwdField()->text(), "remembered");

    click(box.rememberLabel());
    EXPECT_EQ(StatusViewModel::sharedBaseViewModel().loginDic()->at("selectPot"), false) << "the label ticks too";
    // Opening again without closing must also apply the choice: both fields held "remembered"
    // until now, and the password has to be emptied, not merely left unfilled.
    open();
    EXPECT_EQ(box.secretPwdField()->text(), "");
}

TEST_F(CCCustomPopBoxTest, FailedSignInShowsTheServiceMessageAndKeepsTheForm) {
    service.setReply(LOGIN_ACCOUNT_URL, ServiceReply::envelope(0, "Wrong password"));
    fill("me@mail.org", "typed pw");
    click(box.loginButton());
    // The answer arrives through the event loop, so the bar is waited for and not read straight
    // after the click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return box.tipLabel() != nullptr; }, 5000));
    EXPECT_EQ(tip(), "Wrong password");
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.secretPwdField()->text(), "typed pw");
    EXPECT_FALSE(StatusViewModel::sharedBaseViewModel().loginDic().has_value());
    ASSERT_TRUE(testsupport::waitUntil([&] { return buttonReady(); }, 2000));
    click(box.loginButton());
    // The same refusal is still set as the reply, so the bar is read right after the click, before
    // a second answer could bring it back.
    EXPECT_EQ(tip(), "<none>") << "the next sign-in click takes the bar away";
}

// The form keeps two password fields with the same text, one masked and one plain, and the eye
// swaps which of them is shown. A rebuild after a language change starts again with the masked
// one.
TEST_F(CCCustomPopBoxTest, EyeShowsThePasswordUntilTheFormIsRebuilt) {
    type(box.secretPwdField(), "hidden pw");
    click(box.eyeButton());
    EXPECT_TRUE(box.secretPwdField()->isHidden());
    EXPECT_FALSE(box.pwdField()->isHidden());
    EXPECT_EQ(box.pwdField()->text(), "hidden pw");
    EXPECT_EQ(CCCustomPopBox::imageName(box.eyeButton()), "eye_on");

    chooseLanguage("zh-Hans-CN");
    // The notification comes after the new bundle is in place, because the form is rebuilt from
    // whatever language is current at that moment.
    platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
    EXPECT_EQ(box.title(), text("Login"));
    EXPECT_EQ(box.titleLabel()->text(), "登录");
    EXPECT_EQ(box.loginButton()->title(), "登录");
    EXPECT_EQ(box.userNameField()->placeholderText().toStdString(), text("Email"));
    EXPECT_TRUE(box.pwdField()->isHidden());
    EXPECT_FALSE(box.secretPwdField()->isHidden());
    EXPECT_EQ(CCCustomPopBox::imageName(box.eyeButton()), "eye_close");
}

TEST_F(CCCustomPopBoxTest, SignUpAndForgottenPasswordAnswerVersionNotSupported) {
    for (auto button : {box.registerButton(), box.forgetButton()}) {
        click(button);
        ASSERT_NE(box.tipBox(), nullptr);
        EXPECT_EQ(box.tipBox()->title(), text("Versionnotsupport"));
        EXPECT_EQ(box.tipBox()->BtnType(), 0);
        EXPECT_EQ(box.tipBox()->oneBtnName(), text("Ok"));
        // The window is taken before the click, so its visibility can be read afterwards without
        // asking the box for its tip again. It must be closed before the second button is tried.
        QWidget* window = box.tipBox()->window();
        EXPECT_TRUE(window->isVisible());
        testclicks::click(window, box.tipBox()->sureBtn()->geometry().center());
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_EQ(service.requestCount(LOGIN_ACCOUNT_URL), 0u);
}

TEST_F(CCCustomPopBoxTest, VipPanelTexts) {
    // The end time is given in seconds since the epoch, so adding or subtracting 86400 puts it one
    // day ahead or one day back.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    struct Case {
        const char* name;
        std::optional<std::pair<bool, double>> user; // isVip, vipEndTime
        const char* language;
        bool validity;
        std::string badge;
    };
    // The end time decides what is shown, not isVip: zero gives the "not opened" text, and a past
    // time gives the badge whether the flag is true or false. The language only picks which badge
    // picture is used.
    const std::vector<Case> cases = {
        {"signed out", std::nullopt, "en-CN", false, ""},
        {"never a VIP", std::pair{false, 0.0}, "en-CN", false, ""},
        {"VIP in time", std::pair{true, now + 86400}, "en-CN", true, ""},
        {"expired, English", std::pair{true, now - 86400}, "en-CN", true, "expired_en"},
        {"expired, Chinese", std::pair{false, now - 86400}, "zh-Hant-CN", true, "expired_cn"},
    };
    for (const Case& c : cases) {
        chooseLanguage(c.language);
        // Stays empty for the signed-out case, so that setUser below removes the user left by the
        // case before.
        std::optional<User> user;
        if (c.user) {
            user.emplace();
            user->setUserId(77);
            user->setOpenId(std::string("me@mail.org"));
            user->setToken(std::string("T"));
            user->setIsVip(c.user->first);
            user->setVipEndTime(c.user->second);
        }
        UserViewModel::sharedBaseViewModel().setUser(user);
        // The panel is reached through an untyped handle, which is held for the whole pass because
        // the plain pointer below is used up to its end.
        std::shared_ptr<void> handle = CCCustomPopBox::openVipPanel();
        auto* panel = static_cast<CCCustomPopBox*>(handle.get());
        EXPECT_EQ(panel->title(), "VIP");
        EXPECT_FALSE(panel->isLoginView());
        const std::string shown = panel->vipTimeLabel()->text();
        const std::string expected = c.validity ? text("Validuntil") + ":" : text("YouhavenotopenedVIP");
        // The date after the prefix changes with the clock, so only the prefix is compared. The
        // next check asks whether anything follows it, which must be so just for users with an end
        // time.
        EXPECT_EQ(shown.substr(0, expected.size()), expected) << c.name << ": " << shown;
        EXPECT_EQ(shown.size() > expected.size(), c.validity) << c.name << ": " << shown;
        // isVisibleTo asks whether the badge would show if the panel were shown, so the result
        // does not depend on the panel being on screen.
        EXPECT_EQ(panel->vipTimeOutImageView()->isVisibleTo(panel), !c.badge.empty()) << c.name;
        EXPECT_EQ(CCCustomPopBox::imageName(panel->vipTimeOutImageView()), c.badge) << c.name;

        platform::NotificationCenter::defaultCenter().postNotification("ChangeLanguageName");
        // A rebuild that left the old content in place would find more than seven labels.
        EXPECT_EQ(panel->findChildren<CCCustomLabel*>().size(), 7u) << c.name << ": one panel after a rebuild";
        EXPECT_EQ(panel->title(), "VIP") << "the title stays";
    }
}

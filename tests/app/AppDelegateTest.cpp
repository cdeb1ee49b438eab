// The application delegate's launch, status menu, first run, restore, Quit and window-close rule,
// on a scratch settings database and user defaults, with the stand-in service on loopback and a
// stand-in system-proxy tool that logs its arguments.
#include "app/AppDelegate.h"

#include "app/CCAboutUsWindowController.h"
#include "app/WindowLastLeftHit.h"

#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "Mapper/ServerLineMapper.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "dao/EventDao.h"
#include "dao/KeyValueDao.h"
#include "dao/Preference.h"
#include "dao/SettingsDatabase.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RawHttpClient.h"
#include "tests/common/MouseClicks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using nlohmann::ordered_json;
using testsupport::ServiceStandIn;

namespace {

// The three names differ, so a menu title shows which language picked it: only the English name is
// the bare one. An abroad of 1 marks a line outside China, 0 one inside.
ServerLineInfo makeLine(const std::string& name, const std::string& host, int port, int abroad, int mode = 0) {
    ServerLineInfo line;
    line.setCnName(name + "-cn");
    line.setTwName(name + "-tw");
    line.setEnName(name);
    line.setHost(host);
    line.setPort(port);
    line.setAbroad(abroad);
    line.setMode(mode);
    return line;
}

// The first object anywhere in `value` whose "event" is `name`.
const ordered_json* findEvent(const ordered_json& value, const std::string& name) {
    // Depth first, and an object is tested before its members. The result points into value, so
    // the caller has to keep value alive while using it.
    if (value.is_object()) {
        if (auto it = value.find("event"); it != value.end() && *it == name)
            return &value;
        // member is a proxy of the loop, but member.value() refers into the tree itself, so the
        // returned pointer stays good after the loop.
        for (const auto& member : value.items())
            if (const ordered_json* found = findEvent(member.value(), name))
                return found;
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (const ordered_json* found = findEvent(element, name))
                return found;
    }
    return nullptr;
}

// Surrounds one AppDelegate with scratch files and fakes. The store, the status view model and the
// user defaults are shared objects that outlive a test, so SetUp has to reset what they remember
// and TearDown has to undo the redirections. SetUp builds the delegate without launching it, which
// lets a test arrange its state before calling launch().
struct AppDelegateTest : testing::Test {
    testsupport::ScratchDir dir;
    ServiceStandIn service;
    // Members initialize in declaration order: toolFolder needs dir, and toolLog needs toolFolder.
    std::string toolFolder = dir.file("helper");
    std::string toolLog = toolFolder + "/tool.log";
    std::string originalDefaults;
    // Read by the provider each time it is asked, so a test can change it before a launch.
    std::string systemLanguage = "en-GB";
    std::unique_ptr<AppDelegate> delegate;
    // Notifications in the order they arrived; tests clear it before the step they look at.
    std::vector<platform::Notification> posted;
    std::vector<platform::NotificationCenter::Token> observers;
    // Counts the calls of the terminate handler, which here replaces ending the process.
    int terminated = 0;

    Preference& store = Preference::sharedPreference();
    StatusViewModel& status = StatusViewModel::sharedBaseViewModel();
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();

    void SetUp() override {
        // The helper folder lies in the scratch directory, so the tool called by the delegate is
        // the fake one and its log can be read back.
        service.installSettings(dir.path(), {{"HelperToolFolder", toolFolder}});
        // A new database per test; the shared store made its tables in an earlier one.
        SettingsDatabase::setPath(dir.file("orLUX.data"));
        KeyValueDao().createTable();
        EventDao().createTable();
        // Kept so that TearDown can point the shared defaults back to their own file.
        originalDefaults = defaults.filePath();
        defaults.setFilePath(dir.file("defaults.ini"));
        apptest::writeFakeTool(toolFolder);
        // The lambda holds this, so TearDown must remove the provider before the fixture goes.
        CCLanguageManager::setSystemLanguageProvider([this] { return systemLanguage; });
        CCLanguageManager::shareInstance().changeBundle("en-GB"); // no earlier test's language
        // The view models keep these in memory: give them a fresh store's values.
        status.setIsFirstToApp(true);
        status.setIsOpenSmart(false);
        holdLines({});
        // The names the tests check. A notification missing from this list would not show up in
        // posted, even if it was sent.
        for (const char* name : {"ChangeLanguageName", "ConnectSocksAction", "CloseSocksAction", "SwitchSmartModel",
                                 "ChooseLineAction", "MenuNotification"})
            observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) { posted.push_back(n); }));
        // Made last, when the stores, the tool and the language are in place for it.
        delegate = makeDelegate();
    }

    void TearDown() override {
        // The delegate goes first, while the stores and the fake tool it works with are still
        // there.
        delegate.reset();
        // These observers also hold this and would otherwise be called after the fixture is gone.
        for (auto token : observers)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        for (QWidget* top : QApplication::topLevelWidgets())
            top->hide();
        // Lets pending events run while the scratch paths still apply, so late work does not land
        // in the real defaults or database.
        testsupport::processEventsFor(20);
        CCLanguageManager::setSystemLanguageProvider(nullptr);
        defaults.setFilePath(originalDefaults);
        SettingsDatabase::setPath(std::nullopt);
        ServiceStandIn::uninstallSettings();
    }

    // Builds a delegate whose install script is a logging fake and whose Quit only raises
    // terminated. Tests that need a changed tool version or system language reset the old delegate
    // and call this again.
    std::unique_ptr<AppDelegate> makeDelegate() {
        auto made = std::make_unique<AppDelegate>();
        made->helperInstaller().setInstallerScriptPath(dir.file("install.sh"));
        made->helperInstaller().setBuiltToolPath(std::nullopt);
        made->helperInstaller().setRunsAsRoot(true);
        made->setTerminate([this] { ++terminated; });
        apptest::writeFakeInstaller(dir.file("install.sh"), dir.file("installer.log"));
        return made;
    }

    // Makes the line view model hold these lines (through the store, not due for a fetch).
    void holdLines(const std::vector<ServerLineInfo>& lines) {
        ordered_json list = ordered_json::array();
        for (const ServerLineInfo& line : lines)
            list.push_back(ServerLineMapper::infoToDictWithInfo(line));
        store.setLineInfo(ordered_json{{"lines", list}});
        // With the update time set to the next due time, the call below takes the stored list
        // instead of asking the service. The store has to be filled before that call.
        store.setLastUpdateServerLineInfoDate(store.nextDueTimeText());
        // No completion is needed; the call is made for its effect of loading the lines into the
        // shared view model.
        ServerLineViewModel::sharedBaseViewModel().getServerLineCompletion(nullptr);
    }

    void launch() {
        delegate->applicationDidFinishLaunching();
        // Runs the event loop briefly for work that the launch has queued.
        testsupport::processEventsFor(20);
    }

    // Returns a new vector on each call, so keep one copy when iterators are needed.
    std::vector<std::string> postedNames() const {
        std::vector<std::string> names;
        for (const auto& n : posted)
            names.push_back(n.name);
        return names;
    }
    // The tool's log over the whole test, one argument per line; it is not cleared between steps,
    // so later expectations repeat the earlier calls.
    std::string toolCalls() const { return apptest::readFile(toolLog); }
    // Looks the key up in the language loaded at the moment, so call it after the language switch
    // under test.
    static std::string text(const std::string& key) {
        return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
    }
};

// A missing menu counts as an empty one, so a size check fails instead of crashing the test.
QList<QAction*> entriesOf(QMenu* menu) { return menu ? menu->actions() : QList<QAction*>(); }

} // namespace

TEST_F(AppDelegateTest, LaunchBuildsTheStatusMenuInOrderWithItsMarks) {
    launch();
    QMenu* menu = delegate->mainMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->minimumWidth(), 200);
    QList<QAction*> entries = menu->actions();
    // ASSERT, because the loop below indexes all eight entries.
    ASSERT_EQ(entries.size(), 8);
    // Runs parallel to keys; the null in fifth place stands for the separator.
    const std::vector<QAction*> expected = {delegate->displayMainItem(), delegate->startOnItem(),
                                            delegate->smartItem(),       delegate->chooseItem(),
                                            nullptr,                     delegate->moreLanguageItem(),
                                            delegate->aboutUsItem(),     delegate->exitItem()};
    const char* keys[] = {"DisplayMain", "Connect", "SmartMode", "Selectaline", nullptr, "Language", "Aboutus", "Quit"};
    for (int i = 0; i < 8; ++i) {
        if (!keys[i]) {
            EXPECT_TRUE(entries[i]->isSeparator());
            continue;
        }
        EXPECT_EQ(entries[i], expected[i]) << keys[i];
        EXPECT_EQ(entries[i]->text().toStdString(), text(keys[i])) << keys[i];
        EXPECT_TRUE(entries[i]->shortcut().isEmpty());
    }
    EXPECT_FALSE(delegate->startOnItem()->isChecked()) << "the system proxy is off";
    EXPECT_TRUE(delegate->smartItem()->isChecked()) << "the first run turns smart mode on";
    EXPECT_FALSE(delegate->chooseItem()->isEnabled()) << "no line list yet";
    EXPECT_EQ(delegate->chooseItem()->menu(), nullptr);

    QList<QAction*> languages = entriesOf(delegate->moreLanguageItem()->menu());
    ASSERT_EQ(languages.size(), 3);
    EXPECT_EQ(languages[0]->text(), "ENGLISH");
    EXPECT_EQ(languages[1]->text(), "简体中文");
    EXPECT_EQ(languages[2]->text(), "繁體中文");
    // The codes stand in the same order as the language entries: English, simplified and
    // traditional Chinese.
    EXPECT_EQ(delegate->languageArray(), (std::vector<std::string>{"en-CN", "zh-Hans-CN", "zh-Hant-CN"}));

    ASSERT_NE(delegate->item(), nullptr);
    EXPECT_EQ(delegate->item()->contextMenu(), menu);
    // Visibility is checked only without a tray, since Qt cannot show the icon there.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(delegate->item()->isVisible()) << "without a tray the application runs on";
    }
    EXPECT_TRUE(std::filesystem::is_directory(platform::productDirectory()));
}

TEST_F(AppDelegateTest, LaunchRequestsTheConfigurationAndSendsTheStartEvent) {
    launch();
    EXPECT_TRUE(service.waitForRequests("v4/client/conf.do", 1));
    // The event is uploaded separately from the configuration request and gets a limit of its own.
    ASSERT_TRUE(service.waitForRequests("v4/analysis/event.do", 1, 10000));
    auto upload = service.lastRequest("v4/analysis/event.do");
    ASSERT_TRUE(upload && upload->json);
    // Searches the whole upload, so the test does not depend on how deep the event is nested. The
    // pointer stays good because upload lives to the end of the test.
    const ordered_json* event = findEvent(*upload->json, "$AppStart");
    ASSERT_NE(event, nullptr) << upload->jsonText.value_or("");
    const ordered_json& properties = event->at("properties");
    EXPECT_EQ(properties.at("$is_first_time"), true);
    EXPECT_EQ(properties.at("$manufacturer"), "Apple");
    EXPECT_EQ(properties.at("promo_platform_code"), "appstore");
    EXPECT_TRUE(properties.contains("$model"));
}

TEST_F(AppDelegateTest, LaunchServesTheBundledPacFileOnPort8090) {
    launch();
    const std::string plain = apptest::readFile(platform::Bundle::mainBundle().bundlePath() + "/proxy.pac");
    // Without this check an unreadable file would compare equal to an empty answer and the test
    // would prove nothing.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(delegate->originalPACData().toStdString(), plain);
    // The port is fixed, so another process listening on 8090 makes this test fail.
    apptest::RawHttpAnswer answer = apptest::rawHttp(QHostAddress::LocalHost, 8090, "GET", "/proxy.pac").get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], "application/x-ns-proxy-autoconfig");
    EXPECT_EQ(answer.body.toStdString(), plain);
}

TEST_F(AppDelegateTest, LaunchInstallsTheHelperOnlyWhenItsVersionIsWrong) {
    launch();
    EXPECT_FALSE(std::filesystem::exists(dir.file("installer.log"))) << "the tool answers 1.0.0";
    // The old delegate has to be gone before a second one launches, as both would serve the same
    // port.
    delegate.reset();
    apptest::writeFakeTool(toolFolder, "1.0.1");
    delegate = makeDelegate();
    launch();
    // The log is exactly one line, so the script ran once and was given the tool folder.
    EXPECT_EQ(apptest::readFile(dir.file("installer.log")), toolFolder + "\n");
}

TEST_F(AppDelegateTest, FirstRunTakesTheLanguageFromTheSystem) {
    struct Case {
        const char* system;
        const char* chosen;
        int item; // 0 en, 1 cn, 2 tw
    };
    // The script part decides and the region is ignored: zh-Hant-TW becomes zh-Hant-CN. zh-HK
    // names no script and gets English, just as German does.
    const Case cases[] = {
        {"zh-Hant-TW", "zh-Hant-CN", 2}, {"zh-Hans-US", "zh-Hans-CN", 1}, {"zh-HK", "en-CN", 0}, {"de-DE", "en-CN", 0}};
    for (const Case& c : cases) {
        // Each round recreates a first run. The previous round stored a language, cleared the
        // first-run flag and turned smart mode on, so all three are put back before the next
        // launch.
        delegate.reset();
        defaults.removeObjectForKey("userLanguage");
        status.setIsFirstToApp(true);
        status.setIsOpenSmart(false);
        systemLanguage = c.system;
        posted.clear();
        delegate = makeDelegate();
        launch();
        EXPECT_EQ(defaults.stringForKey("userLanguage"), c.chosen) << c.system;
        QAction* items[] = {delegate->enItem(), delegate->cnItem(), delegate->twItem()};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(items[i]->isChecked(), i == c.item) << c.system << " item " << i;
        EXPECT_FALSE(status.isFirstToApp()) << c.system;
        EXPECT_TRUE(status.isOpenSmart()) << c.system;
        EXPECT_NE(std::find(postedNames().begin(), postedNames().end(), "ChangeLanguageName"), postedNames().end());
    }
}

TEST_F(AppDelegateTest, ALaterRunOnlyMarksTheStoredLanguage) {
    status.setIsFirstToApp(false);
    defaults.setString("userLanguage", "zh-Hant-CN");
    // The stored code and the loaded bundle are separate state, so both are set to the same
    // language.
    CCLanguageManager::shareInstance().changeBundle("zh-Hant-CN");
    launch();
    EXPECT_TRUE(delegate->twItem()->isChecked());
    EXPECT_FALSE(delegate->enItem()->isChecked());
    EXPECT_FALSE(delegate->cnItem()->isChecked());
    EXPECT_FALSE(status.isOpenSmart()) << "no smart-mode switch on a later run";
    EXPECT_EQ(delegate->startOnItem()->text().toStdString(), text("Connect"));
    // The counts start when SetUp registered the observers, so they include whatever the
    // changeBundle call above posted.
    std::vector<std::string> names = postedNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "SwitchSmartModel"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ChangeLanguageName"), 1);
}

TEST_F(AppDelegateTest, FirstRunWithAnAbroadLineShowsTheNoticeAndKeepsSmartModeOff) {
    // The line must be stored before the launch, because the first run decides on smart mode
    // there.
    store.setCurrentServerLine(makeLine("Tokyo", "10.0.0.9", 443, 1));
    launch();
    ASSERT_NE(delegate->tipBox(), nullptr);
    EXPECT_EQ(delegate->tipBox()->title(), text("SmartModeOnlyBeUsedToVisitChinese"));
    EXPECT_EQ(delegate->tipBox()->BtnType(), 0);
    EXPECT_EQ(delegate->tipBox()->oneBtnName(), text("Yes"));
    EXPECT_FALSE(status.isOpenSmart());
    EXPECT_FALSE(delegate->smartItem()->isChecked());
    // The first run counts as done even though smart mode was refused.
    EXPECT_FALSE(status.isFirstToApp());
}

TEST_F(AppDelegateTest, ARunningProxyIsRestoredWhenALineIsStored) {
    // A restore takes three things: a run that is not the first, a stored line and the running
    // flag.
    status.setIsFirstToApp(false);
    store.setCurrentServerLine(makeLine("Shanghai", "10.0.0.1", 443, 0));
    // Authorities without a key: the engine's settings stay incomplete, so it does not start here.
    store.setAuthorityInfo(ordered_json{{"token", "T"}});
    store.setFreeAuthorityInfo(ordered_json{{"token", "T"}});
    defaults.setBool("ShadowsocksIsRunning", true);
    launch();
    // Smart mode is off since SetUp, so after the first off the tool is set to global.
    EXPECT_EQ(toolCalls(), "off\nglobal\n");
    EXPECT_TRUE(defaults.boolForKey("ShadowsocksIsRunning"));
    EXPECT_TRUE(delegate->startOnItem()->isChecked());
    // The launch does not wait for the line to be handed over, so the notification may come later.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // Both iterators must come from one vector, hence the local copy.
        auto names = postedNames();
        return std::find(names.begin(), names.end(), "SwitchSmartModel") != names.end();
    })) << "the line was handed to the engine";
}

TEST_F(AppDelegateTest, ARunningFlagWithoutALineIsLeftToTheHomeScreen) {
    status.setIsFirstToApp(false);
    // The new database holds no current line, so there is nothing to restore: the tool is not
    // called and the flag stays for others to read.
    defaults.setBool("ShadowsocksIsRunning", true);
    launch();
    EXPECT_EQ(toolCalls(), "");
    EXPECT_TRUE(defaults.boolForKey("ShadowsocksIsRunning"));
}

TEST_F(AppDelegateTest, ConnectAsksTheMainWindowByTheStoredFlag) {
    launch();
    for (bool running : {true, false}) {
        // Sets only the stored flag; refreshMenuState then brings the mark in line with it,
        // without a connection.
        defaults.setBool("ShadowsocksIsRunning", running);
        delegate->refreshMenuState();
        posted.clear();
        delegate->startOnItem()->trigger();
        EXPECT_EQ(postedNames(), std::vector<std::string>{running ? "CloseSocksAction" : "ConnectSocksAction"});
        // Qt toggles a checkable action on each trigger, so the delegate has to set the mark back
        // from the flag. Here true posts CloseSocksAction and the entry stays checked.
        EXPECT_EQ(delegate->startOnItem()->isChecked(), running) << "the mark follows the flag, not the click";
    }
}

TEST_F(AppDelegateTest, SmartModeFlipsOrShowsTheAbroadNotice) {
    // A first run would turn smart mode on by itself; without it the mode starts off, and the
    // first click turns it on.
    status.setIsFirstToApp(false);
    launch();
    posted.clear();
    delegate->smartItem()->trigger();
    EXPECT_TRUE(status.isOpenSmart());
    EXPECT_TRUE(delegate->smartItem()->isChecked());
    EXPECT_EQ(postedNames(), std::vector<std::string>{"SwitchSmartModel"});
    // The mode is kept in the store as well as in the view model.
    EXPECT_TRUE(store.getIsOpenSmartMode());

    // From here the current line is abroad, so the click shows the notice, posts nothing and must
    // also undo Qt's own toggling of the mark.
    store.setCurrentServerLine(makeLine("Tokyo", "10.0.0.9", 443, 1));
    posted.clear();
    delegate->smartItem()->trigger();
    EXPECT_TRUE(status.isOpenSmart()) << "unchanged";
    EXPECT_TRUE(delegate->smartItem()->isChecked()) << "unchanged";
    EXPECT_TRUE(posted.empty());
    ASSERT_NE(delegate->tipBox(), nullptr);
    EXPECT_TRUE(delegate->tipBox()->window()->isVisible());
}

TEST_F(AppDelegateTest, TheLineSubmenuFollowsTheLineList) {
    launch();
    ServerLineInfo abroad = makeLine("Tokyo", "10.0.0.9", 443, 1);
    ServerLineInfo first = makeLine("Beijing", "10.0.0.1", 443, 0);
    ServerLineInfo second = makeLine("Shanghai", "10.0.0.2", 8443, 0);
    // The abroad line is handed over first, so the order checked below can only come from the
    // delegate's sorting.
    holdLines({abroad, first, second});
    store.setCurrentServerLine(second);
    // Asks the delegate to rebuild the submenu; holdLines alone changes only the list.
    platform::NotificationCenter::defaultCenter().postNotification("MenuNotification");

    EXPECT_TRUE(delegate->chooseItem()->isEnabled());
    ASSERT_NE(delegate->lineMemu(), nullptr);
    EXPECT_EQ(delegate->chooseItem()->menu(), delegate->lineMemu());
    QList<QAction*> entries = entriesOf(delegate->lineMemu());
    ASSERT_EQ(entries.size(), 3);
    const char* titles[] = {"Beijing", "Shanghai", "Tokyo"}; // China lines first, then abroad
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i]->text().toStdString(), titles[i]);
        // The data is 500 plus the position in the sorted submenu, so Tokyo, given first but shown
        // last, carries 502.
        EXPECT_EQ(entries[i]->data().toInt(), 500 + i);
        EXPECT_EQ(entries[i]->isChecked(), i == 1) << titles[i];
    }

    posted.clear();
    entries[2]->trigger();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "ChooseLineAction");
    // The pointer form of any_cast returns null for another type, so a wrong payload fails the
    // check below instead of throwing.
    const ServerLineInfo* chosen = std::any_cast<ServerLineInfo>(&posted[0].object);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isEqualToServerLine(abroad));

    // The list shrinks: an entry past its new end chooses nothing; an empty list keeps the submenu.
    holdLines({first});
    posted.clear();
    // The submenu has not been rebuilt, so the old entries still exist. The third one points at
    // index 2 of a list that now has one line.
    entries[2]->trigger();
    EXPECT_TRUE(posted.empty());
    holdLines({});
    QMenu* before = delegate->lineMemu();
    // Now a rebuild is asked for, but with an empty list the delegate keeps the same menu object
    // and its three old entries.
    platform::NotificationCenter::defaultCenter().postNotification("MenuNotification");
    EXPECT_EQ(delegate->lineMemu(), before);
    EXPECT_EQ(entriesOf(delegate->lineMemu()).size(), 3);
    EXPECT_TRUE(delegate->chooseItem()->isEnabled());
}

TEST_F(AppDelegateTest, ALanguageChoiceStoresItMovesTheMarkAndRetitles) {
    launch();
    struct Case {
        QAction* item;
        const char* code;
    };
    // The launch has already chosen English, so English comes last and each click is a real
    // change.
    const Case cases[] = {{delegate->cnItem(), "zh-Hans-CN"}, {delegate->twItem(), "zh-Hant-CN"},
                          {delegate->enItem(), "en-CN"}};
    for (const Case& c : cases) {
        posted.clear();
        c.item->trigger();
        EXPECT_EQ(defaults.stringForKey("userLanguage"), c.code);
        // The three marks exclude each other: the clicked entry is checked and the other two are
        // not.
        for (QAction* item : {delegate->enItem(), delegate->cnItem(), delegate->twItem()})
            EXPECT_EQ(item->isChecked(), item == c.item) << c.code;
        EXPECT_EQ(postedNames(), std::vector<std::string>{"ChangeLanguageName"});
        EXPECT_EQ(delegate->exitItem()->text().toStdString(), text("Quit")) << c.code;
    }
    // The loop ends in English. If Quit read the same in both languages, the title checks above
    // could not show a change.
    EXPECT_NE(text("Quit"), CCLanguageManager::shareInstance().localizedStringForKey("Quit", "", "zh-Hans-CN"));
}

TEST_F(AppDelegateTest, QuitSwitchesTheProxyOffThenTerminates) {
    launch();
    delegate->exitItem()->trigger();
    EXPECT_EQ(toolCalls(), "off\n") << "also when the proxy was already off";
    EXPECT_EQ(terminated, 1);
}

// A closing window leaves the proxy alone only if it was clicked and the application is active.
// The cases below take away one condition at a time, and the log grows by one off for each close
// that switches the proxy off.
TEST_F(AppDelegateTest, AClosingWindowSwitchesTheProxyOffUnlessClickedWhileActive) {
    launch();
    auto makeWindow = [] {
        auto window = std::make_unique<QWidget>();
        // The layout hands the button to the window, which deletes it.
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new QPushButton("press"));
        window->resize(200, 100);
        window->show();
        return window;
    };
    // Activation may arrive late from the window system, so callers get true only once Qt reports
    // the window as active.
    auto activate = [](QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        return testsupport::waitUntil([&] { return QApplication::activeWindow() == window; }, 2000);
    };
    auto clickIn = [](QWidget* window) {
        QWidget* button = window->findChild<QPushButton*>();
        // The click goes to the window, so the button's centre is converted to window coordinates.
        testclicks::click(window, button->mapTo(window, button->rect().center()));
    };

    // Clicked and the application active: the proxy stays.
    auto clicked = makeWindow();
    ASSERT_TRUE(activate(clicked.get()));
    clickIn(clicked.get());
    clicked->close();
    EXPECT_EQ(toolCalls(), "");

    // Never clicked: off.
    auto untouched = makeWindow();
    ASSERT_TRUE(activate(untouched.get()));
    untouched->close();
    EXPECT_EQ(toolCalls(), "off\n");

    // Clicked, but no window of the application is key: off.
    auto inactive = makeWindow();
    // Clicked like the first window, so only the missing activity can explain the switch-off.
    clickIn(inactive.get());
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(testsupport::waitUntil([] { return QApplication::activeWindow() == nullptr; }, 2000));
    inactive->close();
    EXPECT_EQ(toolCalls(), "off\noff\n");

    // The window manager's close button while active: taken as a press on the window itself.
    auto framed = makeWindow();
    ASSERT_TRUE(activate(framed.get()));
    WindowLastLeftHit::noteCloseRequest(framed.get(), true);
    // The frame is not part of any child widget, so the hit is recorded as the window itself.
    EXPECT_EQ(WindowLastLeftHit::lastLeftHit(framed.get()), framed.get());
    framed->close();
    EXPECT_EQ(toolCalls(), "off\noff\n");

    // A menu is no window in this sense.
    delegate->mainMenu()->popup(QPoint(10, 10));
    delegate->mainMenu()->close();
    EXPECT_EQ(toolCalls(), "off\noff\n");
}

TEST_F(AppDelegateTest, TheNoticeClosedByItsButtonWhileActiveLeavesTheProxyAlone) {
    status.setIsFirstToApp(false);
    store.setCurrentServerLine(makeLine("Tokyo", "10.0.0.9", 443, 1));
    launch();
    // Gives the application an active window; without one the click below would not be enough to
    // keep the proxy.
    QWidget main;
    main.show();
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() != nullptr; }, 2000));

    delegate->smartAction();
    ASSERT_NE(delegate->tipBox(), nullptr);
    // Both pointers are fetched before the click, since the click clears tipBox.
    QWidget* box = delegate->tipBox()->window();
    CCCustomButton* button = delegate->tipBox()->sureBtn();
    ASSERT_NE(button, nullptr);
    testclicks::click(box, button->mapTo(box, button->rect().center()));
    EXPECT_EQ(delegate->tipBox(), nullptr) << "the button closes and clears the notice";
    // Closing the notice follows the same window rule, and its button press counts as the click.
    EXPECT_EQ(toolCalls(), "");
}

TEST_F(AppDelegateTest, DisplayMainShowsTheMainWindowAndAboutOpensANewWindowEachTime) {
    QWidget main;
    delegate->setMainWindow(&main);
    launch();
    delegate->displayMainItem()->trigger();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));

    delegate->aboutUsItem()->trigger();
    // A QPointer, because the window it follows is deleted by the second choice.
    QPointer<CCAboutUsWindowController> first = delegate->aboutUsWC();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    delegate->aboutUsItem()->trigger();
    // No events are processed in between, so the old window must be gone by the time the click
    // returns.
    EXPECT_TRUE(first.isNull()) << "the new window replaces the previous one";
    ASSERT_NE(delegate->aboutUsWC(), nullptr);
    EXPECT_TRUE(delegate->aboutUsWC()->isVisible());
}

TEST_F(AppDelegateTest, AMenuNotificationFromAnotherThreadIsHandledOnTheMainThread) {
    launch();
    // Changes the flag without a refresh, so the mark can move only through the notification.
    defaults.setBool("ShadowsocksIsRunning", true);
    // join returns after the post is done, while the main thread has not run its event loop. The
    // mark must therefore still be off in the next check and change only when waitUntil lets
    // events run.
    std::thread([] { platform::NotificationCenter::defaultCenter().postNotification("MenuNotification"); }).join();
    EXPECT_FALSE(delegate->startOnItem()->isChecked()) << "not touched off the main thread";
    EXPECT_TRUE(testsupport::waitUntil([&] { return delegate->startOnItem()->isChecked(); }));
}

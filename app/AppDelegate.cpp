/*
 * Runs the launch sequence, the tray item with its menu, and the reactions to menu choices,
 * notifications and closing windows. The launch order matters: observers come first, then the tray
 * item, the menu that attaches to it, and the steps that set check marks and post notifications.
 * Connect, line and language choices end in a posted notification, while the check marks are read
 * back from the view models. "MenuNotification" and "ChangeLanguageName" bring the menu up to date
 * again, on the main thread whichever thread posted them.
 */
#include "app/AppDelegate.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/ClientManagerViewModel.h"
#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "app/CCAboutUsWindowController.h"
#include "app/WindowLastLeftHit.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowCloseNotifier.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "model/ServerLineInfo.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "service/Gzip.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <QSystemTrayIcon>
#include <QWidget>

#include <filesystem>

using nlohmann::ordered_json;

namespace {

void post(const std::string& name, std::any object = {}) {
    platform::NotificationCenter::defaultCenter().postNotification(name, std::move(object));
}

std::string text(const std::string& key) { return CCLanguageManager::shareInstance().localizedStringForKey(key, ""); }

QString qText(const std::string& key) { return QString::fromStdString(text(key)); }

ConnectSocksViewModel& connectVM() { return ConnectSocksViewModel::sharedBaseViewModel(); }
StatusViewModel& statusVM() { return StatusViewModel::sharedBaseViewModel(); }
ServerLineViewModel& lineVM() { return ServerLineViewModel::sharedBaseViewModel(); }

void bringToFront(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

AppDelegate::AppDelegate() : m_terminate([] { QCoreApplication::quit(); }) {}

AppDelegate::~AppDelegate() {
    // The item shows the menu: let it go first.
    delete m_item;
    // Deleting a child also takes it off this object's child list, so the QObject destructor does
    // not delete it again. The menu follows later, with its unique_ptr member.
    m_item = nullptr;
}

// ---- Launch ----

void AppDelegate::applicationDidFinishLaunching() {
    ClientManagerViewModel::sharedBaseViewModel().getClientConfigWithShouldRequest(true, nullptr);
    createProductFolder();
    // The positions are a contract: changeLanguage and languageWasSelected index this list with 0
    // for English, 1 for Simplified and 2 for Traditional Chinese. It must be filled before either
    // runs, since at() throws on an empty list.
    m_languageArray = {"en-CN", "zh-Hans-CN", "zh-Hant-CN"};
    // Must precede languageWasSelected, whose "ChangeLanguageName" post is what makes
    // refershLanguage run during launch.
    addObservers();
    // Loaded before the server starts, because the data is handed over as an argument of
    // startWithPort.
    loadPACData();
    m_pacServer.startWithPort(ProxyAutoConfigServer::kPort, kBonjourName, PACData());
    m_installer.installHelper();
    // Comes before buildMenu, which attaches the menu only to an item that already exists.
    createStatusItem();
    buildMenu();
    // Needs the finished menu, as it ticks one of the language entries.
    languageWasSelected();
    makeTheSocksStateRight();
    refreshMenuState();
}

void AppDelegate::createProductFolder() {
    std::error_code error;
    const std::filesystem::path folder = platform::productDirectory();
    // The error_code overloads report a failure instead of throwing, so the launch goes on either
    // way.
    if (!std::filesystem::exists(folder, error))
        std::filesystem::create_directories(folder, error); // a failure shows in the stores that use it
}

void AppDelegate::addObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Observers run on the posting thread; the menu is only ever touched on the main thread.
    auto onMain = [this](void (AppDelegate::*handler)()) {
        return [self = QPointer<AppDelegate>(this), handler](const platform::Notification&) {
            // Already on the main thread, the handler finishes before the observer returns; from
            // another thread it is queued and runs later.
            if (platform::isMainThread()) {
                (self->*handler)();
                return;
            }
            // The queued call may run after the delegate has been destroyed, hence the guarded
            // pointer tested inside it.
            platform::dispatchMain([self, handler] {
                if (self)
                    (self->*handler)();
            });
        };
    };
    center.addObserver("ChangeLanguageName", this, onMain(&AppDelegate::refershLanguage));
    center.addObserver("MenuNotification", this, onMain(&AppDelegate::refreshMenuState));
    CCWindowCloseNotifier::install();
    WindowLastLeftHit::install();
    center.addObserver(CCWindowCloseNotifier::kWindowWillCloseNotification, this,
                       [this](const platform::Notification& notification) {
                           // any_cast matches only a value stored exactly as QWidget*. A pointer
                           // to a derived class or an empty object yields null, and the
                           // notification is ignored.
                           if (QWidget* const* window = std::any_cast<QWidget*>(&notification.object))
                               closeWindowEvent(*window);
                       });
}

void AppDelegate::loadPACData() {
    std::optional<std::string> path = platform::Bundle::mainBundle().pathForResource("proxy", "pac.gz");
    // Without the resource, or if it cannot be opened, the PAC data stays empty and the launch
    // continues.
    if (!path)
        return;
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray compressed = file.readAll();
    // Undecodable data leaves the PAC data empty; the endpoint then has nothing to hand out.
    if (std::optional<Bytes> plain = Gzip::gunzipData(Bytes(compressed.begin(), compressed.end())))
        m_originalPACData = QByteArray(reinterpret_cast<const char*>(plain->data()), qsizetype(plain->size()));
}

void AppDelegate::createStatusItem() {
    m_item = new QSystemTrayIcon(this);
    if (std::optional<std::string> path = platform::Bundle::mainBundle().imagePath("icon1")) {
        QIcon icon(QString::fromStdString(*path));
        icon.setIsMask(true); // a template image: drawn in the panel's own colour where supported
        m_item->setIcon(icon);
    }
    // A click on the item opens its menu, as a right click does.
    connect(m_item, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. Other reasons are left alone, since the context menu set in
        // buildMenu already answers the right click. The menu is tested because the item is
        // created before it.
        if (reason == QSystemTrayIcon::Trigger && m_mainMenu)
            m_mainMenu->popup(QCursor::pos());
    });
    // Without a tray the application still runs; its windows remain.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_item->show();
}

// ---- Status menu ----

QAction* AppDelegate::addEntry(QMenu* menu, std::function<void(QAction*)> handler, bool checkable) {
    // Entries start without a title; the caller or setMenuTitles supplies it, so a language change
    // can retitle them in place.
    auto* action = menu->addAction(QString());
    action->setCheckable(checkable);
    // Entries that only open a submenu pass no handler.
    if (handler) {
        // For example, clicking an unticked entry makes Qt tick it and pass checked = true;
        // setChecked(false) restores the old mark before the handler runs. setChecked does not
        // emit triggered, so this cannot call the handler again.
        connect(action, &QAction::triggered, this, [action, handler = std::move(handler)](bool checked) {
            // Check marks follow the system's state, set by the handlers; undo Qt's own toggle.
            if (action->isCheckable())
                action->setChecked(!checked);
            handler(action);
        });
    }
    return action;
}

void AppDelegate::buildMenu() {
    // Has no parent widget, so the unique_ptr is its sole owner; the submenus are its children and
    // go with it.
    m_mainMenu = std::make_unique<QMenu>();
    m_mainMenu->setMinimumWidth(kMenuMinimumWidth);
    m_displayMainItem = addEntry(m_mainMenu.get(), [this](QAction*) { disPlayMainAction(); }, false);
    m_startOnItem = addEntry(m_mainMenu.get(), [this](QAction*) { startOnAction(); }, true);
    m_smartItem = addEntry(m_mainMenu.get(), [this](QAction*) { smartAction(); }, true);
    m_chooseItem = addEntry(m_mainMenu.get(), nullptr, false);
    m_chooseItem->setEnabled(false); // until the first non-empty line list gives it a submenu
    m_mainMenu->addSeparator();

    m_moreLanguageItem = addEntry(m_mainMenu.get(), nullptr, false);
    m_languageMenu = new QMenu(m_mainMenu.get());
    auto languageHandler = [this](QAction* sender) { changeLanguage(sender); };
    m_enItem = addEntry(m_languageMenu, languageHandler, true);
    m_cnItem = addEntry(m_languageMenu, languageHandler, true);
    m_twItem = addEntry(m_languageMenu, languageHandler, true);
    // The language names are fixed texts, never translated.
    m_enItem->setText("ENGLISH");
    m_cnItem->setText("简体中文");
    m_twItem->setText("繁體中文");
    m_moreLanguageItem->setMenu(m_languageMenu);

    m_aboutUsItem = addEntry(m_mainMenu.get(), [this](QAction*) { aboutUsAction(); }, false);
    m_exitItem = addEntry(m_mainMenu.get(), [this](QAction*) { closeMyselfAction(); }, false);
    // Must follow the creation of the entries: setMenuTitles tests only the menu pointer and then
    // uses each titled entry unchecked.
    setMenuTitles();
    if (m_item)
        m_item->setContextMenu(m_mainMenu.get());
}

void AppDelegate::setMenuTitles() {
    // Observers are registered before the menu is built, so a notification can arrive while there
    // is nothing to title.
    if (!m_mainMenu)
        return;
    m_moreLanguageItem->setText(qText("Language"));
    m_aboutUsItem->setText(qText("Aboutus"));
    m_exitItem->setText(qText("Quit"));
    m_displayMainItem->setText(qText("DisplayMain"));
    m_startOnItem->setText(qText("Connect"));
    m_smartItem->setText(qText("SmartMode"));
    m_chooseItem->setText(qText("Selectaline"));
}

void AppDelegate::refershLanguage() {
    setMenuTitles();
    // The entries show each line's name in the current language, so the submenu is built anew
    // instead of being retitled.
    initChooseLineMenu();
}

void AppDelegate::refreshMenuState() {
    if (!m_mainMenu)
        return;
    // The marks are copied from the view models each time, so a change made outside the menu shows
    // up here as well.
    m_startOnItem->setChecked(connectVM().isRunning());
    m_smartItem->setChecked(statusVM().isOpenSmart());
    initChooseLineMenu();
}

// Fixes the order that menu positions refer to: the China lines first, then the others. With 3
// China lines and 2 others, position 3 is the first of the others. initChooseLineMenu and
// chooseLineAction both rely on this order.
std::vector<ServerLineInfo> AppDelegate::joinedLineList() const {
    std::vector<ServerLineInfo> lines = lineVM().chinaServerList();
    std::vector<ServerLineInfo> abroad = lineVM().otherServerList();
    lines.insert(lines.end(), abroad.begin(), abroad.end());
    return lines;
}

void AppDelegate::initChooseLineMenu() {
    if (!m_mainMenu)
        return;
    const std::vector<ServerLineInfo> lines = joinedLineList();
    if (lines.empty())
        return; // the previous submenu, if any, stays as it is
    // The old submenu may be the one whose entry is being chosen right now: let it go later.
    if (m_lineMemu)
        m_lineMemu->deleteLater();
    m_lineMemu = new QMenu(m_mainMenu.get());
    m_chooseItem->setMenu(m_lineMemu.data());
    m_chooseItem->setEnabled(true);

    const std::optional<ServerLineInfo> current = lineVM().currentLine();
    for (std::size_t position = 0; position < lines.size(); ++position) {
        const ServerLineInfo& line = lines[position];
        QAction* entry = addEntry(m_lineMemu, [this](QAction* sender) { chooseLineAction(sender); }, true);
        entry->setText(QString::fromStdString(line.getCurrentLanguageName().value_or("")));
        // The tag carries the position in the joined list, so the third line gets 500 + 2 = 502;
        // chooseLineAction subtracts the base again.
        entry->setData(kLineTagBase + int(position));
        // With no current line, no entry is ticked.
        entry->setChecked(current && line.isEqualToServerLine(*current));
    }
}

// ---- Menu actions ----

bool AppDelegate::applicationShouldHandleReopen(bool) {
    bringToFront(mainWindow());
    return true;
}

void AppDelegate::disPlayMainAction() {
    bringToFront(mainWindow());
    // windowHandle() is null for a widget without a native window, and mainWindow() is null before
    // setMainWindow or after the window is destroyed.
    if (QWidget* window = mainWindow(); window && window->windowHandle())
        window->windowHandle()->requestActivate();
}

// Only asks for the change; the check mark moves when refreshMenuState next reads isRunning().
void AppDelegate::startOnAction() { post(connectVM().isRunning() ? "CloseSocksAction" : "ConnectSocksAction"); }

void AppDelegate::smartAction() {
    std::optional<ServerLineInfo> line = Preference::sharedPreference().getCurrentServerLine();
    // With an abroad line stored, the mode stays as it is and a notice explains why. With no
    // stored line the switch goes ahead.
    if (line && line->abroad() == 1) {
        showSmartModeNotice();
        return;
    }
    // Stored before the post and the reload below, so whatever they trigger reads the new value.
    statusVM().setIsOpenSmart(!statusVM().isOpenSmart());
    if (m_smartItem)
        m_smartItem->setChecked(statusVM().isOpenSmart());
    post("SwitchSmartModel");
    reloadConnectConfig();
}

void AppDelegate::showSmartModeNotice() {
    // Replacing the pointer destroys an earlier notice, so at most one is held at a time.
    m_tipBox = std::make_unique<CCCustomTipBox>();
    m_tipBox->setTitle(text("SmartModeOnlyBeUsedToVisitChinese"));
    m_tipBox->setBtnType(0);
    m_tipBox->setOneBtnName(text("Yes"));
    m_tipBox->setBtnClick([self = QPointer<AppDelegate>(this)](int) {
        if (!self || !self->m_tipBox)
            return;
        self->m_tipBox->window()->close();
        self->m_tipBox.reset();
    });
    m_tipBox->show();
}

void AppDelegate::reloadConnectConfig() {
    connectVM().setSocksWithServerInfo(Preference::sharedPreference().getCurrentServerLine());
}

void AppDelegate::chooseLineAction(QAction* sender) {
    if (!sender)
        return;
    // The list is fetched afresh, so the tag is checked against its present length. With 5 lines,
    // tags 500 to 504 pass; an action without data reads as 0, gives position -500 and is ignored.
    const std::vector<ServerLineInfo> lines = joinedLineList();
    const int position = sender->data().toInt() - kLineTagBase;
    if (position < 0 || position >= int(lines.size()))
        return;
    post("ChooseLineAction", lines[std::size_t(position)]);
}

// Makes the three language entries act as a radio group: ticks the given one and clears the
// others. Entries not yet created are skipped.
void AppDelegate::checkLanguageItem(QAction* item) {
    for (QAction* entry : {m_enItem, m_cnItem, m_twItem}) {
        if (entry)
            entry->setChecked(entry == item);
    }
}

void AppDelegate::changeLanguage(QAction* sender) {
    // Any sender other than the first two entries counts as Traditional Chinese.
    std::size_t index = sender == m_enItem ? 0 : sender == m_cnItem ? 1 : 2;
    CCLanguageManager::shareInstance().setUserlanguage(m_languageArray.at(index));
    // addEntry has already undone Qt's own toggle, so the new mark has to be set here.
    checkLanguageItem(index == 0 ? m_enItem : index == 1 ? m_cnItem : m_twItem);
    // Posted after the language is stored, because refershLanguage looks its texts up again in
    // response.
    post("ChangeLanguageName");
}

void AppDelegate::aboutUsAction() {
    // Each choice opens a new window; the previous one goes with its controller.
    m_aboutUsWC = std::make_unique<CCAboutUsWindowController>();
    QWidget* window = m_aboutUsWC.get();
    bringToFront(window);
    // Centres the window in the area free of panels. On a 1440 x 900 area at the origin, a 400 x
    // 300 window goes to (719 - 199, 449 - 149) = (520, 300).
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void AppDelegate::closeMyselfAction() {
    // Done before terminating, so the proxy is not left switched on in the system settings after
    // the application ends.
    connectVM().toggleSystemProxy(false);
    if (m_terminate)
        m_terminate();
}

// ---- Launch event, first run, restore ----

void AppDelegate::languageWasSelected() {
    // Read once up front: the event reports it and the branch below depends on it, while the
    // stored flag is cleared within that branch.
    const bool firstRun = statusVM().isFirstToApp();
    AnalyticsViewModel::sharedBaseViewModel().event(
        "$AppStart", ordered_json{{"$is_first_time", firstRun},
                                  {"$manufacturer", "Apple"},
                                  {"$model", UIUtils::getMacModel()},
                                  {"promo_platform_code", "appstore"}});
    if (firstRun) {
        // Flips the stored smart setting once, on the first run; if the stored line is abroad,
        // this shows the notice instead.
        smartAction();
        const std::string preferred = CCLanguageManager::systemPreferredLanguage();
        // Searches for the script part only, so a region suffix does not matter: "zh-Hans-US"
        // gives 1, "zh-Hant-HK" gives 2, and "ja-JP" falls back to 0, English.
        std::size_t index = preferred.find("zh-Hans") != std::string::npos   ? 1
                            : preferred.find("zh-Hant") != std::string::npos ? 2
                                                                             : 0;
        CCLanguageManager::shareInstance().setUserlanguage(m_languageArray.at(index));
        checkLanguageItem(index == 1 ? m_cnItem : index == 2 ? m_twItem : m_enItem);
        statusVM().setIsFirstToApp(false);
    } else {
        const int type = CCLanguageManager::shareInstance().currentLanguageType();
        // These type numbers are not indexes into m_languageArray: here 0 is Simplified, 1 is
        // Traditional and anything else is English.
        checkLanguageItem(type == 0 ? m_cnItem : type == 1 ? m_twItem : m_enItem);
    }
    // Posted on both paths, so texts set before the language was settled are refreshed.
    post("ChangeLanguageName");
}

void AppDelegate::makeTheSocksStateRight() {
    if (!connectVM().isRunning())
        return;
    std::optional<ServerLineInfo> line = lineVM().currentLine();
    if (!line)
        return; // the home screen disconnects when it refreshes
    // The line is set before the proxy is touched; the proxy is then taken off and put back,
    // ending switched on.
    connectVM().setSocksWithServerInfo(line);
    connectVM().toggleSystemProxy(false);
    connectVM().toggleSystemProxy(true);
}

// ---- Window-close rule ----

void AppDelegate::closeWindowEvent(QWidget* window) {
    // Menus and tool tips are no windows of the application in this sense: a status menu that
    // closes by a click elsewhere must not switch the proxy off.
    if (!window || qobject_cast<QMenu*>(window) || window->windowType() == Qt::ToolTip)
        return;
    // The proxy stays on only if both hold: lastLeftHit answers true for this window and the
    // application still has an active window. If either fails, closing the window switches the
    // proxy off.
    if (WindowLastLeftHit::lastLeftHit(window) && QApplication::activeWindow())
        return;
    connectVM().toggleSystemProxy(false);
}

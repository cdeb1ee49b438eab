#pragma once

#include "app/HelperToolInstaller.h"
#include "app/ProxyAutoConfigServer.h"

#include <QByteArray>
#include <QObject>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCAboutUsWindowController;
class CCCustomTipBox;
class QAction;
class QSystemTrayIcon;
class QWidget;
class ServerLineInfo;

// The application delegate: the launch sequence, the status-bar item with its menu, the proxy
// auto-configuration endpoint, the helper-tool installation, Quit and the window-close rule. It
// speaks to the rest of the system through the view models and named notifications. Main thread.
//
// "ChooseLineAction" carries the chosen line as a `ServerLineInfo` value in the notification's object.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kBonjourName = "webserver";
    static constexpr int kLineTagBase = 500;
    static constexpr int kMenuMinimumWidth = 200;

    AppDelegate();
    ~AppDelegate() override;

    // ---- Application-delegate operations ----
    void applicationDidFinishLaunching();
    // Brings the main window to the front and makes it key; answers YES.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillTerminate() {}

    // ---- Menu actions ----
    void disPlayMainAction();
    void startOnAction();
    void smartAction();
    void chooseLineAction(QAction* sender);
    void changeLanguage(QAction* sender);
    void aboutUsAction();
    void closeMyselfAction();

    // ---- Notification handlers ----
    void refershLanguage();
    void refreshMenuState();
    void closeWindowEvent(QWidget* window);

    // ---- Launch steps ----
    void languageWasSelected();
    void makeTheSocksStateRight();
    void initChooseLineMenu();
    void reloadConnectConfig();
    QByteArray PACData() const { return m_originalPACData; }

    // The application's first window: the main window.
    QWidget* mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }

    // ---- Properties ----
    QSystemTrayIcon* item() const { return m_item; }
    QMenu* mainMenu() const { return m_mainMenu.get(); }
    QAction* displayMainItem() const { return m_displayMainItem; }
    QAction* startOnItem() const { return m_startOnItem; }
    QAction* smartItem() const { return m_smartItem; }
    QAction* chooseItem() const { return m_chooseItem; }
    QAction* moreLanguageItem() const { return m_moreLanguageItem; }
    QAction* aboutUsItem() const { return m_aboutUsItem; }
    QAction* exitItem() const { return m_exitItem; }
    QAction* enItem() const { return m_enItem; }
    QAction* cnItem() const { return m_cnItem; }
    QAction* twItem() const { return m_twItem; }
    QMenu* lineMemu() const { return m_lineMemu; }
    const std::vector<std::string>& languageArray() const { return m_languageArray; }
    CCCustomTipBox* tipBox() const { return m_tipBox.get(); }
    CCAboutUsWindowController* aboutUsWC() const { return m_aboutUsWC.get(); }
    const QByteArray& originalPACData() const { return m_originalPACData; }

    // ---- Seams ----
    HelperToolInstaller& helperInstaller() { return m_installer; }
    ProxyAutoConfigServer& pacServer() { return m_pacServer; }
    // What Quit calls last; QCoreApplication::quit unless replaced (tests).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

private:
    void createProductFolder();
    void addObservers();
    void loadPACData();
    void createStatusItem();
    void buildMenu();
    QAction* addEntry(QMenu* menu, std::function<void(QAction*)> handler, bool checkable);
    void setMenuTitles();
    void checkLanguageItem(QAction* item);
    std::vector<ServerLineInfo> joinedLineList() const;
    void showSmartModeNotice();

    std::vector<std::string> m_languageArray;
    QByteArray m_originalPACData;
    ProxyAutoConfigServer m_pacServer;
    HelperToolInstaller m_installer;
    std::function<void()> m_terminate;
    QPointer<QWidget> m_mainWindow;

    QSystemTrayIcon* m_item = nullptr; // child of this
    std::unique_ptr<QMenu> m_mainMenu;
    QAction* m_displayMainItem = nullptr;
    QAction* m_startOnItem = nullptr;
    QAction* m_smartItem = nullptr;
    QAction* m_chooseItem = nullptr;
    QAction* m_moreLanguageItem = nullptr;
    QAction* m_aboutUsItem = nullptr;
    QAction* m_exitItem = nullptr;
    QAction* m_enItem = nullptr;
    QAction* m_cnItem = nullptr;
    QAction* m_twItem = nullptr;
    QMenu* m_languageMenu = nullptr; // child of m_mainMenu
    QPointer<QMenu> m_lineMemu;      // child of m_mainMenu
    std::unique_ptr<CCCustomTipBox> m_tipBox;
    std::unique_ptr<CCAboutUsWindowController> m_aboutUsWC;
};

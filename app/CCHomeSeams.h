#pragma once

#include <functional>
#include <memory>
#include <string>

class ChooseServerLineInfoDelegate;
class QWidget;
class SmartVCDelegate;

// The pages and windows that the home screen and the main window open but that other modules
// build: the line chooser and the smart-mode page, the account window (sign-in and VIP panel) and
// the update reminder. Each module installs its maker once, at start-up (main); until one is
// installed the opening does nothing. Main thread.
//
// A dialog maker answers a handle that keeps the dialog alive; the opener holds it (as `box`,
// `loginBox` or `updateBox`) until it opens the next one.
class CCHomeSeams {
public:
    using DialogHandle = std::shared_ptr<void>;

    // A new line chooser page (from its interface file) with `delegate` set; not yet presented.
    using ChooseLinePageMaker = std::function<QWidget*(ChooseServerLineInfoDelegate* delegate)>;
    // A new smart-mode page with `delegate` set; not yet presented.
    using SmartModelPageMaker = std::function<QWidget*(SmartVCDelegate* delegate)>;
    // The shared account window: shareInstance, setTitle(title), loginView, show.
    using LoginWindowOpener = std::function<DialogHandle(const std::string& title)>;
    // A new account window from its interface file: setTitle("VIP"), VipView, show.
    using VipPanelOpener = std::function<DialogHandle()>;
    // A new update reminder: setUpdateStr(text), the two button callbacks, show. Each of its buttons
    // closes it and then calls its callback.
    using UpdateBoxOpener = std::function<DialogHandle(const std::string& text, std::function<void()> ignore,
                                                       std::function<void()> update)>;

    static void setChooseLinePageMaker(ChooseLinePageMaker maker);
    static void setSmartModelPageMaker(SmartModelPageMaker maker);
    static void setLoginWindowOpener(LoginWindowOpener opener);
    static void setVipPanelOpener(VipPanelOpener opener);
    static void setUpdateBoxOpener(UpdateBoxOpener opener);

    // Null / an empty handle while no maker is installed.
    static QWidget* makeChooseLinePage(ChooseServerLineInfoDelegate* delegate);
    static QWidget* makeSmartModelPage(SmartVCDelegate* delegate);
    static DialogHandle openLoginWindow(const std::string& title);
    static DialogHandle openVipPanel();
    static DialogHandle openUpdateBox(const std::string& text, std::function<void()> ignore,
                                      std::function<void()> update);

    // The platform's workspace: opens a link in the default browser; and the application's end.
    // Tests replace them; empty functions restore the platform's.
    static void setUrlOpener(std::function<void(const std::string& url)> opener);
    static void setTerminator(std::function<void()> terminator);
    static void openUrl(const std::string& url);
    static void terminate();
};

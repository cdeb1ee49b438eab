#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CCCustomTipBox;
class QRect;

// The session-error dialog: a message box offering "Loginagain" (sign in again with the stored
// account) and "Close". The user is signed out unless the new sign-in succeeds: "Close" signs out,
// and so does the first window-will-close notification of any window while no new sign-in has
// succeeded. Main thread only. The creator keeps the dialog (an `errorView` member) until a new one
// replaces it; the box's callback holds the dialog weakly.
class CCTokenErrorView : public QObject {
    Q_OBJECT

public:
    using SignInCompletion =
        std::function<void(bool success, std::int32_t status, const std::optional<std::string>& msg)>;
    // What the dialog asks of the account view model, which lives in a layer above this one and
    // installs these (UserViewModel::installSessionActions).
    struct SessionActions {
        std::function<bool()> isLogin;
        // The stored account's openId and password.
        std::function<std::pair<std::string, std::string>()> storedAccount;
        std::function<void(const std::string& openId, const std::string& password, SignInCompletion)> signIn;
        std::function<void()> signOut;
    };
    static void setSessionActions(SessionActions actions);

    explicit CCTokenErrorView(const std::string& title);
    ~CCTokenErrorView() override;

    void show();

    CCCustomTipBox* box() const { return m_box.get(); }
    bool isLogin() const { return m_isLogin; }
    bool isClickLoginBtn() const { return m_isClickLoginBtn; }

    // Builds the box with message `title`.
    void setContentView(const std::string& title);
    // The loading overlay in the box's window, `rect` in bottom-up coordinates of the window.
    QWidget* setLoadingViewWithRect(const QRect& rect);
    // The overlay while a new sign-in runs; null otherwise.
    QWidget* loadingView() const { return m_loadingView; }
    // The action of the window-will-close observer.
    void closeWindow();

private:
    void boxClicked(int index);
    void loginAgain();
    void stopObserving();

    std::unique_ptr<CCCustomTipBox> m_box;
    bool m_isLogin = false;
    bool m_isClickLoginBtn = false;
    std::uint64_t m_observer = 0;
    QPointer<QWidget> m_loadingView;
};

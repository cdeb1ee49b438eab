#pragma once

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class CCCustomTipBox;
class QLineEdit;
class QTimer;
class StatusViewModel;

// The account window: the sign-in form (one window for the process, shareInstance) or the VIP
// panel (a new window per opening). The window is the controller (interface file
// "CCCustomPopBox"); both contents rebuild on "ChangeLanguageName". Main thread.
//
// The sign-in form remembers {"email", "pwd", "selectPot"} through StatusViewModel's loginDic; the
// remember box only decides whether the next opening fills the password in.
class CCCustomPopBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRememberBoxTag = 50001;
    static constexpr std::int64_t kLoginAnswered = 65535;
    static constexpr int kBlinkIntervalMs = 500;

    // The sign-in window, made on the first call and kept for the life of the process.
    static CCCustomPopBox& shareInstance();
    // The openings of the main window: the shared sign-in form, and a new VIP panel. The handle
    // keeps a VIP panel alive (it is released after its events); the sign-in window always lives.
    static std::shared_ptr<void> openLoginWindow(const std::string& title);
    static std::shared_ptr<void> openVipPanel();

    // A window from the interface file; VIP panels are made this way.
    explicit CCCustomPopBox(QWidget* parent = nullptr);
    ~CCCustomPopBox() override;

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    void loginView();
    void VipView();
    // Always on top, shown without taking the keyboard focus, centred on the screen.
    void show();
    void refreshLanguage();

    // Actions.
    void loginClick(CCCustomButton* sender);
    void loginTimer();
    void lookPassword(CCCustomButton* sender);
    void remeberClick();
    void registerClick();
    void forgetClick();
    void controlTextDidChange(QLineEdit* field);
    void setMemoryLoginDicWithKey(const std::string& key, const nlohmann::ordered_json& value);

    // Parts, for the main window and tests; the per-build parts are null until built.
    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    QWidget* navBarView() const { return m_navBarView; }
    QWidget* userNameBackView() const { return m_userNameBackView; }
    QWidget* pwdBackView() const { return m_pwdBackView; }
    QLineEdit* userNameField() const { return m_userNameField; }
    QLineEdit* pwdField() const { return m_pwdField; }
    QLineEdit* secretPwdField() const { return m_secretPwdField; }
    CCCustomButton* eyeButton() const { return m_eyeButton; }
    CCCustomButton* loginButton() const { return m_loginButton; }
    CCCustomButton* registerButton() const { return m_registerButton; }
    CCCustomButton* forgetButton() const { return m_forgetButton; }
    CCCustomLabel* rememberLabel() const { return m_rememberLabel; }
    CCCustomLabel* tipLabel() const { return m_tipLabel; }
    CCCustomTipBox* tipBox() const { return m_tipBox.get(); }
    QTimer* puTimer() const { return m_puTimer; }
    std::int64_t loginIndex() const { return m_loginIndex; }
    bool isLoginView() const { return m_isLoginView; }
    StatusViewModel* statusVM() const { return m_statusVM; }
    CCCustomLabel* vipTimeLabel() const { return m_vipTimeLabel; }
    QLabel* vipTimeOutImageView() const { return m_vipTimeOutImageView; }
    // The content's parent view (emptied by each rebuild).
    QWidget* contentView() const { return m_contentView; }

    // The name of the bundle picture a button or image view shows ("" for none); set with the picture.
    static std::string imageName(const QWidget* view);

private:
    void windowDidLoad();
    void emptyContent();
    void makeKeptFormViews();
    void placeKeptFormViews();
    void fillFromRememberedLogin();
    void makeFormButtons();
    void showTip(const std::string& message);
    void removeTip();
    void receiveLogin(std::int32_t status, const std::optional<std::string>& msg);
    void stopBlink(CCCustomButton* button);
    void placeTitle();
    void showVersionNotSupported();
    nlohmann::ordered_json rememberedLogin() const;

    std::string m_title;
    CCCustomLabel* m_titleLabel = nullptr;
    QPointer<QWidget> m_navBarView;
    QWidget* m_contentView = nullptr;

    QWidget* m_userNameBackView = nullptr;
    QWidget* m_pwdBackView = nullptr;
    QLineEdit* m_userNameField = nullptr;
    QLineEdit* m_pwdField = nullptr;
    QLineEdit* m_secretPwdField = nullptr;
    CCCustomButton* m_eyeButton = nullptr;

    QPointer<CCCustomButton> m_loginButton;
    QPointer<CCCustomButton> m_registerButton;
    QPointer<CCCustomButton> m_forgetButton;
    QPointer<CCCustomLabel> m_rememberLabel;
    QPointer<QWidget> m_tipBar;
    QPointer<CCCustomLabel> m_tipLabel;
    std::unique_ptr<CCCustomTipBox> m_tipBox;
    StatusViewModel* m_statusVM = nullptr;

    QTimer* m_puTimer = nullptr;
    QPointer<CCCustomButton> m_timerButton; // the blink timer's user information
    std::int64_t m_loginIndex = 0;
    bool m_isLoginView = false;

    QPointer<CCCustomLabel> m_vipTimeLabel;
    QPointer<QLabel> m_vipTimeOutImageView;
};

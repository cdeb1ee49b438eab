#pragma once

#include "app/CCHomeSeams.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CCCustomButton;
class CCCustomLabel;
class CCCustomTipBox;
class CCHomeViewController;
class QLabel;
class QKeyEvent;
class QMainWindow;
class QWidget;
class UserViewModel;

// The main window's controller: a dark title bar with the user strip at its right end (avatar,
// name or sign-in prompt, VIP badge), the user menu, and Command-W. The window (interface file
// "CCHomeWC") owns its controller; its content is the home screen. Main thread.
class CCHomeWC : public QObject {
    Q_OBJECT

public:
    static constexpr int kMenuTop = 52, kMenuRightInset = 26, kMenuWidth = 133, kMenuEntryHeight = 33;
    static constexpr int kMenuEntryTagBase = 100;

    // Loads the window with the home screen and sets it up (windowDidLoad).
    CCHomeWC();

    QMainWindow* window() const { return m_window; }
    CCHomeViewController* contentViewController() const { return m_home; }

    void refreshUser();
    void refreshLanguage() { refreshUser(); }
    void hiddenUserView();
    void disPlayUserView();
    void userNameClick();
    void vipClick();
    void userMenuClick(int index);
    void windowCick();

    QWidget* userView() const { return m_userView; }
    QLabel* userImage() const { return m_userImage; }
    CCCustomLabel* userNameLabel() const { return m_userNameLabel; }
    CCCustomButton* VIPView() const { return m_VIPView; }
    QWidget* userMsgBox() const { return m_userMsgBox; }
    QWidget* overView() const { return m_overView; }
    const CCHomeSeams::DialogHandle& box() const { return m_box; }
    CCCustomTipBox* tipBox() const { return m_tipBox.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void setUserView();
    void layOutUserView();
    bool keyDown(QKeyEvent* event);

    QMainWindow* m_window = nullptr;
    CCHomeViewController* m_home = nullptr;
    UserViewModel* m_userVM = nullptr;
    QWidget* m_userView = nullptr;
    QLabel* m_userImage = nullptr;
    CCCustomLabel* m_userNameLabel = nullptr;
    CCCustomButton* m_VIPView = nullptr;
    QPointer<QWidget> m_userMsgBox;
    QPointer<QWidget> m_overView;
    CCHomeSeams::DialogHandle m_box;
    std::shared_ptr<CCCustomTipBox> m_tipBox;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CCCustomButton;
class CCCustomLabel;
class QLabel;
class QScrollArea;

// The system's message box: a small window (interface file "CCCustomTipBox") with a message, one
// or two buttons and a click callback. Main thread only.
//
// The box never closes itself: the caller keeps it (a `box` member) until a new box replaces it,
// and its callback, holding the caller weakly, closes window(). Closing the window does not
// destroy the box; destroying the box closes and releases its window. Destroying the box from
// inside its own callback is allowed.
class CCCustomTipBox : public QObject {
    Q_OBJECT

public:
    using BtnClick = std::function<void(int index)>;

    CCCustomTipBox();
    ~CCCustomTipBox() override;

    // Each setter stores its value and lays the box out again with every stored value; the first
    // of them loads the window. Their order does not matter.
    void setTitle(const std::string& title);
    void setBtnType(int btnType); // 0 one button, any other value two buttons
    void setOneBtnName(const std::string& name);
    void setSecondBtnName(const std::string& name);
    // Stores the callback (0 for the first button, 1 for the second); lays nothing out.
    void setBtnClick(BtnClick btnClick) { m_btnClick = std::move(btnClick); }

    const std::string& title() const { return m_title; }
    int BtnType() const { return m_btnType; }
    const std::string& oneBtnName() const { return m_oneBtnName; }
    const std::string& secondBtnName() const { return m_secondBtnName; }
    const BtnClick& btnClick() const { return m_btnClick; }

    // Always on top, shown without taking the keyboard focus, centred on the screen.
    void show();

    // The box's window, loaded on first use.
    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // Made by the first setter; null before.
    QLabel* tipImageView() const { return m_tipImageView; }
    QScrollArea* mainScrollView() const { return m_mainScrollView; }
    CCCustomLabel* tipLabel() const { return m_tipLabel; }
    CCCustomButton* sureBtn() const { return m_sureBtn; }
    CCCustomButton* cancelBtn() const { return m_cancelBtn; }

    // The action of both buttons: 0 for sureBtn, 1 for any other sender.
    void btnClick(CCCustomButton* sender);

private:
    void loadWindow();
    void makeViews();
    void layOut();
    CCCustomButton* makeButton(int red, int green, int blue);

    std::string m_title;
    int m_btnType = 0;
    std::string m_oneBtnName;
    std::string m_secondBtnName;
    BtnClick m_btnClick;

    QPointer<QWidget> m_window;
    QLabel* m_tipImageView = nullptr;
    QScrollArea* m_mainScrollView = nullptr;
    QWidget* m_documentView = nullptr;
    CCCustomLabel* m_tipLabel = nullptr;
    CCCustomButton* m_sureBtn = nullptr;
    CCCustomButton* m_cancelBtn = nullptr;
};

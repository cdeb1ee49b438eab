#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CCCustomButton;
class CCCustomLabel;
class QScrollArea;

// The update reminder: an optional update's message with "忽略此版本", "稍后提醒" and "立即更新".
// Each button runs its callback, when one is set, and then closes the window. The window is the
// controller (interface file "CCUpdateBox"); main thread.
class CCUpdateBox : public QWidget {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    // The home screen's opening: a new box with the message, the ignore and update callbacks (no
    // remind-later callback), shown. The handle keeps the box; it is released after the events
    // under way, which may come from the box itself.
    static std::shared_ptr<void> open(const std::string& message, Callback ignore, Callback update);

    // Loads the window from its interface file and builds it (windowDidLoad).
    explicit CCUpdateBox(QWidget* parent = nullptr);
    ~CCUpdateBox() override;

    const std::string& updateStr() const { return m_updateStr; }
    // Stores the message and shows it at once.
    void setUpdateStr(const std::string& updateStr);

    void setIgnoreBtnclick(Callback callback) { m_ignoreBtnclick = std::move(callback); }
    void setWaitBtnClick(Callback callback) { m_waitBtnClick = std::move(callback); }
    void setUpdateBtnClick(Callback callback) { m_updateBtnClick = std::move(callback); }
    const Callback& ignoreBtnclick() const { return m_ignoreBtnclick; }
    const Callback& waitBtnClick() const { return m_waitBtnClick; }
    const Callback& updateBtnClick() const { return m_updateBtnClick; }

    // Always on top, shown without taking the keyboard focus, centred on the screen.
    void show();

    // The button actions.
    void ignoreVersionAction();
    void waitUpdateAction();
    void updateAction();

    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    CCCustomLabel* contentLabel() const { return m_contentLabel; }
    QScrollArea* tipScrollview() const { return m_tipScrollview; }
    CCCustomButton* ignoreButton() const { return m_ignoreButton; }
    CCCustomButton* waitButton() const { return m_waitButton; }
    CCCustomButton* updateButton() const { return m_updateButton; }

private:
    void windowDidLoad();
    void buildTitle();
    void buildMessageArea();
    void buildButtons();
    void layOutMessage();
    // Runs the callback, then closes the window unless the callback destroyed it.
    void runAndClose(const Callback& callback);

    std::string m_updateStr;
    Callback m_ignoreBtnclick;
    Callback m_waitBtnClick;
    Callback m_updateBtnClick;

    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomLabel* m_contentLabel = nullptr;
    QScrollArea* m_tipScrollview = nullptr;
    QWidget* m_documentView = nullptr;
    CCCustomButton* m_ignoreButton = nullptr;
    CCCustomButton* m_waitButton = nullptr;
    CCCustomButton* m_updateButton = nullptr;
};

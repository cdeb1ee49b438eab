/*
 * Declares the widget that fills the main window and answers two delegate interfaces: one hands it
 * a chosen line, the other the state of the smart-mode switch. It keeps its view models, child
 * views, selected line and open dialogs as members, and lets outside code read the views, the
 * selection and the dialogs but not replace them. Size changes arrive in its own resizeEvent.
 */
#pragma once

#include "app/CCHomeSeams.h"
#include "app/ChooseServerLineInfoDelegate.h"
#include "app/SmartVCDelegate.h"
#include "model/ServerLineInfo.h"

#include <QWidget>

#include <any>
#include <memory>
#include <optional>

// Forward declarations are enough here, since the header only refers to these types through
// pointers; a source file that calls into them needs their full headers.
class CCConnectView;
class CCCustomTipBox;
class CCDisplayItemView;
class ClientManagerViewModel;
class ConnectSocksViewModel;
class QLabel;
class SpeedDownloadViewModel;
class StatusViewModel;
class UserViewModel;

// The home screen, content of the main window: the connect control, the current-line row and the
// smart-mode row. Connects and disconnects behind the sign-in and VIP gate, applies chosen lines,
// presents the line chooser and the smart-mode page, and refreshes the shared state each time it
// shows again. Main thread.
class CCHomeViewController : public QWidget, public ChooseServerLineInfoDelegate, public SmartVCDelegate {
    Q_OBJECT

public:
    static constexpr int kConnectTop = 107, kConnectLeft = 79;
    static constexpr int kTopRowGap = 52, kRowHeight = 44, kBottomRowGap = 30;

    // Loads the screen at once (viewDidLoad).
    explicit CCHomeViewController(QWidget* parent = nullptr);

    void viewAppear();
    void connectSocks();
    void closeSocks();
    void chooseServerLineInfo(const ServerLineInfo& line, QWidget* chooseVC) override;
    // The argument is type-erased, so the compiler cannot check what a caller puts in;
    // std::any_cast must name the exact stored type.
    void mesuChooseLine(const std::any& object);
    void smartVCSmartModelSwitch(bool open) override;
    void refreshLanguage();
    bool noLoginOrNoVipTip();
    bool selectInfoIsExistServerInfo() const;
    void checkUpdateNow();

    CCConnectView* connectView() const { return m_connectView; }
    CCDisplayItemView* topItemView() const { return m_topItemView; }
    CCDisplayItemView* bottomItemView() const { return m_bottomItemView; }
    QLabel* backgroundView() const { return m_backgroundView; }
    // Empty while no line is selected, so test it before dereferencing. It is a reference to the
    // member and shows later changes.
    const std::optional<ServerLineInfo>& selectServerInfo() const { return m_selectServerInfo; }
    // A borrowed pointer: null when no box is held, and valid only while some shared_ptr still
    // owns the box.
    CCCustomTipBox* box() const { return m_box.get(); }
    const CCHomeSeams::DialogHandle& loginBox() const { return m_loginBox; }
    const CCHomeSeams::DialogHandle& updateBox() const { return m_updateBox; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void addObservers();
    void setContentView();
    void setBottomView();
    void layOutViews();
    void setTopRow();
    void setBottomRow();
    void presentPage(QWidget* page);
    void applyLine(const ServerLineInfo& line, QWidget* chooseVC, bool fromRunning);
    void askBeforeReplacing(const ServerLineInfo& line, QWidget* chooseVC);
    void showMessage(const std::string& title);
    void receiveVersionCheck(std::int32_t status, const std::optional<std::string>& link);
    void showForcedUpdate(const std::string& message, const std::optional<std::string>& link);
    void showUpdateReminder(const std::string& message, const std::optional<std::string>& version,
                            const std::optional<std::string>& link);

    // The class declares no destructor, so destroying the screen does not delete what these
    // pointers refer to.
    ConnectSocksViewModel* m_connectVM = nullptr;
    UserViewModel* m_userVM = nullptr;
    SpeedDownloadViewModel* m_speedVM = nullptr;
    StatusViewModel* m_statusVM = nullptr;
    ClientManagerViewModel* m_clientVM = nullptr;

    QLabel* m_backgroundView = nullptr;
    CCConnectView* m_connectView = nullptr;
    CCDisplayItemView* m_topItemView = nullptr;
    CCDisplayItemView* m_bottomItemView = nullptr;

    std::optional<ServerLineInfo> m_selectServerInfo;
    std::shared_ptr<CCCustomTipBox> m_box;
    CCHomeSeams::DialogHandle m_loginBox;
    CCHomeSeams::DialogHandle m_updateBox;
};

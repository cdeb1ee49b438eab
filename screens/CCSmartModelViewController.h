#pragma once

#include "common/CCDelegatePointer.h"
#include "common/UIUtilsDelegate.h"
#include "screens/CCSetRuleViewController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CCCustomLabel;
class CCCustomTipBox;
class ConnectSocksViewModel;
class QLabel;
class SmartVCDelegate;
class StatusViewModel;

// The page on which the user switches smart mode on and off: a map picture for the state, an
// explanation and the switch button. Each time it is shown it opens a new rule panel as a popover
// beside itself. The page and its controller are one widget (interface file
// "CCSmartModelViewController"); main thread.
//
// Dismissal is the presenter's: `back` emits dismissRequested, which the presenter answers by
// sliding the page out.
class CCSmartModelViewController : public QWidget, public UIUtilsDelegate {
    Q_OBJECT

public:
    // Loads the page from its interface file and builds it (viewDidLoad).
    explicit CCSmartModelViewController(QWidget* parent = nullptr);
    ~CCSmartModelViewController() override;

    // Not owned; a delegate that is a QObject is forgotten when it is destroyed.
    void setDelegate(SmartVCDelegate* delegate);
    SmartVCDelegate* delegate() const;

    void back() override;
    // Rebuilds the page ("ChangeLanguageName", "SwitchSmartModel", "MenuNotification").
    void refreshLanguage();
    // The switch button's click.
    void switchSmart();
    // The look while smart mode is on, and while it is off.
    void closeState();
    void startState();
    // Applies the connection settings again for the stored current line.
    void reloadConnectConfig();

    QWidget* navView() const { return m_navView; }
    QLabel* mapImageView() const { return m_mapImageView; }
    CCCustomLabel* tipLabel() const { return m_tipLabel; }
    CCCustomLabel* switchSmartBtn() const { return m_switchSmartBtn; }
    // The rule panel opened the last time the page was shown, while its popover is open.
    CCSetRuleViewController* ccRuleVC() const { return m_ccRuleVC; }
    CCCustomTipBox* box() const { return m_box.get(); }
    // The name of the map picture shown.
    const char* mapImageName() const { return m_mapImageName; }

signals:
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void addBackground();
    void setContentView();
    void showCurrentLook();
    void showMap(const char* name);
    void presentRulePanel();
    void placeRulePanel();
    void closeRulePanel();
    void removeAllSubviews();
    void layOut();

    StatusViewModel* m_statusVm = nullptr;
    ConnectSocksViewModel* m_connectVM = nullptr;

    CCDelegatePointer<SmartVCDelegate> m_delegate;

    QLabel* m_mainView = nullptr;
    QWidget* m_navView = nullptr;
    QLabel* m_mapImageView = nullptr;
    CCCustomLabel* m_tipLabel = nullptr;
    CCCustomLabel* m_switchSmartBtn = nullptr;
    QObject* m_click = nullptr;
    const char* m_mapImageName = "";
    QPointer<CCSetRuleViewController> m_ccRuleVC;
    QPointer<QWidget> m_watchedWindow;
    std::shared_ptr<CCCustomTipBox> m_box;
};

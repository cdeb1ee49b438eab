/*
 * Runs the smart-mode page: a map, a tip and a switch button, with the rule panel floating beside
 * it. An accepted click on the button flips the smart flag in the shared StatusViewModel, tells
 * the delegate, posts a notification and applies the connection settings again, in that order. A
 * language change discards the page's children and rebuilds them along the same path as the first
 * load. The panel is made when the page is shown, follows its moves, and is let go when the page
 * hides, goes back or is destroyed.
 */
#include "screens/CCSmartModelViewController.h"

#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "platform/NotificationCenter.h"
#include "screens/CCPageBackground.h"
#include "screens/CCScreenObserver.h"
#include "screens/CCSetRuleViewController.h"
#include "screens/SmartVCDelegate.h"
#include "ui_CCSmartModelViewController.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <functional>

namespace {

const QColor kDarkButton(68, 74, 86);
const QColor kAccent(28, 186, 155);

constexpr int kMapGap = 34, kMapInset = 58, kMapHeight = 106;
constexpr int kTipGap = 31, kTipInset = 20;
constexpr int kButtonGap = 55, kButtonInset = 63, kButtonHeight = 29;
// Half of kButtonHeight (29 / 2 = 14.5), which makes the button's ends full semicircles; change
// the two together.
constexpr qreal kButtonRadius = 14.5;

std::string localized(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

int bottomOf(const QWidget* view) {
    return view->y() + view->height();
}

// A click recogniser: a left press and its release inside the view run the action.
class ClickRecognizer : public QObject {
public:
    // The view becomes the recogniser's parent, so deleting the label also deletes the recogniser
    // and ends the filtering.
    ClickRecognizer(QWidget* view, std::function<void()> action) : QObject(view), m_action(std::move(action)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress) {
            // Only a left press is consumed. A press of another button clears the flag and goes on
            // to the view, so its release runs nothing.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return m_pressed;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            // Cleared before the action runs, so the state is already settled if the action
            // rebuilds the page. A release outside the view is consumed too, but runs nothing.
            m_pressed = false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && view->rect().contains(mouse->position().toPoint()) && m_action)
                m_action();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_action;
    bool m_pressed = false;
};

// False when there is no current line, so the page then allows switching as it does for a line
// that is not abroad.
bool isAbroadLine(const std::optional<ServerLineInfo>& line) {
    return line && line->abroad() == 1;
}

} // namespace

CCSmartModelViewController::CCSmartModelViewController(QWidget* parent) : QWidget(parent) {
    Ui::CCSmartModelViewController form;
    form.setupUi(this);
    viewDidLoad();
}

CCSmartModelViewController::~CCSmartModelViewController() {
    closeRulePanel();
}

void CCSmartModelViewController::setDelegate(SmartVCDelegate* delegate) {
    m_delegate.set(delegate);
}

SmartVCDelegate* CCSmartModelViewController::delegate() const {
    return m_delegate.get();
}

// ---- Load ----

void CCSmartModelViewController::viewDidLoad() {
    // switchSmart itself posts MenuNotification, so a click on the button can also lead to a
    // rebuild of the page that holds it.
    for (const char* name : {"ChangeLanguageName", "SwitchSmartModel", "MenuNotification"})
        observeOnMain(this, name, [this] { refreshLanguage(); });
    // Both models must be set before setContentView, which reads the smart flag through
    // showCurrentLook.
    m_statusVm = &StatusViewModel::sharedBaseViewModel();
    m_connectVM = &ConnectSocksViewModel::sharedBaseViewModel();
    addBackground();
    setContentView();
}

void CCSmartModelViewController::addBackground() {
    m_mainView = makePageBackground(this);
    m_mainView->lower();
}

void CCSmartModelViewController::setContentView() {
    m_navView = UIUtils::setBackViewToView(this, this, localized("SmartMode"));

    m_mapImageView = new QLabel(this);
    m_mapImageView->setScaledContents(true);
    m_mapImageView->show();
    showMap("SmartMode_pic_map_off");

    m_tipLabel = new CCCustomLabel(this);
    m_tipLabel->setFont(CCFont::fontWithName("PingFang-SC-Regular", 12));
    m_tipLabel->setTextColor(Qt::white);
    m_tipLabel->setBackgroundColor(Qt::transparent);
    m_tipLabel->setWordWrap(true);
    // Decides the tip's text only; switchSmart tests the line again when the button is clicked.
    if (isAbroadLine(Preference::sharedPreference().getCurrentServerLine()))
        m_tipLabel->setText(localized("CurrentLineNotUseSmart"));
    else
        m_tipLabel->setText(localized("Turnonthesmartmodetoaccelerate") + "\n" +
                            localized("OffallcontentswillbethroughChina"));
    m_tipLabel->show();

    m_switchSmartBtn = new CCCustomLabel(this);
    m_switchSmartBtn->setBackgroundColor(kDarkButton);
    m_switchSmartBtn->setCornerRadius(kButtonRadius);
    m_switchSmartBtn->setAlignment(Qt::AlignCenter);
    m_switchSmartBtn->setTextColor(Qt::white);
    // A substring test, so "10.11.6" matches as well as "10.11".
    const bool oldSystem = UIUtils::getSystemVersion().find("10.11") != std::string::npos;
    m_switchSmartBtn->setFont(oldSystem ? CCFont::systemFontOfSize(14)
                                        : CCFont::fontWithName("PingFang-SC-Medium", 14));
    m_click = new ClickRecognizer(m_switchSmartBtn, [this] { switchSmart(); });
    m_switchSmartBtn->show();

    showCurrentLook();
    layOut();
}

// ---- Looks ----

void CCSmartModelViewController::showCurrentLook() {
    // The looks are named after what the button offers: closeState is shown while smart mode is on
    // and reads "Turnoff", startState while it is off.
    if (m_statusVm->isOpenSmart())
        closeState();
    else
        startState();
}

void CCSmartModelViewController::showMap(const char* name) {
    m_mapImageName = name;
    // The pixmap is rendered for the page's present width: 320 gives 320 - 2 * 58 = 204 by 106. A
    // width of 116 or less would give zero or a negative number, hence the floor of 1. A later
    // resize only stretches the picture through the label's scaled contents.
    if (m_mapImageView)
        m_mapImageView->setPixmap(CCImage::imageNamed(name).pixmap(
            QSize(std::max(1, width() - 2 * kMapInset), kMapHeight), devicePixelRatioF()));
}

void CCSmartModelViewController::closeState() {
    if (!m_switchSmartBtn)
        return;
    m_switchSmartBtn->setBackgroundColor(kAccent);
    m_switchSmartBtn->setTextColor(Qt::white);
    m_switchSmartBtn->setText(localized("Turnoff"));
    showMap("SmartMode_pic_map_on");
}

void CCSmartModelViewController::startState() {
    if (!m_switchSmartBtn)
        return;
    m_switchSmartBtn->setBackgroundColor(kDarkButton);
    m_switchSmartBtn->setTextColor(Qt::white);
    m_switchSmartBtn->setText(localized("Turnon"));
    showMap("SmartMode_pic_map_off");
}

// ---- Switch ----

void CCSmartModelViewController::switchSmart() {
    if (isAbroadLine(Preference::sharedPreference().getCurrentServerLine())) {
        auto box = std::make_shared<CCCustomTipBox>();
        box->setTitle(localized("SmartModeOnlyBeUsedToVisitChinese"));
        box->setBtnType(0);
        box->setOneBtnName(localized("Yes"));
        // The handler holds only weak references, so the box does not keep itself alive. m_box
        // keeps it past this return and is reset only if it still refers to this same box, so a
        // newer one is not dropped.
        QPointer<CCSmartModelViewController> self(this);
        std::weak_ptr<CCCustomTipBox> weakBox = box;
        box->setBtnClick([self, weakBox](int) {
            if (auto shown = weakBox.lock())
                shown->window()->close();
            if (self && self->m_box == weakBox.lock())
                self->m_box.reset();
        });
        m_box = box;
        box->show();
        return;
    }
    // The new state, the opposite of the stored one; look, model and delegate all take it from
    // here.
    const bool open = !m_statusVm->isOpenSmart();
    if (open)
        closeState();
    else
        startState();
    m_statusVm->setIsOpenSmart(open);
    // The delegate or an observer of the notification may delete the page, so self is tested after
    // each call before a member is touched.
    QPointer<CCSmartModelViewController> self(this);
    if (SmartVCDelegate* target = delegate())
        target->smartVCSmartModelSwitch(open);
    if (!self)
        return;
    platform::NotificationCenter::defaultCenter().postNotification("MenuNotification", std::string("OSmartModel"));
    if (self)
        reloadConnectConfig();
}

void CCSmartModelViewController::reloadConnectConfig() {
    m_connectVM->setSocksWithServerInfo(Preference::sharedPreference().getCurrentServerLine());
}

// ---- Showing and the rule panel ----

void CCSmartModelViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; they
    // leave the panel as it is.
    if (event->spontaneous())
        return;
    // The smart flag is shared and may have changed while the page was hidden.
    showCurrentLook();
    presentRulePanel();
}

void CCSmartModelViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        closeRulePanel();
}

void CCSmartModelViewController::presentRulePanel() {
    // Lets go of an earlier panel first, so the page never tracks two.
    closeRulePanel();
    auto* panel = new CCSetRuleViewController(this);
    // A popover that stays until the page lets it go: a frameless tool window beside the page.
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_ccRuleVC = panel;
    // The page may sit in another window than last time, so the old window's filter is removed
    // before the new one is watched.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window();
    // A child page gets no move event when its window moves, hence the filter. A page that is
    // itself the window is served by moveEvent.
    if (m_watchedWindow && m_watchedWindow != this)
        m_watchedWindow->installEventFilter(this);
    placeRulePanel();
    panel->show();
}

// Beside the page's right edge, centred on it vertically.
void CCSmartModelViewController::placeRulePanel() {
    if (!m_ccRuleVC)
        return;
    // The panel is a top-level window, so its place is in global coordinates. A page 500 high with
    // a panel 400 high puts the panel 50 below the page's top; a taller panel starts above it.
    const QPoint topRight = mapToGlobal(QPoint(width(), 0));
    m_ccRuleVC->move(topRight.x(), topRight.y() + (height() - m_ccRuleVC->height()) / 2);
}

void CCSmartModelViewController::closeRulePanel() {
    // The popover goes away with its page: it is hidden and let go rather than closed like a window,
    // so that no window-will-close notification goes out for it (the application delegate switches
    // the system proxy off on that notice for a window that took no click).
    if (m_ccRuleVC) {
        m_ccRuleVC->hide();
        m_ccRuleVC->deleteLater();
    }
    m_ccRuleVC = nullptr;
}

void CCSmartModelViewController::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeRulePanel();
}

bool CCSmartModelViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Move)
        placeRulePanel();
    return QWidget::eventFilter(watched, event);
}

// ---- Navigation and language ----

void CCSmartModelViewController::back() {
    // The page is leaving: its popover goes with it.
    closeRulePanel();
    emit dismissRequested();
}

void CCSmartModelViewController::removeAllSubviews() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) // the rule panel's popover is no subview
            continue;
        child->hide();
        child->deleteLater(); // safe for the button whose click is running
    }
    // The old widgets live until the event loop deletes them, so the pointers are cleared at once;
    // layOut, showMap and the two looks test for null. m_click goes with its button.
    m_mainView = nullptr;
    m_navView = nullptr;
    m_mapImageView = nullptr;
    m_tipLabel = nullptr;
    m_switchSmartBtn = nullptr;
    m_click = nullptr;
}

void CCSmartModelViewController::refreshLanguage() {
    removeAllSubviews();
    addBackground();
    setContentView();
}

// ---- Layout ----

void CCSmartModelViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
    placeRulePanel();
}

void CCSmartModelViewController::layOut() {
    const int width = this->width();
    if (m_mainView)
        m_mainView->setGeometry(rect());
    // The navigation view stands for the whole content: it is made first and cleared with the
    // rest, so without it there is nothing to place.
    if (!m_navView)
        return;
    // Each view hangs from the bottom of the one above, so the order matters. With the navigation
    // view ending at 50, the map spans 84 to 190 and the tip starts at 221; a tip 34 high ends at
    // 255 and puts the button at 310.
    m_mapImageView->setGeometry(kMapInset, bottomOf(m_navView) + kMapGap, width - 2 * kMapInset, kMapHeight);
    const int tipWidth = width - 2 * kTipInset;
    // The wrapped text sets the height, but never less than one line of the font.
    m_tipLabel->setGeometry(kTipInset, bottomOf(m_mapImageView) + kTipGap, tipWidth,
                            std::max(m_tipLabel->heightForWidth(tipWidth), m_tipLabel->fontMetrics().height()));
    m_switchSmartBtn->setGeometry(kButtonInset, bottomOf(m_tipLabel) + kButtonGap, width - 2 * kButtonInset,
                                  kButtonHeight);
}

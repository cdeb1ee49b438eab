/*
 * Shows a message box that offers a new sign-in or closing, and carries out the choice through
 * session actions installed from outside. A sign-in runs under a loading overlay; success closes
 * the window, while failure leaves it open for another try. The window-close notification leads to
 * closeWindow(), which signs out unless m_isLogin is set. Sign-in and sign-out can outlast the
 * view, so the code after them goes through weak pointers.
 */
#include "common/CCTokenErrorView.h"

#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCFont.h"
#include "common/CCLanguageManager.h"
#include "common/CCProgressView.h"
#include "common/CCWindowChrome.h"
#include "common/CCWindowCloseNotifier.h"
#include "common/UIUtils.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <mutex>

namespace {

// Installed from whichever thread first makes the account view model; read on the main thread.
std::mutex g_actionsMutex;
// One set of actions serves all instances.
CCTokenErrorView::SessionActions g_actions;

// Returns a copy, so the mutex is free again while an action runs and the action may itself
// install new ones.
CCTokenErrorView::SessionActions sessionActions() {
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    return g_actions;
}

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

constexpr int kProgressWidth = 300, kProgressHeight = 3;
constexpr int kLoadLabelGap = 30, kLoadLabelHeight = 26;

} // namespace

void CCTokenErrorView::setSessionActions(SessionActions actions) {
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    g_actions = std::move(actions);
}

// Prepares the box without showing it; show() must follow.
CCTokenErrorView::CCTokenErrorView(const std::string& title) {
    setContentView(title);
    CCWindowCloseNotifier::install();
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        CCWindowCloseNotifier::kWindowWillCloseNotification, this,
        [this](const platform::Notification&) { closeWindow(); });
}

CCTokenErrorView::~CCTokenErrorView() {
    stopObserving();
}

void CCTokenErrorView::setContentView(const std::string& title) {
    m_box = std::make_unique<CCCustomTipBox>();
    m_box->setTitle(title);
    m_box->setOneBtnName(text("Loginagain"));
    m_box->setSecondBtnName(text("Close"));
    // Two buttons: index 0 is the new sign-in and index 1 is closing, as boxClicked() expects.
    m_box->setBtnType(1);
    QPointer<CCTokenErrorView> weakSelf(this);
    m_box->setBtnClick([weakSelf](int index) {
        if (weakSelf)
            weakSelf->boxClicked(index);
    });
}

void CCTokenErrorView::show() {
    m_box->show();
}

void CCTokenErrorView::boxClicked(int index) {
    // The sign-out may destroy this view, so the pointer is checked again before m_box is used.
    QPointer<CCTokenErrorView> weakSelf(this);
    if (index == 1) {
        if (auto signOut = sessionActions().signOut)
            signOut();
        if (weakSelf && m_box)
            m_box->window()->close();
        return;
    }
    loginAgain();
}

// m_isClickLoginBtn ignores further clicks while a sign-in is pending; each way out must clear it,
// or the button stays dead.
void CCTokenErrorView::loginAgain() {
    if (m_isClickLoginBtn)
        return;
    m_isClickLoginBtn = true;
    const SessionActions actions = sessionActions();
    // Each action is tested before it is called, because an empty std::function throws. If one is
    // missing or nobody is logged in, the window closes without a sign-in attempt.
    if (!actions.isLogin || !actions.isLogin() || !actions.signIn || !actions.storedAccount) {
        m_isClickLoginBtn = false;
        m_box->window()->close();
        return;
    }
    QWidget* window = m_box->window();
    // The height leaves out the title bar, and y = 0 is the bottom edge. With a window 250 high
    // and a bar of 30, the overlay is 220 high and starts at 30, just below the bar.
    setLoadingViewWithRect(QRect(0, 0, window->width(), window->height() - CCWindowChrome::kBarHeight));
    auto [openId, password] = actions.storedAccount();
    QPointer<CCTokenErrorView> weakSelf(this);
    actions.signIn(openId, password, [weakSelf](bool, std::int32_t status, const std::optional<std::string>& msg) {
        if (!weakSelf)
            return;
        // Deleting the overlay also deletes the progress bar and the label, which are its
        // children.
        if (weakSelf->m_loadingView)
            delete weakSelf->m_loadingView.data();
        weakSelf->m_isClickLoginBtn = false;
        if (status == 1) {
            // Must be set before the window closes, because closeWindow() reads it and would
            // otherwise sign out the new session.
            weakSelf->m_isLogin = true;
            weakSelf->m_box->window()->close();
        } else if (!UIUtils::isBlankString(msg)) {
            // Only a message with visible text replaces the title; after a blank one the old text
            // stays.
            weakSelf->m_box->setTitle(*msg);
        }
    });
}

QWidget* CCTokenErrorView::setLoadingViewWithRect(const QRect& rect) {
    QWidget* window = m_box->window();
    // The rectangle is bottom-up, as on the platform this stands in for.
    const int top = window->height() - rect.y() - rect.height();
    auto* overlay = new QWidget(window);
    overlay->setGeometry(rect.x(), top, rect.width(), rect.height());
    QPalette palette = overlay->palette();
    // Without the picture, the overlay is filled with the palette's own window colour.
    if (auto path = platform::Bundle::mainBundle().imagePath("Home_Background"))
        palette.setBrush(QPalette::Window, QBrush(QPixmap(QString::fromStdString(*path))));
    overlay->setPalette(palette);
    overlay->setAutoFillBackground(true);

    // For an overlay of 440 by 220, barX is 70 and barTop is 220 - 110 - 3 = 107, so the bar ends
    // at the middle, 110.
    const int barX = (rect.width() - kProgressWidth) / 2;
    // Bottom-up y = half the height: the bar's bottom edge sits there.
    const int barTop = rect.height() - rect.height() / 2 - kProgressHeight;
    new CCProgressView(QRect(barX, barTop, kProgressWidth, kProgressHeight), overlay);

    auto* label = new CCCustomLabel(overlay);
    label->setText(text("Load"));
    label->setBackgroundColor(Qt::transparent);
    label->setTextColor(Qt::white);
    label->setFont(CCFont::systemFontOfSize(16));
    // With barTop at 107 the label starts at 107 - 30 - 26 = 51 and ends at 77, which is 30 above
    // the bar.
    label->setGeometry(barX, barTop - kLoadLabelGap - kLoadLabelHeight, kProgressWidth, kLoadLabelHeight);

    overlay->show();
    // Raised above the box's message and buttons, so these are covered while the sign-in runs.
    overlay->raise();
    m_loadingView = overlay;
    return overlay;
}

void CCTokenErrorView::closeWindow() {
    // Stop first: the sign-out below may close further windows.
    stopObserving();
    if (m_isLogin)
        return;
    if (auto signOut = sessionActions().signOut)
        signOut();
}

// Zero means that nothing is registered, so the destructor may call this again after closeWindow()
// without removing the observer twice.
void CCTokenErrorView::stopObserving() {
    if (m_observer) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_observer = 0;
    }
}

/*
 * Builds the main window around the home screen and runs the user strip in its title bar.
 * Notifications and sign-out lead to refreshUser, which sets the strip's contents from the user
 * view model and then lays it out again. Clicks on the avatar, the name and the menu's backdrop,
 * like the window's key presses, come through one event filter, while the buttons use signals. A
 * click on the name opens either the login window or the menu, and windowCick takes the menu down.
 */
#include "app/CCHomeWC.h"

#include "BaseViewModel/UserViewModel.h"
#include "app/CCHomeObserver.h"
#include "app/CCHomeViewController.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/CCViewTag.h"
#include "common/CCWindowChrome.h"
#include "platform/NotificationCenter.h"
#include "ui_CCHomeWC.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

namespace {

// The user strip, in points from the strip's edges.
constexpr int kBadgeRightInset = 14, kBadgeInset = 4, kBadgeWidth = 42;
constexpr int kNameGap = 8, kNameRightInsetAlone = 14, kNameMinHeight = 14;
constexpr int kAvatarSize = 20, kAvatarGap = 8, kAvatarInset = 11;

const QColor kSignedInNameColour(124, 218, 205);
const QColor kMenuColour(66, 73, 82);

// The position in this array is the index userMenuClick acts on, so reordering the keys means
// changing its branches too. kMenuEntries must equal the number of keys.
constexpr const char* kMenuKeys[] = {"Changethebindingemail", "ChangePassword", "Logout"};
constexpr int kMenuEntries = 3;

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

QPixmap picture(const char* name, QSize size) {
    return CCImage::imageNamed(name).pixmap(size);
}

} // namespace

// The window deletes this object as its child, so create the controller with new and do not delete
// it separately. The size is fixed after setupUi, which gives the window its form size.
CCHomeWC::CCHomeWC() {
    m_window = new QMainWindow(nullptr);
    Ui::CCHomeWC form;
    form.setupUi(m_window);
    m_window->setFixedSize(m_window->size());
    setParent(m_window); // the window owns its controller
    m_home = new CCHomeViewController(m_window);
    m_window->setCentralWidget(m_home);
    windowDidLoad();
}

void CCHomeWC::windowDidLoad() {
    // A dark bar of our own over the top of the content; the platform's title text is hidden.
    CCWindowChrome::apply(m_window);
    m_window->installEventFilter(this);

    // The handlers use m_userVM and the strip's views, which are set at the end of this method, so
    // these notifications must not be posted before then.
    CCHomeObserver::observe(this, "RefershUserHead", [this](const platform::Notification&) { refreshUser(); });
    CCHomeObserver::observe(this, "HomeWillDisappearName", [this](const platform::Notification&) { hiddenUserView(); });
    CCHomeObserver::observe(this, "HomeWillAppearName", [this](const platform::Notification&) { disPlayUserView(); });
    CCHomeObserver::observe(this, "ChangeLanguageName", [this](const platform::Notification&) { refreshLanguage(); });

    m_userVM = &UserViewModel::sharedBaseViewModel();
    setUserView();
}

// Runs once, after m_userVM is set. The loop over the bar's children comes before the strip is
// created, otherwise the strip would be made transparent to the mouse as well.
void CCHomeWC::setUserView() {
    QWidget* area = CCWindowChrome::titleBarContainer(m_window);
    // The bar's own views lie over the strip; they let its clicks through.
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_userView = new QWidget(area);
    m_userView->setAttribute(Qt::WA_TranslucentBackground);
    m_userView->lower();

    m_VIPView = new CCCustomButton(m_userView);
    m_VIPView->setBackgroundColor(Qt::transparent);
    connect(m_VIPView, &CCCustomButton::clicked, this, [this] { vipClick(); });

    m_userNameLabel = new CCCustomLabel(m_userView);
    m_userNameLabel->setFont(CCFont::systemFontOfSize(12));
    m_userNameLabel->installEventFilter(this);

    m_userImage = new QLabel(m_userView);
    m_userImage->setScaledContents(true);
    m_userImage->installEventFilter(this);

    // Watched for resizes: the strip is placed from the bar's right edge and has to move when the
    // width changes.
    area->installEventFilter(this);
    refreshUser();
    m_userView->show();
    CCWindowChrome::raiseBar(m_window);
}

void CCHomeWC::refreshUser() {
    if (m_userVM->isLogin()) {
        m_VIPView->show();
        // With no user object the id falls back to 0, so the label ends in ":0".
        const std::int32_t userId = m_userVM->user() ? m_userVM->user()->userId() : 0;
        m_userNameLabel->setText(text("VelmoraID") + ":" + std::to_string(userId));
        m_userNameLabel->setTextColor(kSignedInNameColour);
        m_userImage->setPixmap(picture("profile", QSize(kAvatarSize, kAvatarSize)));
        m_VIPView->setImage(CCImage::imageNamed(m_userVM->inTheVipTime() ? "VIP_gold_normal" : "VIP_grey_normal"));
    } else {
        m_userNameLabel->setText(text("Login"));
        m_userNameLabel->setTextColor(Qt::white);
        m_userImage->setPixmap(picture("profile_login", QSize(kAvatarSize, kAvatarSize)));
        m_VIPView->hide();
    }
    // Comes last because the layout reads the new text's width and whether the badge is hidden.
    layOutUserView();
}

// Sizes the strip to its contents and pins it to the right edge. With a name 90 wide and the
// badge, the width is 20 + 8 + 90 + 8 + 42 + 14 = 182, so in a bar 500 wide it starts at x = 318.
// Without the badge it is 20 + 8 + 90 + 14 = 132.
void CCHomeWC::layOutUserView() {
    QWidget* area = m_userView->parentWidget();
    const int height = area->height();
    const int nameWidth = m_userNameLabel->text().empty() ? 0 : m_userNameLabel->sizeHint().width();
    // isHidden reports the badge's own state. isVisible would be false during the first refresh,
    // when the strip itself has not been shown yet.
    const bool badge = !m_VIPView->isHidden();
    const int rightOfName = badge ? kNameGap + kBadgeWidth + kBadgeRightInset : kNameRightInsetAlone;
    const int width = kAvatarSize + kAvatarGap + nameWidth + rightOfName;
    m_userView->setGeometry(area->width() - width, 0, width, height);

    // A bar 42 high gives 42 - 22 = 20, a square avatar; a bar under 22 gives 0 instead of a
    // negative height.
    m_userImage->setGeometry(0, kAvatarInset, kAvatarSize, std::max(0, height - 2 * kAvatarInset));
    const int nameHeight = std::max(kNameMinHeight, m_userNameLabel->sizeHint().height());
    const int nameLeft = kAvatarSize + kAvatarGap;
    m_userNameLabel->setGeometry(nameLeft, (height - nameHeight) / 2, nameWidth, nameHeight);
    m_VIPView->setGeometry(nameLeft + nameWidth + kNameGap, kBadgeInset, kBadgeWidth,
                           std::max(0, height - 2 * kBadgeInset));
}

void CCHomeWC::hiddenUserView() {
    m_userView->hide();
}

void CCHomeWC::disPlayUserView() {
    m_userView->show();
}

// ---- Strip clicks ----

void CCHomeWC::userNameClick() {
    if (!m_userVM->isLogin()) {
        m_box = CCHomeSeams::openLoginWindow(text("Login"));
        return;
    }
    // m_userMsgBox doubles as the "menu is open" flag, so a second click cannot stack another
    // menu.
    if (m_userMsgBox)
        return;
    QWidget* content = m_window->centralWidget();

    // A clear sheet over the whole content catches clicks outside the menu. It is raised first and
    // the menu after it, so the entries stay clickable.
    m_overView = new QWidget(content);
    m_overView->setGeometry(content->rect());
    m_overView->installEventFilter(this);
    m_overView->show();
    m_overView->raise();

    m_userMsgBox = new QWidget(content);
    m_userMsgBox->setGeometry(content->width() - kMenuRightInset - kMenuWidth, kMenuTop, kMenuWidth,
                              kMenuEntries * kMenuEntryHeight);
    QPalette colours = m_userMsgBox->palette();
    colours.setColor(QPalette::Window, kMenuColour);
    m_userMsgBox->setPalette(colours);
    // A plain child widget does not paint its palette's window colour unless this is on.
    m_userMsgBox->setAutoFillBackground(true);
    // Entries stack without gaps: at 33 high they start at y = 0, 33 and 66, filling the box's 99.
    // Each click handler captures its own copy of i.
    for (int i = 0; i < kMenuEntries; ++i) {
        auto* entry = new CCCustomButton(m_userMsgBox);
        entry->setGeometry(0, i * kMenuEntryHeight, kMenuWidth, kMenuEntryHeight);
        entry->setBackgroundColor(Qt::transparent);
        entry->setTitleFont(CCFont::systemFontOfSize(13));
        entry->setTextColor(Qt::white);
        entry->setAlignment(CCCustomButton::Left);
        CCViewTag::setTag(entry, kMenuEntryTagBase + i);
        entry->setTitle(text(kMenuKeys[i]));
        connect(entry, &CCCustomButton::clicked, this, [this, i] { userMenuClick(i); });
    }
    m_userMsgBox->show();
    m_userMsgBox->raise();
}

void CCHomeWC::vipClick() {
    m_box = CCHomeSeams::openVipPanel();
}

void CCHomeWC::windowCick() {
    // Deleted later: the click that closes the menu may come from one of its own entries.
    for (QPointer<QWidget>* view : {&m_userMsgBox, &m_overView}) {
        // Clearing the pointers at once lets userNameClick build a new menu before the old widgets
        // are really deleted. With no menu open, nothing happens.
        if (*view) {
            (*view)->hide();
            (*view)->deleteLater();
        }
        *view = nullptr;
    }
}

// Closes the menu first, whatever the index. 0 and 1 share one message box, 2 signs out, and other
// values do nothing more.
void CCHomeWC::userMenuClick(int index) {
    windowCick();
    if (index == 0 || index == 1) {
        auto box = std::make_shared<CCCustomTipBox>();
        box->setTitle(text("Versionnotsupport"));
        box->setBtnType(0);
        box->setOneBtnName(text("Ok"));
        // The box stores this callback, so capturing the shared_ptr would make the box own itself
        // and never be freed.
        std::weak_ptr<CCCustomTipBox> weak = box;
        box->setBtnClick([weak](int) {
            if (auto shown = weak.lock())
                shown->window()->close();
        });
        box->show();
        // Keeps the box alive after this method returns, and lets go of the one held before.
        m_tipBox = box;
    } else if (index == 2) {
        m_userVM->userLogoutCompletion(nullptr);
        refreshUser();
    }
}

// ---- Events ----

bool CCHomeWC::keyDown(QKeyEvent* event) {
    // Qt maps ControlModifier to the Command key on macOS. Only that bit is tested, so the
    // shortcut also works with Shift held.
    if (!(event->modifiers() & Qt::ControlModifier) || event->key() != Qt::Key_W)
        return false;
    m_window->close();
    return true;
}

bool CCHomeWC::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_window && type == QEvent::KeyPress)
        return keyDown(static_cast<QKeyEvent*>(event));
    // The null check matters because the filter is already on the window before the strip exists.
    // The resize is not consumed: it falls through and returns false below.
    if (m_userView && watched == m_userView->parentWidget() && type == QEvent::Resize)
        layOutUserView();

    const bool clickable =
        watched == m_userImage || watched == m_userNameLabel || (m_overView && watched == m_overView);
    if (!clickable || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A click is a press and a release inside the clicked view.
    auto* view = static_cast<QWidget*>(watched);
    // Qt sends the release to the view that took the press, even if the pointer has left it. On
    // the 20-wide avatar, a release at x = 25 therefore cancels the click.
    if (type == QEvent::MouseButtonRelease && view->rect().contains(mouse->position().toPoint())) {
        if (watched == m_overView)
            windowCick();
        else
            userNameClick();
    }
    // Left presses, and releases outside, are swallowed too, so the views underneath do not handle
    // them.
    return true;
}

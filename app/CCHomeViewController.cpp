/*
 * Drives the home screen: it shows the selected line and the smart mode in two rows, starts and
 * stops the proxy, and reports available updates. Start-up, notifications, row clicks and the
 * chooser page all lead into the same few methods. The selection is held in m_selectServerInfo and
 * also in Preference; an empty stored line means that no line may stay in use. A new line passes
 * the account check, then a question if a connection is running, and only then is it applied.
 * Message boxes live in m_box, so opening one releases the one before.
 */
#include "app/CCHomeViewController.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/ClientManagerViewModel.h"
#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "app/AnimatorTool.h"
#include "app/CCConnectView.h"
#include "app/CCDisplayItemView.h"
#include "app/CCHomeObserver.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "platform/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace {

constexpr const char* kClientVersion = "1.0.9";

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

std::optional<ServerLineInfo> storedLine() {
    return Preference::sharedPreference().getCurrentServerLine();
}

// A button callback that closes the box it belongs to; the box may be replaced meanwhile.
std::function<void()> closerOf(const std::shared_ptr<CCCustomTipBox>& box) {
    // The box keeps this callback, so a strong pointer here would make the box own itself and
    // never be freed.
    std::weak_ptr<CCCustomTipBox> weak = box;
    return [weak] {
        if (auto shown = weak.lock())
            shown->window()->close();
    };
}

} // namespace

CCHomeViewController::CCHomeViewController(QWidget* parent) : QWidget(parent) {
    viewDidLoad();
}

// The view models and the stored line come before the views, which read them while being built.
// layOutViews and viewAppear use the views and so must follow them.
void CCHomeViewController::viewDidLoad() {
    addObservers();

    m_connectVM = &ConnectSocksViewModel::sharedBaseViewModel();
    m_userVM = &UserViewModel::sharedBaseViewModel();
    m_speedVM = &SpeedDownloadViewModel::sharedBaseViewModel();
    m_statusVM = &StatusViewModel::sharedBaseViewModel();
    m_clientVM = &ClientManagerViewModel::sharedBaseViewModel();

    m_selectServerInfo = storedLine();

    // Added first, so that it lies behind the control and the rows.
    m_backgroundView = new QLabel(this);
    m_backgroundView->setScaledContents(true);
    m_backgroundView->setPixmap(CCImage::imageNamed("Home_Background").pixmap(QSize(300, 497)));

    setContentView();
    setBottomView();
    layOutViews();

    m_speedVM->downLoadRule();
    viewAppear();
    m_userVM->getFreeAuthorityInfoCompletion(nullptr);
    checkUpdateNow();
}

// Each handler captures this; CCHomeObserver ties it to this widget as its owner. The requests to
// connect, close or choose a line can thus come from other windows without a pointer to this one.
void CCHomeViewController::addObservers() {
    auto observe = [this](const char* name, std::function<void(const platform::Notification&)> handler) {
        CCHomeObserver::observe(this, name, std::move(handler));
    };
    observe("ChangeLanguageName", [this](const platform::Notification&) { refreshLanguage(); });
    observe("HomeWillAppearName", [this](const platform::Notification&) { viewAppear(); });
    observe("ConnectSocksAction", [this](const platform::Notification&) { connectSocks(); });
    observe("CloseSocksAction", [this](const platform::Notification&) { closeSocks(); });
    observe("SwitchSmartModel", [this](const platform::Notification&) { smartVCSmartModelSwitch(false); });
    observe("ChooseLineAction", [this](const platform::Notification& note) { mesuChooseLine(note.object); });
}

void CCHomeViewController::setContentView() {
    m_connectView = new CCConnectView(this);
    // The proxy may already be running when this screen is built, so the control starts from the
    // real state.
    if (m_connectVM->isRunning())
        m_connectView->successState();
    else
        m_connectView->setDefContentView();
    // State 1 closes the connection; every other state tries to connect.
    m_connectView->setClickView([this](int state) {
        if (state == 1)
            closeSocks();
        else
            connectSocks();
    });
}

void CCHomeViewController::setBottomView() {
    m_topItemView = new CCDisplayItemView(this);
    m_bottomItemView = new CCDisplayItemView(this);
    setTopRow();
    setBottomRow();
    // A new page is made for each click, with this screen as its delegate.
    m_topItemView->setSelectBlock([this] { presentPage(CCHomeSeams::makeChooseLinePage(this)); });
    m_bottomItemView->setSelectBlock([this] { presentPage(CCHomeSeams::makeSmartModelPage(this)); });
}

// The makers answer null while none is installed; the click then does nothing.
void CCHomeViewController::presentPage(QWidget* page) {
    if (page)
        AnimatorTool::presentViewController(this, page, std::make_shared<AnimatorTool>());
}

void CCHomeViewController::layOutViews() {
    m_backgroundView->setGeometry(rect());
    m_connectView->setGeometry(kConnectLeft, kConnectTop, CCConnectView::kSize, CCConnectView::kSize);
    const int topRowTop = m_connectView->geometry().bottom() + 1 + kTopRowGap;
    m_topItemView->setGeometry(0, topRowTop, width(), kRowHeight);
    const int bottomRowTop = topRowTop + kRowHeight + kBottomRowGap;
    // Only the bottom row grows with its detail text, and it has nothing below it to push down.
    m_bottomItemView->setGeometry(0, bottomRowTop, width(), std::max(kRowHeight, m_bottomItemView->preferredHeight()));
}

void CCHomeViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutViews();
}

// ---- Rows ----

bool CCHomeViewController::selectInfoIsExistServerInfo() const {
    if (!m_selectServerInfo)
        return false;
    // Texts compare as texts: an absent host or name matches nothing.
    const std::optional<std::string> host = m_selectServerInfo->host();
    const std::optional<std::string> name = m_selectServerInfo->getCurrentLanguageName();
    if (!host || !name)
        return false;
    for (const ServerLineInfo& line : Preference::sharedPreference().getLineInfoArray()) {
        if (line.host() == host && line.port() == m_selectServerInfo->port() && line.getCurrentLanguageName() == name)
            return true;
    }
    return false;
}

// The empty subtitle means that this row never gets a subtitle label.
void CCHomeViewController::setTopRow() {
    const std::string detail = selectInfoIsExistServerInfo() ? m_selectServerInfo->getCurrentLanguageName().value_or("")
                                                             : text("Pleaseselectthelinefirst");
    m_topItemView->setTitle(text("Currentline"), "", detail, CCImage::imageNamed("Home_Icon_CurrentLine@1x"),
                            CCImage::imageNamed("Home_Icon_Expand@1x"));
}

namespace {

struct SmartRowTexts {
    std::string subTitle;
    std::string detail;
};

// An open smart mode wins over everything else. When it is off, only a selected line with abroad()
// equal to 1 gets the "not use" text; no selection at all counts as a line that is not abroad.
SmartRowTexts smartRowTexts(bool open, const std::optional<ServerLineInfo>& selected) {
    if (open)
        return {text("On"), text("OnlyforChina")};
    const bool abroad = selected && selected->abroad() == 1;
    return {text("Off"), text(abroad ? "CurrentLineNotUseSmart" : "AllsitesbacktoChina")};
}

} // namespace

void CCHomeViewController::setBottomRow() {
    const SmartRowTexts texts = smartRowTexts(m_statusVM->isOpenSmart(), m_selectServerInfo);
    m_bottomItemView->setTitle(text("SmartMode"), texts.subTitle, texts.detail,
                               CCImage::imageNamed("Home_Icon_SmartMode"), CCImage::imageNamed("Home_Icon_Expand@1x"));
}

// The views are laid out again because a translated detail may wrap to another number of lines and
// change the bottom row's height.
void CCHomeViewController::refreshLanguage() {
    setTopRow();
    setBottomRow();
    layOutViews();
}

void CCHomeViewController::smartVCSmartModelSwitch(bool) {
    // The stored state decides, whatever the page said.
    const SmartRowTexts texts = smartRowTexts(m_statusVM->isOpenSmart(), m_selectServerInfo);
    // The label is missing if the row has only ever had a blank subtitle.
    if (CCCustomLabel* subTitle = m_bottomItemView->subTitlelabel())
        subTitle->setText(texts.subTitle);
    m_bottomItemView->detailLabel()->setText(texts.detail);
    // Needed besides layOutViews: if the row's size stays the same, Qt sends no resize event and
    // the new subtitle would keep its old width.
    m_bottomItemView->layOut();
    layOutViews();
}

// ---- Refresh ----

void CCHomeViewController::viewAppear() {
    ServerLineViewModel::sharedBaseViewModel().getServerLineCompletion(nullptr);
    m_userVM->userRefreshCompletion(nullptr);
    AnalyticsViewModel::recordEvent();
    refreshLanguage();
    // A connection must not go on without a stored line behind it.
    if (!storedLine() && m_connectVM->isRunning())
        closeSocks();
    m_speedVM->downLoadRule();
    m_clientVM->getClientConfigWithShouldRequest(true, nullptr);
}

// ---- Connecting ----

void CCHomeViewController::showMessage(const std::string& title) {
    auto box = std::make_shared<CCCustomTipBox>();
    box->setTitle(title);
    box->setBtnType(0);
    box->setOneBtnName(text("Ok"));
    box->setBtnClick([close = closerOf(box)](int) { close(); });
    box->show();
    // Keeps the box alive after this method returns.
    m_box = box;
}

// True means that the caller may go on. False means that the user has been told why not: sign-in
// is asked for first, and VIP is checked only for a signed-in user. A missing user record counts
// as not VIP.
bool CCHomeViewController::noLoginOrNoVipTip() {
    if (!m_userVM->isLogin()) {
        m_loginBox = CCHomeSeams::openLoginWindow(text("Login"));
        return false;
    }
    const std::optional<User> user = m_userVM->user();
    if (!user || !user->isVip()) {
        showMessage(text("YouarenotVIP"));
        return false;
    }
    return true;
}

void CCHomeViewController::connectSocks() {
    if (!m_selectServerInfo) {
        showMessage(text("firstChoose"));
        return;
    }
    // Only lines of mode 1 need an account; the order of the test keeps the sign-in window from
    // opening for the others.
    if (m_selectServerInfo->mode() == 1 && !noLoginOrNoVipTip())
        return;
    // The line is handed over before the proxy is switched on, so the view model has its settings
    // by then.
    m_connectVM->setSocksWithServerInfo(m_selectServerInfo);
    m_connectView->setDefContentView();
    m_connectView->setSuccessView();
    m_connectVM->toggleSystemProxy(true);
}

void CCHomeViewController::closeSocks() {
    m_connectView->setDefContentView();
    m_connectVM->toggleSystemProxy(false);
    // With a line still stored, the selection stays and the next click connects again. Without one
    // it is dropped, and the next click asks for a choice first.
    if (!storedLine())
        m_selectServerInfo.reset();
}

void CCHomeViewController::mesuChooseLine(const std::any& object) {
    // The pointer form of any_cast gives null for an empty object or another type, so such a
    // notification is ignored instead of throwing. There is no chooser page to dismiss on this
    // path.
    if (const auto* line = std::any_cast<ServerLineInfo>(&object))
        chooseServerLineInfo(*line, nullptr);
}

// The account check comes first, so a refused line changes neither the running connection nor the
// stored line.
void CCHomeViewController::chooseServerLineInfo(const ServerLineInfo& line, QWidget* chooseVC) {
    if (line.mode() == 1 && !noLoginOrNoVipTip())
        return;
    if (!m_connectVM->isRunning()) {
        applyLine(line, chooseVC, false);
        return;
    }
    // Choosing the line already in use changes nothing, and the chooser page stays open.
    if (line.isEqualToServerLine(storedLine()))
        return;
    askBeforeReplacing(line, chooseVC);
}

void CCHomeViewController::askBeforeReplacing(const ServerLineInfo& line, QWidget* chooseVC) {
    auto box = std::make_shared<CCCustomTipBox>();
    box->setTitle(text("Thecurrentlinewillbedisconnected"));
    box->setBtnType(1);
    box->setOneBtnName(text("Yes"));
    box->setSecondBtnName(text("No"));
    // The answer comes later, when this screen or the chooser may be gone: the guarded pointers
    // turn null, and the line is captured as a copy. Index 0 is "Yes"; any other answer keeps the
    // connection.
    QPointer<CCHomeViewController> self(this);
    QPointer<QWidget> chooser(chooseVC);
    box->setBtnClick([self, chooser, line, close = closerOf(box)](int index) {
        close();
        if (index == 0 && self)
            self->applyLine(line, chooser, true);
    });
    box->show();
    m_box = box;
}

// Makes the line the current one everywhere: in the row, in the selection, in the view model and
// in Preference. Storing it matters because viewAppear closes a running connection that has no
// stored line.
void CCHomeViewController::applyLine(const ServerLineInfo& line, QWidget* chooseVC, bool fromRunning) {
    m_topItemView->detailLabel()->setText(line.getCurrentLanguageName());
    m_topItemView->layOut();
    m_selectServerInfo = line;
    m_connectVM->setSocksWithServerInfo(line);
    Preference::sharedPreference().setCurrentServerLine(line);
    if (chooseVC)
        AnimatorTool::dismissViewController(chooseVC);
    // A control that already shows a connection is put back to its default before it shows the new
    // one.
    if (fromRunning)
        m_connectView->setDefContentView();
    m_connectView->setSuccessView();
    m_connectVM->toggleSystemProxy(true);
}

// ---- Version check ----

void CCHomeViewController::checkUpdateNow() {
    // The answer may arrive after this screen is destroyed; the guard then drops it.
    QPointer<CCHomeViewController> self(this);
    m_clientVM->versionCheckCompletion(
        [self](bool, std::int32_t status, const std::optional<std::string>&, const std::optional<std::string>& link) {
            if (self)
                self->receiveVersionCheck(status, link);
        });
}

// Status -1 forces the update, 1 offers it, and any other value shows nothing. Without update
// information even -1 shows nothing.
void CCHomeViewController::receiveVersionCheck(std::int32_t status, const std::optional<std::string>& link) {
    const std::optional<UpdateVersionInfo> info = m_clientVM->updateInfo();
    if (!info)
        return;
    if (status == -1) {
        showForcedUpdate(info->msg().value_or(""), link);
        return;
    }
    if (status != 1)
        return;
    const std::optional<std::string> ignored = Preference::sharedPreference().getUpdateVersionInfo();
    const std::string offered = info->clientVersion().value_or("");
    // Once a version has been ignored, an offer is skipped if it contains this client's version or
    // equals the ignored one. With "1.1.0" ignored, an offer of "1.1.0" stops here and "1.2.0"
    // goes on. With nothing ignored, neither test applies.
    if (!UIUtils::isBlankString(ignored) && (offered.find(kClientVersion) != std::string::npos || offered == *ignored))
        return;
    if (m_statusVM->isUpdateBox())
        showUpdateReminder(info->msg().value_or(""), info->clientVersion(), link);
}

void CCHomeViewController::showForcedUpdate(const std::string& message, const std::optional<std::string>& link) {
    auto box = std::make_shared<CCCustomTipBox>();
    box->setTitle(message);
    box->setBtnType(1);
    box->setOneBtnName("确定");
    box->setSecondBtnName("取消");
    // The only ways out: the download link (the box stays) or the end of the application.
    box->setBtnClick([link](int index) {
        if (index == 0) {
            // Without a link the button does nothing, and the test also guards the dereference.
            if (!UIUtils::isBlankString(link))
                CCHomeSeams::openUrl(*link);
            return;
        }
        CCHomeSeams::terminate();
    });
    box->show();
    m_box = box;
}

void CCHomeViewController::showUpdateReminder(const std::string& message, const std::optional<std::string>& version,
                                              const std::optional<std::string>& link) {
    // The callbacks run after this method has returned, so they hold copies. Ignoring stores the
    // version that receiveVersionCheck later compares; updating stores nothing.
    auto ignore = [version] { Preference::sharedPreference().setUpdateVersionInfo(version); };
    auto update = [link] {
        if (!UIUtils::isBlankString(link))
            CCHomeSeams::openUrl(*link);
    };
    CCHomeSeams::DialogHandle reminder = CCHomeSeams::openUpdateBox(message, ignore, update);
    if (!reminder)
        return; // nothing was shown, so the next reminder stays due
    m_updateBox = reminder;
    m_statusVM->setIsUpdateBox(true);
}

/*
 * Builds a two-tab rule page: a fixed list of sites shown as tiles that open their URL, and the
 * user's own rules with an input, an Add button and a table. Typed text is filtered on each user
 * change, and the result decides whether Add is active. Adding or deleting changes the page's own
 * copy of the rules and the list in SpeedDownloadViewModel together, then rebuilds the table, so
 * both lists have to keep the same order. A language change throws the widgets away and builds the
 * page again from the kept rules.
 */
#include "screens/CCSetRuleViewController.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomSegmentControl.h"
#include "common/CCFilledView.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "platform/NotificationCenter.h"
#include "screens/CCInputRuleField.h"
#include "screens/CCPageBackground.h"
#include "screens/CCRuleCellView.h"
#include "screens/CCScreenObserver.h"
#include "screens/CCSmartModelItem.h"
#include "screens/CCStartSmartWindowController.h"
#include "ui_CCSetRuleViewController.h"

#include <QDesktopServices>
#include <QHideEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>

#include <algorithm>

using nlohmann::ordered_json;

namespace {

const QColor kAccent(28, 186, 155);
const QColor kGrey(170, 170, 170);
const QColor kSelectedTab(73, 79, 92);
const QColor kUnselectedTab(41, 46, 55);
const QColor kFooterColour(206, 208, 210);
const QColor kPlaceholderText(143, 143, 143);
const QColor kSectionLine(151, 151, 151);

const QSize kSegmentSize(220, 29);
constexpr int kSegmentTop = 35;
constexpr int kAlreadyTop = 99, kMyRuleTop = 110;

constexpr int kHeaderHeight = 29, kIconLeft = 46, kIconSize = 13;
constexpr int kSectionTitleGap = 1, kSectionTitleRise = 2;
const QSize kSectionTitleSize(100, 17);
constexpr int kSectionLineGap = 5, kSectionLineHeight = 2, kSectionLineInset = 31;
constexpr double kSectionLineOpacity = 0.42;
constexpr int kGridLeft = 31, kGridWidth = 375;
constexpr int kMusicHeaderGap = 17, kFooterGap = 22, kFooterInset = 111;

constexpr int kUnderlineWidth = 304, kTickHeight = 8;
constexpr int kInputTop = 8, kInputLeftGap = 7, kUnderlineGap = 4;
const QSize kInputSize(200, 20);
const QSize kAddSize(54, 23);
constexpr int kAddAboveLine = 7, kAddRightInset = 12;
constexpr int kTableGap = 23, kTableBottomInset = 94;
constexpr int kLinkHeight = 19, kLinkMinWidth = 68, kLinkLineBottomInset = 43;

const char* const kFooterText = "目前已支持国内98%以上的网页\n推荐点击上述图标体验网页加速服务";

std::string localized(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

int bottomOf(const QWidget* view) {
    return view->y() + view->height();
}

// Returned by reference so that setUrlOpener can replace it for all pages at once. While it is
// empty, openUrl uses the desktop's own handler.
std::function<void(const std::string&)>& urlOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

void openUrl(const std::string& url) {
    if (urlOpener())
        return urlOpener()(url);
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool isAsciiLetterOrDigit(QChar unit) {
    const char16_t code = unit.unicode();
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
}

bool isIdeograph(QChar unit) {
    return unit.unicode() >= 0x4E01 && unit.unicode() <= 0x9FFE;
}

} // namespace

// ---- Sites ----

const std::vector<std::string>& CCSetRuleViewController::videoNames() {
    // The order matters: itemClick uses a tile's index to pick from m_videoUrlArray, so a name
    // added or moved here needs the same change there. getCollectionView also uses each name as
    // the name of its picture.
    static const std::vector<std::string> names = {"优酷", "爱奇艺", "腾讯",     "乐视", "搜狐",
                                                   "芒果", "PPTV",   "bilibili", "56",   "土豆"};
    return names;
}

const std::vector<std::string>& CCSetRuleViewController::musicNames() {
    // Paired by index with m_musicUrlArray in the same way, nine names to nine URLs.
    static const std::vector<std::string> names = {"网易云", "酷狗", "qq音乐", "酷我",  "豆瓣",
                                                   "虾米",   "百度", "多米",   "音悦台"};
    return names;
}

CCSetRuleViewController::CCSetRuleViewController(QWidget* parent) : QWidget(parent) {
    Ui::CCSetRuleViewController form;
    // Runs before viewDidLoad because the panel is laid out from this widget's width and height as
    // it is being built.
    form.setupUi(this);
    viewDidLoad();
}

CCSetRuleViewController::~CCSetRuleViewController() {
    // The how-to window is created without a parent, so it would not go away with this page by
    // itself.
    closeStartWC();
}

void CCSetRuleViewController::setUrlOpener(std::function<void(const std::string&)> opener) {
    urlOpener() = std::move(opener);
}

// ---- Load ----

void CCSetRuleViewController::viewDidLoad() {
    addObservers();
    // Read before buildPanel, whose last steps draw the table from this copy. Entries that are not
    // strings are passed over.
    for (const ordered_json& rule : Preference::sharedPreference().getMyRuleArray()) {
        if (rule.is_string())
            m_ruleArray.push_back(rule.get<std::string>());
    }
    m_speedVM = &SpeedDownloadViewModel::sharedBaseViewModel();
    m_videoUrlArray = {"https://www.youku.com", "https://www.iqiyi.com",    "https://v.qq.com",
                       "https://www.le.com",    "https://tv.sohu.com",      "https://www.mgtv.com",
                       "https://www.pptv.com",  "https://www.bilibili.com", "https://www.56.com",
                       "https://www.tudou.com"};
    m_musicUrlArray = {"https://music.163.com",   "https://www.kugou.com", "https://y.qq.com",
                       "https://www.kuwo.cn",     "https://fm.douban.com", "https://www.xiami.com",
                       "https://music.baidu.com", "http://www.duomi.com",  "http://www.yinyuetai.com"};
    buildPanel();
}

void CCSetRuleViewController::addObservers() {
    // Capturing this relies on observeOnMain and on viewWillDisappear: the first runs the handler
    // on the main thread, the second removes the observer by the token kept here.
    m_observerTokens.push_back(observeOnMain(this, "ChangeLanguageName", [this] { refreshLanguage(); }));
}

void CCSetRuleViewController::viewWillDisappear() {
    for (auto token : m_observerTokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Emptying the list makes a second call harmless to the centre, as no token is handed back
    // twice.
    m_observerTokens.clear();
}

void CCSetRuleViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and leaves the observers in place.
    if (!event->spontaneous())
        viewWillDisappear();
}

// Used for the first load and for each language change. The background comes first because later
// siblings are stacked above earlier ones; made last, it would cover the page.
void CCSetRuleViewController::buildPanel() {
    m_mainImageView = makePageBackground(this);
    setSegmentControl();
    setContentView();
}

void CCSetRuleViewController::setSegmentControl() {
    m_segmentControl = new CCCustomSegmentControl(this);
    m_segmentControl->setGeometry((width() - kSegmentSize.width()) / 2, kSegmentTop, kSegmentSize.width(),
                                  kSegmentSize.height());
    m_segmentControl->setTitleArray({localized("Fixedrules"), localized("Userrules")});
    m_segmentControl->setTitleFont(CCFont::systemFontOfSize(14));
    m_segmentControl->setSelectColor(kSelectedTab);
    m_segmentControl->setUnSelectColor(kUnselectedTab);
    m_segmentControl->setSelectTitleColor(Qt::white);
    m_segmentControl->setUnSelectTitleColor(Qt::white);
    // The handler reads both tab views, which setContentView creates only afterwards; it must not
    // be called before the panel is complete.
    m_segmentControl->setSegmentClick([this](int index) { selectTab(index); });
    m_segmentControl->show();
}

void CCSetRuleViewController::selectTab(int index) {
    m_selectIndex = index;
    // Index 0 is the fixed rules; every other index shows the user rules, so exactly one of the
    // two views is visible.
    m_alreadyView->setVisible(index == 0);
    m_myRuleView->setVisible(index != 0);
}

void CCSetRuleViewController::setContentView() {
    setAlreadyView();
    setMyRuleView();
    // Both tabs are built up front and switching only changes visibility, so typed text survives a
    // change of tab.
    m_myRuleView->hide();
}

// ---- Fixed rules ----

void CCSetRuleViewController::setAlreadyView() {
    m_alreadyView = new QWidget(this);
    m_alreadyView->setGeometry(0, kAlreadyTop, width(), height() - kAlreadyTop);
    m_alreadyView->show();

    // The tab is stacked from top to bottom, each part starting from the bottom of the one before.
    // The first header ends at 29, which is where the video grid begins; the music header follows
    // 17 points below that grid.
    QWidget* videoHeader = getSectionViewWithTitle(localized("Video"), "ExistingRules_Icon_Video", 0);
    m_videoCollectionView = getCollectionView(videoNames(), 0, bottomOf(videoHeader));
    QWidget* musicHeader = getSectionViewWithTitle(localized("Music"), "ExistingRules_Icon_Music",
                                                   bottomOf(m_videoCollectionView) + kMusicHeaderGap);
    m_musicCollectionView = getCollectionView(musicNames(), 1, bottomOf(musicHeader));

    auto* footer = new CCCustomLabel(m_alreadyView);
    footer->setBackgroundColor(Qt::transparent);
    footer->setTextColor(kFooterColour);
    footer->setFont(CCFont::systemFontOfSize(13));
    footer->setAlignment(Qt::AlignCenter);
    footer->setText(kFooterText);
    const QSize hint = footer->sizeHint();
    // The footer keeps 111 points free on both sides unless its text needs more room; then it
    // takes the text's width and stays centred. In a page 440 wide the inset leaves 218, so a text
    // 230 wide gets 230.
    const int footerWidth = std::max(width() - 2 * kFooterInset, hint.width());
    footer->setGeometry((width() - footerWidth) / 2, bottomOf(m_musicCollectionView) + kFooterGap, footerWidth,
                        hint.height());
    footer->show();
}

QWidget* CCSetRuleViewController::getSectionViewWithTitle(const std::string& title, const char* iconImage, int top) {
    // The title stands 2 points above the header's top; the view reaches up to hold it.
    auto* header = new QWidget(m_alreadyView);
    // For a top of 100 the view starts at 98 and is 31 high, so its bottom is 129 and callers can
    // stack from it as if the header began at 100.
    header->setGeometry(0, top - kSectionTitleRise, m_alreadyView->width(), kHeaderHeight + kSectionTitleRise);

    auto* icon = new QLabel(header);
    icon->setGeometry(kIconLeft, kSectionTitleRise, kIconSize, kIconSize);
    icon->setScaledContents(true);
    icon->setPixmap(CCImage::imageNamed(iconImage).pixmap(icon->size(), devicePixelRatioF()));

    auto* label = new CCCustomLabel(header);
    label->setBackgroundColor(Qt::transparent);
    label->setTextColor(kAccent);
    label->setFont(CCFont::systemFontOfSize(13));
    label->setText(title);
    label->setGeometry(QRect(QPoint(icon->x() + kIconSize + kSectionTitleGap, 0), kSectionTitleSize));

    // The separator's opacity folds into its colour.
    QColor faded = kSectionLine;
    faded.setAlphaF(kSectionLineOpacity);
    // The title ends at 17 and the gap is 5, so the line lies at 22 to 24 inside the header, clear
    // of its bottom at 31.
    makeFilledView(header, faded,
                   QRect(kSectionLineInset, bottomOf(label) + kSectionLineGap, header->width() - 2 * kSectionLineInset,
                         kSectionLineHeight));

    header->show();
    icon->show();
    label->show();
    return header; // its bottom is top + 29
}

QWidget* CCSetRuleViewController::getCollectionView(const std::vector<std::string>& names, int section, int top) {
    auto* grid = new QWidget(m_alreadyView);
    const int count = static_cast<int>(names.size());
    // Division rounded up: a row that is only partly filled still gets its full height, an exact
    // multiple adds no spare row, and an empty list gives a grid of height 0.
    const int rows = (count + kTilesPerRow - 1) / kTilesPerRow;
    grid->setGeometry(kGridLeft, top, kGridWidth, rows * kTileHeight);
    for (int index = 0; index < count; ++index) {
        auto* tile = new CCSmartModelItem(grid);
        // The remainder gives the column and the quotient the row, so tiles fill from left to
        // right and then downwards.
        tile->setGeometry(kTileWidth * (index % kTilesPerRow), kTileHeight * (index / kTilesPerRow), kTileWidth,
                          kTileHeight);
        // The pair identifies the tile's site for itemClick: section 0 is video and 1 is music,
        // and the index is the position in the names list.
        tile->setPlace(section, index);
        tile->iconImage()->setPixmap(CCImage::imageNamed(names[index]).pixmap(tile->size(), devicePixelRatioF()));
        connect(tile, &CCSmartModelItem::clicked, this, &CCSetRuleViewController::itemClick);
        tile->show();
    }
    grid->show();
    return grid;
}

void CCSetRuleViewController::itemClick(int section, int index) {
    const std::vector<std::string>& urls = section == 0 ? m_videoUrlArray : m_musicUrlArray;
    // An index outside the list opens nothing.
    if (index >= 0 && index < static_cast<int>(urls.size()))
        openUrl(urls[index]);
}

// ---- User rules ----

void CCSetRuleViewController::setMyRuleView() {
    m_myRuleView = new QWidget(this);
    m_myRuleView->setGeometry(0, kMyRuleTop, width(), height() - kMyRuleTop);
    const int tabWidth = m_myRuleView->width(), tabHeight = m_myRuleView->height();

    const int lineLeft = (tabWidth - kUnderlineWidth) / 2;
    // The line's top is 8 + 20 + 4 = 32, directly below the input. Together with the two ticks it
    // forms a shallow tray around the field.
    const int lineTop = kInputTop + kInputSize.height() + kUnderlineGap;
    QWidget* underline = makeFilledView(m_myRuleView, Qt::white, QRect(lineLeft, lineTop, kUnderlineWidth, 1));
    // The ticks stand just outside both ends of the line and share its bottom: they run from 25 to
    // 33, so their last point is level with the line.
    makeFilledView(m_myRuleView, Qt::white, QRect(lineLeft - 1, bottomOf(underline) - kTickHeight, 1, kTickHeight));
    makeFilledView(m_myRuleView, Qt::white,
                   QRect(lineLeft + kUnderlineWidth, bottomOf(underline) - kTickHeight, 1, kTickHeight));

    m_addruleTextField = new CCInputRuleField(m_myRuleView);
    m_addruleTextField->setGeometry(QRect(QPoint(lineLeft + kInputLeftGap, kInputTop), kInputSize));
    m_addruleTextField->setPlaceholderStr(localized("AddRuleEx"));
    m_addruleTextField->setPlaceholderColor(kPlaceholderText);
    m_addruleTextField->setPlaceholderFont(CCFont::systemFontOfSize(13));
    m_addruleTextField->setFont(CCFont::systemFontOfSize(13));
    QPalette colours = m_addruleTextField->palette();
    colours.setColor(QPalette::Text, Qt::white); // the insertion point follows the text colour
    colours.setColor(QPalette::Base, Qt::transparent);
    m_addruleTextField->setPalette(colours);
    connect(m_addruleTextField, &CCInputRuleField::userTextChanged, this, &CCSetRuleViewController::textDidChange);
    m_addruleTextField->show();

    m_addBtn = new CCCustomButton(m_myRuleView);
    // Placed from the line's right end: 12 points in from it and 7 above it, which puts the
    // button's top at 32 - 7 - 23 = 2.
    m_addBtn->setGeometry(lineLeft + kUnderlineWidth - kAddRightInset - kAddSize.width(),
                          lineTop - kAddAboveLine - kAddSize.height(), kAddSize.width(), kAddSize.height());
    m_addBtn->setTextColor(Qt::white);
    m_addBtn->setTitleFont(CCFont::systemFontOfSize(13));
    m_addBtn->setAlignment(CCCustomButton::Centered);
    m_addBtn->setTitle(localized("Add"));
    // A system version text that contains "10.11" gets square corners instead of a radius of 3.
    const bool oldSystem = UIUtils::getSystemVersion().find("10.11") != std::string::npos;
    m_addBtn->setCornerRadius(oldSystem ? 0 : 3);
    m_addBtn->show();
    // Gives the button its grey colour from the start and leaves addClick unconnected until the
    // input holds a rule that can be added.
    setAddEnabled(false);

    const int tableTop = bottomOf(underline) + kTableGap;
    m_ruleScrollView = new QScrollArea(m_myRuleView);
    // The table starts at 33 + 23 = 56 and leaves 94 points below it for the link. A tab 400 high
    // gives it 250; a tab too low for both gives 0 rather than a negative height.
    m_ruleScrollView->setGeometry(lineLeft, tableTop, tabWidth - lineLeft,
                                  std::max(0, tabHeight - kTableBottomInset - tableTop));
    m_ruleScrollView->setFrameShape(QFrame::NoFrame);
    m_ruleScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ruleScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ruleScrollView->setStyleSheet(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,110); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }");
    m_ruleScrollView->viewport()->setAutoFillBackground(false);
    // The table is sized by hand in reloadData, so the scroll view must not stretch it to the
    // viewport.
    m_ruleScrollView->setWidgetResizable(false);
    // Created without a parent because setWidget takes ownership of it.
    m_ruleTableView = new QWidget;
    m_ruleScrollView->setWidget(m_ruleTableView);
    m_ruleScrollView->show();

    m_howToButton = new CCCustomButton(m_myRuleView);
    m_howToButton->setTextColor(kAccent);
    m_howToButton->setTitleFont(CCFont::systemFontOfSize(14));
    m_howToButton->setAlignment(CCCustomButton::Centered);
    m_howToButton->setTitle(localized("Howtoadd"));
    // The link and its line are as wide as the text, but at least 68 points, and share the same
    // left edge.
    const int linkWidth = std::max(kLinkMinWidth, m_howToButton->titleLabel()->sizeHint().width());
    const int linkLineTop = tabHeight - kLinkLineBottomInset - 1;
    QWidget* linkLine =
        makeFilledView(m_myRuleView, kAccent, QRect((tabWidth - linkWidth) / 2, linkLineTop, linkWidth, 1));
    // The button's bottom includes the line: in a tab 400 high the line is at 356 and the button
    // covers 338 to 357.
    m_howToButton->setGeometry(linkLine->x(), linkLineTop + 1 - kLinkHeight, linkWidth, kLinkHeight);
    connect(m_howToButton, &CCCustomButton::clicked, this, [this] { howTostart(); });
    m_howToButton->show();

    // Comes last because it needs the table view; before that it would return without drawing
    // anything.
    reloadData();
}

// Sets the colour and the click connection together. The stored connection doubles as the enabled
// state: this runs after every user change, and connecting again each time would make one click
// add the rule several times.
void CCSetRuleViewController::setAddEnabled(bool enabled) {
    if (!m_addBtn)
        return;
    m_addBtn->setBackgroundColor(enabled ? kAccent : kGrey);
    if (enabled && !m_addAction)
        m_addAction = connect(m_addBtn, &CCCustomButton::clicked, this, [this] { addClick(); });
    else if (!enabled && m_addAction) {
        disconnect(m_addAction);
        // Cleared so that the next call with true sees no connection and makes a new one.
        m_addAction = {};
    }
}

bool CCSetRuleViewController::isNumAndChar(const QString& text) {
    // The anchors demand that the whole text matches, and \z, unlike $, does not let a final line
    // break through. The + makes an empty text fail.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z0-9a-z.]+\\z"));
    return pattern.match(text).hasMatch();
}

// Cleans up the end of the text as it is typed. A text that ends in an ASCII letter or digit comes
// back unchanged. Otherwise it is cut at the first ideograph, and then the last remaining
// character is dropped unless it is a letter, digit or dot. "abc-中" becomes "abc-" and then "abc";
// "abc." stays as it is.
QString CCSetRuleViewController::filteredRuleText(const QString& text) {
    if (text.isEmpty() || isAsciiLetterOrDigit(text.back()))
        return text;
    QString result = text;
    const auto ideograph = std::find_if(result.cbegin(), result.cend(), isIdeograph);
    if (ideograph != result.cend())
        result.truncate(static_cast<int>(ideograph - result.cbegin()));
    // The cut may have left nothing, for instance when the text began with an ideograph, and then
    // there is no last character to test.
    if (!result.isEmpty()) {
        // The last character, a surrogate pair taken whole.
        const qsizetype size = result.size();
        const qsizetype length =
            size >= 2 && result[size - 1].isLowSurrogate() && result[size - 2].isHighSurrogate() ? 2 : 1;
        if (!isNumAndChar(result.right(length)))
            result.chop(length);
    }
    return result;
}

bool CCSetRuleViewController::canAddRule(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // The first dot needs at least one character on each side. "a.b" passes with the dot at 1 and
    // a last index of 2; ".com", "a." and a text without a dot, where indexOf gives -1, do not.
    return dot > 0 && dot < text.size() - 1;
}

void CCSetRuleViewController::textDidChange() {
    if (!m_addruleTextField)
        return;
    const QString text = m_addruleTextField->text();
    const QString filtered = filteredRuleText(text);
    // Written back only when something was removed, because setTextQuietly moves the insertion
    // point to the end. The quiet form also keeps this slot from being called again by its own
    // change.
    if (filtered != text)
        m_addruleTextField->setTextQuietly(filtered);
    // Judged on the filtered text, which is what the field now holds and what addClick will read.
    setAddEnabled(canAddRule(filtered));
}

void CCSetRuleViewController::addClick() {
    if (!m_addruleTextField)
        return;
    const std::string rule = m_addruleTextField->text().toStdString();
    // The view model stores no empty rule; the panel's copy must stay equal to its list.
    if (rule.empty())
        return;
    AnalyticsViewModel::sharedBaseViewModel().event(
        "OperateRules", ordered_json{{"operator", "add"}, {"old_rule", ""}, {"new_rule", rule}});
    // The rule goes to the end of the page's copy and is handed to the view model in the same
    // step, since deleteRule later uses one index for both lists.
    m_ruleArray.push_back(rule);
    m_speedVM->addMyRule(rule);
    reloadData();
    m_addruleTextField->setTextQuietly(QString());
    // Called after the rule has been passed to the view model, so the connection is set up again
    // with the rule already handed over.
    reloadConnectConfig();
    // Needed explicitly: clearing the field quietly reports no user change, so textDidChange does
    // not run and Add would stay active on an empty input.
    setAddEnabled(false);
}

void CCSetRuleViewController::reloadConnectConfig() {
    // Passes the current line again, unchanged; the aim is the renewed setup, not a different
    // line.
    ConnectSocksViewModel::sharedBaseViewModel().setSocksWithServerInfo(
        Preference::sharedPreference().getCurrentServerLine());
}

int CCSetRuleViewController::numberOfRowsInTableView() const {
    return static_cast<int>(m_ruleArray.size());
}

CCRuleCellView* CCSetRuleViewController::viewForRow(int row) {
    const int count = numberOfRowsInTableView();
    if (row < 0 || row >= count)
        return nullptr;
    // Turns a table row into a position in m_ruleArray. With three rules, row 0 shows index 2 and
    // row 2 shows index 0.
    const std::int64_t index = count - 1 - row; // newest first
    auto* cell = new CCRuleCellView(m_ruleTableView);
    // Wide enough for the delete button, which stands right of the 257-point column.
    cell->resize(std::max(kColumnWidth, CCRuleCellView::kDeleteButtonLeft + CCRuleCellView::kDeleteButtonSize),
                 kRowHeight);
    // The cell keeps the array index rather than its row, so its delete click can go straight to
    // deleteRule without turning the order round again.
    cell->setIndex(index);
    cell->setCellTitle(m_ruleArray[static_cast<size_t>(index)]);
    // The callback belongs to the cell, so it holds a guarded pointer and does nothing once the
    // page is gone.
    QPointer<CCSetRuleViewController> self(this);
    cell->setCellClick([self](const std::string&, std::int64_t rowIndex) {
        if (self)
            self->deleteRule(rowIndex);
    });
    return cell;
}

void CCSetRuleViewController::deleteRule(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(m_ruleArray.size()))
        return;
    // Reported before the erase, while the rule's text can still be read from the array.
    AnalyticsViewModel::sharedBaseViewModel().event(
        "OperateRules",
        ordered_json{{"operator", "delete"}, {"old_rule", m_ruleArray[static_cast<size_t>(index)]}, {"new_rule", ""}});
    m_ruleArray.erase(m_ruleArray.begin() + index);
    // The same index is used for both lists, so they must match entry for entry when this runs.
    m_speedVM->deleteRuleAtRuleIndex(index);
    // All rows are made again because the erase shifts the later entries: after index 1 of three
    // is removed, the cell that held index 2 would point past the end.
    reloadData();
}

void CCSetRuleViewController::reloadData() {
    if (!m_ruleTableView)
        return;
    for (CCRuleCellView* cell : m_rows) {
        // deleteLater acts only when control is back in the event loop, so the old row is hidden
        // now to keep it from showing among the new ones.
        cell->hide();
        cell->deleteLater(); // its own delete click may be running
    }
    m_rows.clear();
    const int count = numberOfRowsInTableView();
    int width = kColumnWidth;
    for (int row = 0; row < count; ++row) {
        // The row is within range here, so viewForRow cannot answer null.
        CCRuleCellView* cell = viewForRow(row);
        cell->move(0, row * heightOfRow(row));
        cell->show();
        // The table takes the width of its widest row: 266 + 18 = 284 for the cells, or the column
        // width when there are none.
        width = std::max(width, cell->width());
        m_rows.push_back(cell);
    }
    // The scroll view works out its range from this size; without rules the height is 0.
    m_ruleTableView->resize(width, count * kRowHeight);
}

// ---- How-to window ----

void CCSetRuleViewController::howTostart() {
    // At most one how-to window is open for this page: asking again closes the earlier one and
    // shows a new one.
    closeStartWC();
    m_startWC = new CCStartSmartWindowController();
    // Nothing else owns the window, so closing it, by the user or by closeStartWC, also has to
    // free it.
    m_startWC->setAttribute(Qt::WA_DeleteOnClose);
    m_startWC->showWindow();
}

void CCSetRuleViewController::closeStartWC() {
    if (m_startWC)
        m_startWC->close();
    m_startWC = nullptr;
}

// ---- Language ----

void CCSetRuleViewController::removeAllSubviews() {
    // Direct children are enough, as each takes its own descendants with it when it is deleted.
    // Children that are windows of their own are not part of the panel and stay.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        child->hide();
        child->deleteLater();
    }
    // The widgets live on until the event loop deletes them, so the pointers are cleared right
    // away. textDidChange, addClick, setAddEnabled and reloadData test theirs and return early
    // while they are null.
    m_mainImageView = nullptr;
    m_segmentControl = nullptr;
    m_alreadyView = nullptr;
    m_myRuleView = nullptr;
    m_videoCollectionView = nullptr;
    m_musicCollectionView = nullptr;
    m_ruleScrollView = nullptr;
    m_ruleTableView = nullptr;
    m_addruleTextField = nullptr;
    m_addBtn = nullptr;
    m_howToButton = nullptr;
    // The connection belonged to the old Add button. Left set, it would make setAddEnabled believe
    // that the new button is already connected.
    m_addAction = {};
    m_rows.clear();
}

// Texts are looked up while the widgets are built, so a new language needs a new panel. Removal
// has to come first: the other way round, it would take the fresh widgets away as well. The rules
// are kept in m_ruleArray and fill the new table.
void CCSetRuleViewController::refreshLanguage() {
    removeAllSubviews();
    buildPanel();
}

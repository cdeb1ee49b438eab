/*
 * Shows the server lines in two tabs with a delay text for each and hands a tapped line to the
 * delegate. Loading takes the lines, builds the views, then fills the delay texts from the ping
 * cache or from a new ping batch. The line objects are shared by the full list, the tabs and a
 * running batch, so a text written once reaches them all. A language change or a new fetch
 * rebuilds the page through refreshLanguage(), and layOut() places whichever views exist, a null
 * pointer meaning that the view is absent.
 */
#include "screens/CCChooseLineViewController.h"

#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomSegmentControl.h"
#include "common/CCFilledView.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/CCViewTag.h"
#include "common/UIUtils.h"
#include "platform/NotificationCenter.h"
#include "screens/CCLineViewCell.h"
#include "screens/CCPageBackground.h"
#include "screens/CCScreenObserver.h"
#include "screens/ChooseServerLineInfoDelegate.h"
#include "ui_CCChooseLineViewController.h"

#include <QLabel>
#include <QNetworkInformation>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

using Json = Preference::Json;

namespace {

const QColor kSecondaryText(206, 208, 210);
const QColor kMainText(234, 235, 236);
const QColor kAccent(28, 186, 155);
const QColor kSelectedTab(73, 79, 92);
const QColor kUnselectedTab(41, 46, 55);
const QColor kTrack(131, 162, 157);
const QColor kTrackBar(66, 222, 200);

const QSize kSegmentSize(194, 26);
constexpr int kTipGap = 19, kTipInset = 42;
constexpr int kHeaderGap = 42, kHeaderInset = 30, kHeaderHeight = 17;
constexpr int kLineHeaderWidth = 50, kDelayHeaderWidth = 39;
constexpr int kTableGap = 12;
constexpr int kCoverGap = 10, kCoverPictureTop = 59;
constexpr int kErrorPictureTop = 53;
const QSize kPictureSize(166, 91);
constexpr int kPictureLabelGap = 25, kLabelInset = 30;
constexpr int kRetryGap = 26;
const QSize kRetrySize(175, 28);
constexpr int kLoadingLabelTop = 50, kLoadingLabelHeight = 25;
// The end inset is the bar's width plus the track's margin, 70 + 30 = 100, so the sliding bar
// stops exactly at the track's right end. Change the three together.
constexpr int kTrackLeft = 30, kTrackHeight = 3, kTrackBarWidth = 70, kTrackBarEndInset = 100;
constexpr int kTrackSlideMs = 1500;
// One repeat is a trip there and back of 3 s, so 65535 of them last more than two days: in
// practice the bar moves until its view is deleted.
constexpr int kTrackRepeats = 65535;

// The time-out texts of every language: a row shows the one of the current language.
const char* const kTimeOutTexts[] = {"超时", "超時", "Time out"};

// Holds the replaceable network check used by getNetworkState(). It starts empty, and empty means
// that Qt is asked instead.
std::function<bool()>& networkStateProvider() {
    static std::function<bool()> provider;
    return provider;
}

// The first y below the view, so it can serve as the next view's top: y 10 and height 5 give 15,
// where QRect::bottom() would give 14.
int bottomOf(const QWidget* view) {
    return view->y() + view->height();
}

// Hidden at once, deleted by the event loop: safe also for the view whose event is running.
void discard(QWidget*& view) {
    // The pointer comes by reference and ends up null, so the null checks in layOut() and
    // elsewhere treat the view as gone although its deletion is still to come.
    if (!view)
        return;
    view->hide();
    view->deleteLater();
    view = nullptr;
}

CCCustomLabel* makeLabel(QWidget* parent, double points, const QColor& colour, Qt::Alignment alignment) {
    auto* label = new CCCustomLabel(parent);
    label->setBackgroundColor(Qt::transparent);
    label->setFont(CCFont::systemFontOfSize(points));
    label->setTextColor(colour);
    label->setAlignment(alignment);
    // A child added to a parent that is already visible stays hidden until it is shown, and labels
    // are also made after the page has appeared.
    label->show();
    return label;
}

QLabel* makePicture(QWidget* parent, const char* name, const QSize& size) {
    auto* view = new QLabel(parent);
    view->resize(size);
    view->setScaledContents(true);
    // Rendered for the parent's pixel ratio to stay sharp on dense screens; scaled contents then
    // fit it to the view's size.
    view->setPixmap(CCImage::imageNamed(name).pixmap(size, parent->devicePixelRatioF()));
    view->show();
    return view;
}

// A view whose background is a picture repeated as a pattern.
class PatternView : public QWidget {
public:
    // The tile is rendered once, at the size given here. When the view grows later, the picture
    // repeats instead of being stretched.
    PatternView(QWidget* parent, const char* picture, const QSize& tile)
        : QWidget(parent), m_tile(CCImage::imageNamed(picture).pixmap(tile)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!m_tile.isNull())
            painter.drawTiledPixmap(rect(), m_tile);
    }

private:
    QPixmap m_tile;
};

// A label wrapped to `width`, as tall as its text.
void placeWrapped(CCCustomLabel* label, int x, int y, int width) {
    label->setWordWrap(true);
    // The minimum of one font line keeps an empty label from collapsing, so views placed below it
    // by bottomOf() hold their distance.
    label->setGeometry(x, y, width, std::max(label->heightForWidth(width), label->fontMetrics().height()));
}

// The same line as far as pinging goes: every field but the shown delay text.
bool sameLineFields(const ServerLineInfo& a, const ServerLineInfo& b) {
    // The delay text is left out because it changes on the shared line while a batch runs, whereas
    // the copy reported by the ping dates from the batch's start. Comparing it would lose the
    // match.
    return a.cnName() == b.cnName() && a.enName() == b.enName() && a.twName() == b.twName() && a.mode() == b.mode() &&
           a.delay() == b.delay() && a.abroad() == b.abroad() && a.port() == b.port() && a.host() == b.host() &&
           a.provider() == b.provider() && a.ruleUrl() == b.ruleUrl() && a.defaultRuleUrl() == b.defaultRuleUrl();
}

std::string localized(const char* key) {
    // Kept free of the page, so that a ping callback can still use it after the page is destroyed.
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// [host, port, delay text], the value of a line in the ping cache.
Json cacheEntry(const ServerLineInfo& line, const std::string& delayText) {
    return Json::array({line.host().value_or(""), line.port(), delayText});
}

// The integer value of a cached port: a number, or the leading digits of a text.
std::optional<long long> integerValue(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<long long>();
    if (value.is_number_float())
        return static_cast<long long>(value.get<double>());
    if (value.is_string()) {
        long long number = 0;
        // "443abc" gives 443 and "abc" gives 0. Types other than numbers and texts give no value
        // below, which never matches a line's port.
        return std::sscanf(value.get<std::string>().c_str(), "%lld", &number) == 1 ? number : 0;
    }
    return std::nullopt;
}

// What the cache says about one line while nothing is measured: none keeps the line's own text.
std::optional<std::string> cachedDelayText(const std::optional<Json>& cache, const ServerLineInfo& line) {
    // There are three outcomes. Without a usable entry the line shows the time-out text; with
    // matching host and port it shows the cached text; otherwise it keeps its own. For a cached
    // ["h", 443, "85ms"], a line with host "h" and port 443 gets "85ms", and one with port 8443
    // gets none.
    const std::string timeOut = localized("timeOut");
    if (!cache || !cache->is_object() || !line.enName())
        return timeOut;
    auto entry = cache->find(*line.enName());
    // The size must be 3, the shape cacheEntry() writes, before the elements are read by index
    // below.
    if (entry == cache->end() || !entry->is_array() || entry->size() != 3)
        return timeOut;
    const Json& host = (*entry)[0];
    const Json& delay = (*entry)[2];
    // A line without a host never matches, even though cacheEntry() stores its host as an empty
    // text.
    const bool sameHost = host.is_string() && line.host() && host.get<std::string>() == *line.host();
    const std::optional<long long> port = integerValue((*entry)[1]);
    const bool samePort = port && *port == line.port();
    if (sameHost && samePort && delay.is_string() && !UIUtils::isBlankString(delay))
        return delay.get<std::string>();
    return std::nullopt;
}

// The lines of one ping batch and the cache it fills. The batch's callbacks keep it, so results
// still reach the lines and the stored cache when the page has gone.
struct PingRun {
    // Lines that still wait for a result. They are the page's own objects, not copies, so a text
    // set here is what the rows show.
    std::vector<CCChooseLineViewController::Line> pending;
    Json cache = Json::object();
};

} // namespace

CCChooseLineViewController::CCChooseLineViewController(QWidget* parent) : QWidget(parent) {
    // The form is only needed during setup: the widgets it creates belong to this page, not to the
    // form object.
    Ui::CCChooseLineViewController form;
    form.setupUi(this);
    viewDidLoad();
}

CCChooseLineViewController::~CCChooseLineViewController() = default;

std::string CCChooseLineViewController::text(const char* key) const {
    return localized(key);
}

void CCChooseLineViewController::setDelegate(ChooseServerLineInfoDelegate* delegate) {
    m_delegate.set(delegate);
}

ChooseServerLineInfoDelegate* CCChooseLineViewController::delegate() const {
    return m_delegate.get();
}

// ---- Load ----

void CCChooseLineViewController::viewDidLoad() {
    observeOnMain(this, "ChangeLanguageName", [this] { refreshLanguage(); });
    m_serverVM = &ServerLineViewModel::sharedBaseViewModel();
    m_speedVM = &SpeedDownloadViewModel::sharedBaseViewModel();
    m_statusVM = &StatusViewModel::sharedBaseViewModel();
    m_isSelectAbord = m_statusVM->lineSelectIndex() == 1;
    addBackground();
    takeLines();
    // Read before setContentView(), because filling the rows compares each line with it to mark
    // the chosen one.
    m_chooseServerInfo = Preference::sharedPreference().getCurrentServerLine();
    setContentView();
    // Runs after the views exist: both ways of getting delay texts refresh rows of the table that
    // setContentView() built.
    netWorkPingUrlType();
    observeOnMain(this, "ChooseLineAction", [this] { mesuChooseLine(); });
}

void CCChooseLineViewController::addBackground() {
    m_mainView = makePageBackground(this);
    // On a rebuild the tip, cover and loading view are older than this new background, so it has
    // to be moved beneath them.
    m_mainView->lower();
}

// All lines as shared objects, so a delay text written once is seen in both tabs.
void CCChooseLineViewController::takeLines() {
    m_serverLineInfoArray.clear();
    for (ServerLineInfo& line : m_serverVM->serverLines())
        m_serverLineInfoArray.push_back(std::make_shared<ServerLineInfo>(std::move(line)));
    m_chinaServerLineArray.clear();
    m_abordServerLineArray.clear();
    // A line whose abroad value is neither 0 nor 1 stays in the full list only: it is pinged and
    // cached but appears in neither tab.
    for (const Line& line : m_serverLineInfoArray) {
        if (line->abroad() == 0)
            m_chinaServerLineArray.push_back(line);
        else if (line->abroad() == 1)
            m_abordServerLineArray.push_back(line);
    }
}

// ---- Page ----

void CCChooseLineViewController::setContentView() {
    m_navView = UIUtils::setBackViewToView(this, this, std::string());
    // Comes before setTitleView(), which picks its tip by the control's selected index.
    setSegmentControl();
    if (!m_serverLineInfoArray.empty()) {
        setTitleView();
        setLineView();
        noDisplayAboardView();
    } else {
        setNetErrorView();
    }
    layOut();
}

void CCChooseLineViewController::setSegmentControl() {
    m_segmentControl = new CCCustomSegmentControl(this);
    m_segmentControl->resize(kSegmentSize);
    m_segmentControl->setTitleArray({text("VisitChina"), text("More")});
    m_segmentControl->setTitleFont(CCFont::systemFontOfSize(14));
    m_segmentControl->setSelectColor(kSelectedTab);
    m_segmentControl->setUnSelectColor(kUnselectedTab);
    m_segmentControl->setSelectTitleColor(Qt::white);
    m_segmentControl->setUnSelectTitleColor(Qt::white);
    // The stored tab is selected before the click handler is attached, so restoring it cannot run
    // selectTab() while the page is half built.
    m_segmentControl->setSelectIndex(static_cast<int>(m_statusVM->lineSelectIndex()));
    m_segmentControl->setSegmentClick([this](int index) { selectTab(index); });
    m_segmentControl->show();
}

void CCChooseLineViewController::selectTab(int index) {
    // Set first, since shownLines(), and through it reloadData(), chooses the list by this flag.
    m_isSelectAbord = index == 1;
    m_statusVM->setLineSelectIndex(index);
    reloadData();
    setTitleView();
    // Called after setTitleView(), which raises the tip: the cover must be raised later to lie on
    // top of it.
    noDisplayAboardView();
    layOut();
}

void CCChooseLineViewController::setTitleView() {
    // The tip survives removeAllSubviews(), so it is created once and later calls only renew its
    // text, show it and raise it above newer views.
    if (!m_titleLabel) {
        m_titleLabel = makeLabel(this, 12, kSecondaryText, Qt::AlignLeft | Qt::AlignVCenter);
        m_titleLabel->setWordWrap(true);
    }
    // Without a segment control, or with index 0, the tip for the first tab is used.
    const bool other = m_segmentControl && m_segmentControl->selectIndex() != 0;
    m_titleLabel->setText(text(other ? "VisitOtherLineTips" : "VisitChinaLineTips"));
    m_titleLabel->show();
    m_titleLabel->raise();
    layOut();
}

void CCChooseLineViewController::setLineView() {
    m_lineHeader = makeLabel(this, 12, kMainText, Qt::AlignLeft | Qt::AlignVCenter);
    m_lineHeader->setText(text("Line"));
    m_delayHeader = makeLabel(this, 12, kMainText, Qt::AlignLeft | Qt::AlignVCenter);
    m_delayHeader->setText(text("Delay"));

    m_lineScrollView = new QScrollArea(this);
    m_lineScrollView->setFrameShape(QFrame::NoFrame);
    m_lineScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lineScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lineScrollView->setStyleSheet(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,110); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }");
    m_lineScrollView->viewport()->setAutoFillBackground(false);
    // The table does not follow the scroll area's size; reloadData() sets it from the number of
    // rows, and that height is what makes the area scroll.
    m_lineScrollView->setWidgetResizable(false);
    // Created without a parent because setWidget() below takes ownership.
    m_lineTableView = new QWidget;
    m_lineTableView->setAutoFillBackground(false);
    m_lineScrollView->setWidget(m_lineTableView);
    m_lineScrollView->show();
    layOut();
    reloadData();
}

// ---- Table ----

const std::vector<CCChooseLineViewController::Line>& CCChooseLineViewController::shownLines() const {
    return m_isSelectAbord ? m_abordServerLineArray : m_chinaServerLineArray;
}

int CCChooseLineViewController::numberOfRowsInTableView() const {
    return static_cast<int>(shownLines().size());
}

CCLineViewCell* CCChooseLineViewController::viewForRow(int row) {
    const std::vector<Line>& lines = shownLines();
    if (row < 0 || row >= static_cast<int>(lines.size()))
        return nullptr;
    const Line& line = lines[row];
    const std::string delay = line->delayStr().value_or("");
    // A delay text may have been set under another language. If it is one of the known time-out
    // texts, it is replaced with the current language's text on the shared line itself; a measured
    // text such as "85ms" is left alone.
    if (std::find(std::begin(kTimeOutTexts), std::end(kTimeOutTexts), delay) != std::end(kTimeOutTexts))
        line->setDelayStr(text("timeOut"));

    auto* cell = new CCLineViewCell(m_lineTableView);
    cell->resize(kColumnWidth, kRowHeight);
    const bool selected = line->isEqualToServerLine(m_chooseServerInfo);
    cell->setContentWithIsFreeImage(line->mode() != 0, line->getCurrentLanguageName().value_or(""),
                                    line->delayStr().value_or(""), selected);
    // The cell remembers its row number, not its line, so the number is only meaningful for the
    // list shown now. reloadData() therefore replaces all cells when the tab changes.
    connect(cell, &CCLineViewCell::pressed, this, [this, row] { shouldSelectRow(row); });
    return cell;
}

bool CCChooseLineViewController::shouldSelectRow(int row) {
    const std::vector<Line>& lines = shownLines();
    ChooseServerLineInfoDelegate* target = delegate();
    if (target && row >= 0 && row < static_cast<int>(lines.size())) {
        // A copy, so the argument stays valid even if the delegate's work leads to takeLines()
        // replacing the lists during the call.
        const ServerLineInfo line = *lines[row];
        target->chooseServerLineInfo(line, this);
    }
    // The result is false whether or not a delegate was told; the page itself does not mark the
    // tapped row.
    return false;
}

void CCChooseLineViewController::reloadData() {
    if (!m_lineTableView)
        return;
    for (CCLineViewCell* cell : m_rows) {
        // discard() needs a QWidget pointer it can set to null, and a cell pointer cannot bind to
        // that reference. The stale pointers in m_rows go with the clear() below.
        QWidget* view = cell;
        discard(view);
    }
    m_rows.clear();
    const int count = numberOfRowsInTableView();
    for (int row = 0; row < count; ++row) {
        CCLineViewCell* cell = viewForRow(row);
        cell->move(0, row * heightOfRow(row));
        cell->show();
        m_rows.push_back(cell);
    }
    // Rows are placed by heightOfRow() but the table is sized by kRowHeight. The two must agree,
    // or the last rows are cut off or followed by a gap.
    m_lineTableView->resize(kColumnWidth, count * kRowHeight);
}

// Only the rows of one line change: they are filled again in place, as a reload would fill them.
void CCChooseLineViewController::reloadRowsOf(const Line& line) {
    // Needs m_rows and the shown list to run in parallel, row for row. A null line, which means
    // that a ping result matched nothing, or a differing count falls back to a full reload.
    const std::vector<Line>& lines = shownLines();
    if (!line || !m_lineTableView || m_rows.size() != lines.size())
        return reloadData();
    for (size_t row = 0; row < lines.size(); ++row) {
        // Compares the objects, not their fields, so an equal twin is not touched. A line of the
        // other tab matches no row here; its new text appears when that tab is loaded.
        if (lines[row] != line)
            continue;
        m_rows[row]->setContentWithIsFreeImage(line->mode() != 0, line->getCurrentLanguageName().value_or(""),
                                               line->delayStr().value_or(""),
                                               line->isEqualToServerLine(m_chooseServerInfo));
    }
}

// ---- Delay texts ----

void CCChooseLineViewController::netWorkPingUrlType() {
    // While the connection runs no ping is started, and the texts come from the cache that
    // pingLines() stores.
    if (ConnectSocksViewModel::sharedBaseViewModel().isRunning())
        readPingCache();
    else
        pingLines();
}

void CCChooseLineViewController::readPingCache() {
    const std::optional<Json> cache = Preference::sharedPreference().getPingDic();
    for (const Line& line : m_serverLineInfoArray) {
        if (std::optional<std::string> delay = cachedDelayText(cache, *line))
            line->setDelayStr(*delay);
    }
    reloadData();
}

void CCChooseLineViewController::pingLines() {
    auto run = std::make_shared<PingRun>();
    // Copies the pointers only, whereas the vector below holds copies of the lines for the ping.
    // Results come back as such copies and are matched to the shared objects by their fields.
    run->pending = m_serverLineInfoArray;
    std::vector<ServerLineInfo> lines;
    for (const Line& line : m_serverLineInfoArray) {
        // A line without an English name has no place in the cache.
        if (line->enName())
            run->cache[*line->enName()] = cacheEntry(*line, text("Delay"));
        lines.push_back(*line);
    }
    // Becomes null when the page is destroyed. The callbacks then skip the rows but still fill the
    // cache.
    QPointer<CCChooseLineViewController> self(this);
    auto onePing = [run, self](const ServerLineInfo& reported,
                               const std::optional<SpeedDownloadViewModel::PingError>& error, double seconds) {
        const long code = error ? error->code : 0;
        std::string delay;
        // The time-out text is used for the time-out code or when there is no network; an error
        // with another code still shows a time.
        if (code != kTimedOutCode && getNetworkState()) {
            char buffer[32];
            // The line's own delay is in milliseconds and is added to the measured seconds: a
            // delay of 20 and 0.0634 s give 83.4, shown as "83ms".
            std::snprintf(buffer, sizeof buffer, "%.0fms", reported.delay() + seconds * 1000);
            delay = buffer;
        } else {
            delay = localized("timeOut");
        }
        // Equal lines are interchangeable: the first one still waiting takes the result.
        auto match = std::find_if(run->pending.begin(), run->pending.end(),
                                  [&](const Line& line) { return sameLineFields(*line, reported); });
        Line line;
        if (match != run->pending.end()) {
            line = *match;
            line->setDelayStr(delay);
            // Removed so that it takes no second result: of two lines with equal fields, the first
            // result goes to the first and the next one to the second.
            run->pending.erase(match);
        }
        // Overwrites the placeholder. Lines with the same English name share one entry, so the
        // last result reported stays.
        if (reported.enName())
            run->cache[*reported.enName()] = cacheEntry(reported, delay);
        if (self)
            self->reloadRowsOf(line);
    };
    auto allPing = [run](double) { Preference::sharedPreference().setPingDic(run->cache); };
    m_speedVM->pingServerLineArray(lines, kPingTag, onePing, allPing);
}

bool CCChooseLineViewController::getNetworkState() {
    // A provider that has been set decides alone; Qt is not asked.
    if (networkStateProvider())
        return networkStateProvider()();
    // Without a backend that can tell, the network counts as present, so measured times are shown
    // rather than time-outs.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    // Unknown counts as online for the same reason. Disconnected, Local and Site count as offline.
    const auto reachability = QNetworkInformation::instance()->reachability();
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

void CCChooseLineViewController::setNetworkStateProvider(std::function<bool()> provider) {
    // Passing an empty function brings back the check through Qt.
    networkStateProvider() = std::move(provider);
}

// ---- Cover, network error, loading ----

void CCChooseLineViewController::noDisplayAboardView() {
    // The cover belongs to the second tab only, so going to the first one removes it and a later
    // visit builds it anew.
    if (!m_isSelectAbord) {
        discard(m_noHaveAboardView);
        return;
    }
    // The cover is for a list that has lines but none for this tab. With no lines at all, the
    // network error view takes that place.
    if (!m_abordServerLineArray.empty() || m_serverLineInfoArray.empty())
        return;
    if (!m_noHaveAboardView)
        makeNoHaveAboardView();
    // Set on each call, not only at creation, because the cover object survives a language change.
    if (auto* label = static_cast<CCCustomLabel*>(CCViewTag::viewWithTag(m_noHaveAboardView, kCoverLabelTag)))
        label->setText(text("YourCanNotAccessOtherCountries"));
    m_noHaveAboardView->show();
    m_noHaveAboardView->raise();
    layOut();
}

void CCChooseLineViewController::makeNoHaveAboardView() {
    m_noHaveAboardView = new PatternView(this, "Home_Background", size());
    // layOut() finds the picture by this object name and uses it without a null check, so the name
    // must be the same in both places. The same holds for the names in the error view.
    makePicture(m_noHaveAboardView, "Tab_Pic_UnableToAccess@2x", kPictureSize)->setObjectName("picture");
    auto* label = makeLabel(m_noHaveAboardView, 12, kSecondaryText, Qt::AlignCenter);
    CCViewTag::setTag(label, kCoverLabelTag);
}

void CCChooseLineViewController::setNetErrorView() {
    m_netErrorView = new QWidget(this);
    makePicture(m_netErrorView, "CurrentLine_Pic_NetworkAnomaly", kPictureSize)->setObjectName("picture");
    auto* label = makeLabel(m_netErrorView, 12, kSecondaryText, Qt::AlignCenter);
    label->setObjectName("label");
    label->setText(text("Networkerror"));
    auto* retry = new CCCustomButton(m_netErrorView);
    retry->setObjectName("retry");
    retry->resize(kRetrySize);
    retry->setBackgroundColor(kAccent);
    retry->setCornerRadius(14);
    retry->setTextColor(Qt::white);
    retry->setTitleFont(CCFont::systemFontOfSize(14));
    retry->setAlignment(CCCustomButton::Centered);
    retry->setTitle(text("Retry"));
    // The button passes itself on, which lets refreshLine() recognise that the call came from the
    // error view.
    connect(retry, &CCCustomButton::clicked, this, [this](CCCustomButton* sender) { refreshLine(sender); });
    retry->show();
    m_netErrorView->show();
    layOut();
}

void CCChooseLineViewController::refreshLine(QWidget* sender) {
    // The retry button's click is still being handled here, so its parent may only be hidden now
    // and deleted later, as discard() does.
    if (sender && sender->parentWidget() == m_netErrorView)
        discard(m_netErrorView);
    setSliderView();
    QPointer<CCChooseLineViewController> self(this);
    m_serverVM->getServerLineCompletion([self](bool success, std::int32_t, const std::optional<std::string>&) {
        if (!self)
            return;
        // On failure the old lines stay. The rebuild below then shows them again, or the error
        // view if there are none.
        if (success) {
            self->takeLines();
            self->netWorkPingUrlType();
        }
        self->refreshLanguage();
        self->reloadData();
        // Done last because refreshLanguage() only hides the loading view and keeps the object.
        discard(self->m_sliderView);
    });
}

void CCChooseLineViewController::setSliderView() {
    // Called first since the loading view starts right below the tip, and on the error page the
    // tip may not exist yet.
    setTitleView();
    if (m_sliderView)
        return;
    const int width = this->width(), height = this->height();
    const int top = bottomOf(m_titleLabel);
    m_sliderView = new QWidget(this);
    m_sliderView->setGeometry(0, top, width, height - top);

    auto* label = makeLabel(m_sliderView, 15, Qt::white, Qt::AlignCenter);
    label->setText(text("GetServerInfo"));
    const int labelWidth = label->sizeHint().width();
    label->setGeometry((width - labelWidth) / 2, kLoadingLabelTop, labelWidth, kLoadingLabelHeight);

    // Half the page's height above the view's bottom edge.
    const int barTop = m_sliderView->height() - height / 2 - kTrackHeight;
    // The track's lower edge lies on the page's middle however tall the tip is. With height 600
    // and top 100 the view is 500 high, barTop is 500 - 300 - 3 = 197, and the edge is at 200 in
    // the view, 300 on the page.
    makeFilledView(m_sliderView, kTrack, QRect(kTrackLeft, barTop, width - 2 * kTrackLeft, kTrackHeight));
    QWidget* bar = makeFilledView(m_sliderView, kTrackBar, QRect(kTrackLeft, barTop, kTrackBarWidth, kTrackHeight));
    // Owned by the bar, so deleting the loading view also ends the animation.
    auto* slide = new QPropertyAnimation(bar, "pos", bar);
    slide->setDuration(2 * kTrackSlideMs); // there and back
    slide->setStartValue(QPoint(kTrackLeft, barTop));
    // For width 360 the bar turns at x 260; with its width of 70 it reaches 330, where the track
    // ends.
    slide->setKeyValueAt(0.5, QPoint(width - kTrackBarEndInset, barTop));
    slide->setEndValue(QPoint(kTrackLeft, barTop));
    slide->setLoopCount(kTrackRepeats);
    slide->start();
    m_sliderView->show();
    m_sliderView->raise();
}

// ---- Navigation and language ----

void CCChooseLineViewController::back() {
    // The page does not close itself: it only emits the signal and leaves the rest to the
    // receiver.
    emit dismissRequested();
}

void CCChooseLineViewController::mesuChooseLine() {
    emit dismissRequested();
}

void CCChooseLineViewController::removeAllSubviews() {
    // The tip line, the cover and the loading view keep their objects; every other view goes.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Child windows such as dialogs are direct children too, but they are not part of the
        // page's content.
        if (child->isWindow())
            continue;
        // The tip and the cover are shown again by setTitleView() and noDisplayAboardView() when
        // the rebuilt page needs them.
        if (child == m_titleLabel || child == m_noHaveAboardView || child == m_sliderView) {
            child->hide();
            continue;
        }
        child->hide();
        // Deleted later, since a rebuild can be started from an event of one of these views.
        child->deleteLater();
    }
    // The old views still exist until the event loop deletes them. Cleared pointers keep layOut()
    // from placing them while the new ones are being built.
    m_mainView = nullptr;
    m_navView = nullptr;
    m_segmentControl = nullptr;
    m_lineHeader = nullptr;
    m_delayHeader = nullptr;
    m_lineScrollView = nullptr;
    m_lineTableView = nullptr;
    m_netErrorView = nullptr;
    // The cells are children of the table and are deleted with it, so only the pointers are
    // dropped.
    m_rows.clear();
}

void CCChooseLineViewController::refreshLanguage() {
    // Texts are set when the views are made, so a new language needs the views made again. The old
    // ones must go first, because setContentView() overwrites the pointers.
    removeAllSubviews();
    addBackground();
    setContentView();
}

// ---- Layout ----

void CCChooseLineViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CCChooseLineViewController::layOut() {
    // Can be called at any time and repeatedly, also while the page is half built: each block
    // checks that its views exist. The order runs from top to bottom, as the headers and the table
    // depend on the tip's new height.
    const int width = this->width(), height = this->height();
    if (m_mainView)
        m_mainView->setGeometry(rect());
    const int navTop = m_navView ? m_navView->y() : 0;
    const int navBottom = m_navView ? bottomOf(m_navView) : 0;
    if (m_segmentControl)
        m_segmentControl->setGeometry((width - kSegmentSize.width()) / 2, navTop, kSegmentSize.width(),
                                      kSegmentSize.height());
    if (m_titleLabel && m_titleLabel->parentWidget() == this)
        placeWrapped(m_titleLabel, kTipInset, navBottom + kTipGap, width - 2 * kTipInset);

    // setLineView() creates both headers and the scroll area before it calls layOut(), so the one
    // header stands for all three.
    if (m_lineHeader && m_titleLabel) {
        // With the navigation view ending at 44 and a tip 15 high, the tip spans 63 to 78, the
        // headers start at 120 and the table at 120 + 17 + 12 = 149.
        const int headerTop = bottomOf(m_titleLabel) + kHeaderGap;
        m_lineHeader->setGeometry(kHeaderInset, headerTop, kLineHeaderWidth, kHeaderHeight);
        m_delayHeader->setGeometry(width - kHeaderInset - kDelayHeaderWidth, headerTop, kDelayHeaderWidth,
                                   kHeaderHeight);
        const int tableTop = headerTop + kHeaderHeight + kTableGap;
        // On a page too low for the table the height becomes 0 instead of negative.
        m_lineScrollView->setGeometry(0, tableTop, width, std::max(0, height - tableTop));
    }

    if (m_noHaveAboardView) {
        const int top = navBottom + kCoverGap;
        m_noHaveAboardView->setGeometry(0, top, width, std::max(0, height - top));
        QWidget* picture = m_noHaveAboardView->findChild<QWidget*>("picture");
        picture->move((width - kPictureSize.width()) / 2, kCoverPictureTop);
        auto* label = static_cast<CCCustomLabel*>(CCViewTag::viewWithTag(m_noHaveAboardView, kCoverLabelTag));
        placeWrapped(label, kLabelInset, bottomOf(picture) + kPictureLabelGap, width - 2 * kLabelInset);
    }

    if (m_netErrorView) {
        m_netErrorView->setGeometry(0, navBottom, width, std::max(0, height - navBottom));
        QWidget* picture = m_netErrorView->findChild<QWidget*>("picture");
        picture->move((width - kPictureSize.width()) / 2, kErrorPictureTop);
        auto* label = m_netErrorView->findChild<CCCustomLabel*>("label");
        placeWrapped(label, kLabelInset, bottomOf(picture) + kPictureLabelGap, width - 2 * kLabelInset);
        auto* retry = m_netErrorView->findChild<QWidget*>("retry");
        // Placed from the label's real height, so a longer translation pushes the button down. The
        // picture ends at 53 + 91 = 144 and the label starts at 169; if it is 15 high, the button
        // is at 210.
        retry->move((width - kRetrySize.width()) / 2, bottomOf(label) + kRetryGap);
    }
}

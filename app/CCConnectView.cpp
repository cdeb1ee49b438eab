/*
 * Draws the round connect control, switches it between its three looks and reports analytics for
 * the connected one. Each look method stops the step timer, swaps the picture through showPicture,
 * updates the labels and lays them out again. setSuccessView then starts the timer, whose timeout
 * runs successState. successState samples the network state, sends an event and starts a speed
 * test, whose callback may arrive much later and sends a second event. Clicks go through the
 * recogniser to the m_clickView callback while m_clickAttached is true; setSuccessView clears that
 * flag and successState sets it.
 */
#include "app/CCConnectView.h"

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/ConnectSocksViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "Mapper/DateStringMapper.h"
#include "app/CCHomeObserver.h"
#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "dao/Preference.h"
#include "model/ServerLineInfo.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QNetworkInformation>

#include <algorithm>
#include <cstdio>

namespace {

const QColor kTipColour(66, 222, 200);
const QColor kSuccessColour(47, 52, 63);
constexpr int kTipMinHeight = 26;
// Offsets inside the 142-pixel circle: the connected text spans 42 to 72, and the disconnect label
// starts at 72 + 25 = 97 and ends at 117.
constexpr int kSuccessTop = 42, kSuccessHeight = 30;
constexpr int kDisconnectGap = 25, kDisconnectHeight = 20, kDisconnectMinWidth = 57;
constexpr int kDisconnectPadding = 12; // room between the text and the rounded border

constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// An empty label counts as zero wide, whatever its size hint says, so layOutLabels adds only
// padding and minimum width to it.
int textWidth(const QLabel* label) {
    return label->text().isEmpty() ? 0 : label->sizeHint().width();
}

// Read from the preferences at each call, so texts and events follow the line stored at that
// moment. Empty when no line is stored; callers must check.
std::optional<ServerLineInfo> storedLine() {
    return Preference::sharedPreference().getCurrentServerLine();
}

bool smartMode() {
    return StatusViewModel::sharedBaseViewModel().isOpenSmart();
}

} // namespace

CCConnectView::CCConnectView(QWidget* parent) : QWidget(parent) {
    m_circleImageView = new QLabel(this);
    // Mouse events skip the picture and its child labels and reach this view, whose press and
    // release handlers recognise the click.
    m_circleImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_circleImageView->setScaledContents(true);
    m_circleImageView->setAlignment(Qt::AlignCenter);

    m_tipLabel = makeLabel();
    m_tipLabel->setFont(CCFont::fontWithName("PingFangSC-Semibold", 17));
    m_tipLabel->setTextColor(kTipColour);

    m_successlabel = makeLabel();
    m_successlabel->setFont(CCFont::fontWithName("PingFangSC-Semibold", 13));
    m_successlabel->setTextColor(kSuccessColour);

    m_disConnectlabel = makeLabel();
    m_disConnectlabel->setFont(CCFont::systemFontOfSize(13));
    m_disConnectlabel->setTextColor(kTipColour);
    m_disConnectlabel->setBorder(0.8, kTipColour);
    m_disConnectlabel->setCornerRadius(9);

    // Single shot, so one connecting look leads to at most one automatic step into the connected
    // look.
    m_connectingStep.setSingleShot(true);
    m_connectingStep.setInterval(kConnectingStepMs);
    connect(&m_connectingStep, &QTimer::timeout, this, &CCConnectView::successState);

    CCHomeObserver::observe(this, "ChangeLanguageName", [this](const platform::Notification&) { refreshLanguage(); });
    m_clickAttached = true;
    m_speedDownLoadVM = &SpeedDownloadViewModel::sharedBaseViewModel();
    resize(kSize, kSize);
}

// The label becomes a child of m_circleImageView, so that must exist first, and label positions
// are relative to the circle rather than to this view.
CCCustomLabel* CCConnectView::makeLabel() {
    auto* label = new CCCustomLabel(m_circleImageView);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void CCConnectView::showPicture(const std::string& name) {
    // The old movie is stopped at once but deleted later from the event loop. m_movie is a
    // QPointer and turns null by itself when that happens, so a call in between meets a movie that
    // is merely stopped.
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
    }
    // Detaches the movie so that no further frame can replace the still picture set next.
    m_circleImageView->setMovie(nullptr);
    m_circleImageView->setPixmap(CCImage::imageNamed(name).pixmap(QSize(kSize, kSize), devicePixelRatioF()));
}

void CCConnectView::setDefContentView() {
    // A pending step into the connected look belongs to the connect it followed; a later look wins.
    m_connectingStep.stop();
    showPicture("Home_Btn_ SpeedUp");
    m_tipLabel->setText(text("Connect"));
    m_tipLabel->show();
    m_successlabel->hide();
    m_disConnectlabel->hide();
    layOutLabels();
}

void CCConnectView::setSuccessView() {
    m_connectingStep.stop();
    m_tipLabel->setText(iSToChinaAndChinese() ? std::string("正在回国") : text("Connecting"));

    // The still picture also ends any earlier movie, and it stays on screen when the bundle has no
    // path for the animated one.
    showPicture("connect");
    if (auto path = platform::Bundle::mainBundle().imagePath("connect")) {
        m_movie = new QMovie(QString::fromStdString(*path), QByteArray(), this);
        m_movie->setScaledSize(QSize(kSize, kSize));
        m_circleImageView->setMovie(m_movie);
        m_movie->start();
    }
    m_clickAttached = false;

    // The ring is built on the first connecting look and kept afterwards. It needs its own show
    // because a child added to a parent already on screen stays hidden; raise keeps it above the
    // circle.
    if (!m_ringImageView) {
        m_ringImageView = new QLabel(this);
        m_ringImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_ringImageView->setScaledContents(true);
        m_ringImageView->setPixmap(CCImage::imageNamed("home_circle").pixmap(QSize(kSize, kSize), devicePixelRatioF()));
        m_ringImageView->setGeometry(0, 0, kSize, kSize);
        m_ringImageView->show();
    }
    m_ringImageView->raise();
    layOutLabels();
    // Started last, after the stop at the top, so a repeated call counts the two seconds again
    // from the latest one.
    m_connectingStep.start();
}

void CCConnectView::successState() {
    // Matters when this is called directly, as refreshLanguage does: a step still pending would
    // enter the look again and send its events twice.
    m_connectingStep.stop();
    showPicture("Home_Pic_Connected");
    const bool chinese = iSToChinaAndChinese();
    m_successlabel->setText(chinese ? std::string("回国成功") : text("Connected"));
    m_disConnectlabel->setText(text("Disconnect"));
    m_tipLabel->hide();
    m_successlabel->show();
    m_disConnectlabel->show();
    m_clickAttached = true;
    layOutLabels();

    recordCheckNetwork(getNetworkState());
    speedTestWithType(1);
}

// Goes by the real connection state, not by the look on screen: a connecting look turns into
// connected or idle at once. While running, the pass through successState also records another
// network check and starts another speed test.
void CCConnectView::refreshLanguage() {
    if (ConnectSocksViewModel::sharedBaseViewModel().isRunning())
        successState();
    else
        setDefContentView();
}

void CCConnectView::recordCheckNetwork(bool reachable) {
    const std::optional<ServerLineInfo> line = storedLine();
    if (!line)
        return;
    nlohmann::ordered_json properties = lineProperties(*line, smartMode());
    properties["ping_result"] = reachable;
    AnalyticsViewModel::sharedBaseViewModel().event("CheckNetwork", properties);
}

void CCConnectView::speedTestWithType(std::int32_t type) {
    // The answer may come after the view is gone; the QPointer is null then and the callback does
    // nothing.
    QPointer<CCConnectView> self(this);
    m_speedDownLoadVM->speedTestWithType(type, [self](bool success, const std::optional<std::vector<std::string>>& urls,
                                                      std::int64_t bytes, const std::optional<Date>& start,
                                                      const std::optional<Date>& finish, double seconds) {
        if (!self || !success)
            return;
        // Read again when the answer arrives, so the event describes the line stored then, which
        // may differ from the one at the start.
        const std::optional<ServerLineInfo> line = storedLine();
        if (!line)
            return;
        AnalyticsViewModel::sharedBaseViewModel().event(
            "OrLUXSpeedTest", speedTestEvent(*line, smartMode(), urls, bytes, start, finish, seconds));
    });
}

bool CCConnectView::iSToChinaAndChinese() const {
    const std::optional<ServerLineInfo> line = storedLine();
    return line && line->abroad() == 0 && CCLanguageManager::shareInstance().currentLanguageType() == 0;
}

bool CCConnectView::getNetworkState() {
    // The instance stays null until a backend has been loaded, so the first call loads one and
    // later calls reuse it. Among its answers, Online and Unknown count as reachable, while
    // Disconnected, Local and Site do not.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    const auto reachability = QNetworkInformation::instance()->reachability();
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Unknown;
}

// 1048576 bytes in 2 s are 512 KB/s, or 0.5 MB/s, and give "512KB/S"; 5242880 bytes in 2 s are
// 2560 KB/s and give "2.5MB/S". The form is chosen before rounding, so 1023.7 KB/s prints as
// "1024KB/S".
std::string CCConnectView::speedText(std::int64_t bytes, double seconds) {
    const double kilobytes = static_cast<double>(bytes) / 1024 / seconds;
    const double megabytes = kilobytes / 1024;
    char buffer[64];
    if (megabytes < 1)
        std::snprintf(buffer, sizeof buffer, "%.fKB/S", kilobytes);
    else
        std::snprintf(buffer, sizeof buffer, "%.1fMB/S", megabytes);
    return buffer;
}

nlohmann::ordered_json CCConnectView::lineProperties(const ServerLineInfo& line, bool smartMode) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["smart_mode"] = smartMode;
    if (line.host())
        properties["line"] = *line.host();
    properties["port"] = line.port();
    if (line.cnName())
        properties["line_name"] = *line.cnName();
    return properties;
}

nlohmann::ordered_json CCConnectView::speedTestEvent(const ServerLineInfo& line, bool smartMode,
                                                     const std::optional<std::vector<std::string>>& urls,
                                                     std::int64_t bytes, const std::optional<Date>& start,
                                                     const std::optional<Date>& finish, double seconds) {
    nlohmann::ordered_json properties = lineProperties(line, smartMode);
    // A missing date becomes an empty string, so the key is present either way, unlike the
    // optional texts in lineProperties.
    properties["start_time"] = DateStringMapper::dateToString(start, kDateFormat).value_or("");
    properties["finish_time"] = DateStringMapper::dateToString(finish, kDateFormat).value_or("");
    properties["size"] = std::to_string(bytes);
    char secondsText[32];
    // Narrowed to float and printed with up to seven significant digits: 1.23456789 becomes
    // "1.234568" and 2.0 becomes "2".
    std::snprintf(secondsText, sizeof secondsText, "%.7g", static_cast<double>(static_cast<float>(seconds)));
    properties["speed_time"] = secondsText;
    properties["download_url"] = urls && !urls->empty() ? urls->front() : std::string();
    properties["speed_test"] = speedText(bytes, seconds);
    properties["vpn"] = true;
    properties["longitude"] = "0";
    properties["latitude"] = "0";
    return properties;
}

void CCConnectView::layOutLabels() {
    m_circleImageView->setGeometry((width() - kSize) / 2, (height() - kSize) / 2, kSize, kSize);
    // The labels live in the circle; the circle and the view share their centre.
    const int tipWidth = std::min(kSize, textWidth(m_tipLabel));
    const int tipHeight = std::max(kTipMinHeight, m_tipLabel->sizeHint().height());
    m_tipLabel->setGeometry((kSize - tipWidth) / 2, (kSize - tipHeight) / 2, tipWidth, tipHeight);

    const int successWidth = std::min(kSize, textWidth(m_successlabel));
    m_successlabel->setGeometry((kSize - successWidth) / 2, kSuccessTop, successWidth, kSuccessHeight);

    // Text 30 wide plus 12 is 42, so the minimum of 57 applies and x is (142 - 57) / 2 = 42; text
    // 70 wide gives 82 and x = 30. No label grows wider than the circle.
    const int disconnectWidth =
        std::min(kSize, std::max(kDisconnectMinWidth, textWidth(m_disConnectlabel) + kDisconnectPadding));
    m_disConnectlabel->setGeometry((kSize - disconnectWidth) / 2, kSuccessTop + kSuccessHeight + kDisconnectGap,
                                   disconnectWidth, kDisconnectHeight);
}

void CCConnectView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutLabels();
    if (m_ringImageView)
        m_ringImageView->setGeometry(0, 0, kSize, kSize);
}

void CCConnectView::mousePressEvent(QMouseEvent* event) {
    if (!m_clicks.press(event))
        QWidget::mousePressEvent(event);
}

// The click recogniser: a press and a release inside the view, while it is attached.
void CCConnectView::mouseReleaseEvent(QMouseEvent* event) {
    // The recogniser sees the release even while clicks are detached; m_clickAttached is tested
    // only before the click is delivered.
    const CCClickRecognizer::Release release = m_clicks.release(event, this);
    if (release == CCClickRecognizer::Release::OtherButton)
        return QWidget::mouseReleaseEvent(event);
    if (release == CCClickRecognizer::Release::Click && m_clickAttached)
        clickConnect();
}

void CCConnectView::clickConnect() {
    if (m_clickView) {
        // Calls a copy, so a handler that replaces itself through setClickView does not destroy
        // the function being run.
        auto clickView = m_clickView;
        // isHidden reports the label's own hidden state, not whether the window is on screen.
        // successState hides the tip label and setDefContentView shows it, which is how the two
        // looks are told apart.
        clickView(m_tipLabel->isHidden() ? 1 : 0);
    }
}

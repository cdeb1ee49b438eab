/*
 * Builds the how-to window once, at positions computed in code, and afterwards changes only the
 * title's text. The constructor loads the form, freezes the size and runs windowDidLoad, which
 * sets up the bar, the title and the body in that order. The body runs down from the top, each
 * part placed under the one before, while the foot is stacked up from the bottom edge. A change of
 * language reaches refreshLanguage, which renews and recentres the title and leaves the Chinese
 * body as it is.
 */
#include "screens/CCStartSmartWindowController.h"

#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowChrome.h"
#include "platform/NotificationCenter.h"
#include "ui_CCStartSmartWindowController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace {

const QColor kMainText(234, 235, 236);
const QColor kSecondaryText(206, 208, 210);
const QColor kContactText(166, 167, 166);
const QColor kAccent(28, 186, 155);

constexpr int kTitleHeight = 21;
// The gaps between the steps count from the bottom edge of an earlier part, so changing one height
// or gap moves the steps that follow it.
constexpr int kHeadingTop = 75, kHeadingHeight = 19;
constexpr int kStepLeft = 45, kStepIcon = 20, kCaptionGap = 10, kCaptionHeight = 20;
constexpr int kStepOneIconGap = 31, kStepOnePictureGap = 25;
// Both gaps start at the bottom of the first picture, which puts the caption 2 higher than its
// icon.
constexpr int kStepTwoIconGap = 38, kStepTwoCaptionGap = 36, kStepTwoCaptionWidth = 313;
constexpr int kStepTwoPictureGap = 25;
const QSize kStepOnePicture(285, 129);
const QSize kStepTwoPicture(285, 40);
constexpr int kContactBottom = 34, kCoverageBottom = 31, kNoteBottom = 8;
constexpr int kContactMinWidth = 267, kCoverageMinWidth = 275, kNoteMinWidth = 293;

std::string site() {
    return CCStartSmartWindowController::kExampleSiteName;
}
std::string quotedDomain() {
    return std::string("“") + CCStartSmartWindowController::kExampleDomain + "”";
}
const char* kStepTwoLead = "提取主域名 ";
std::string stepTwoTail() {
    return "，填入输入框内，即可将" + site() + "APP及网页全部纳入加速范围";
}

CCCustomLabel* makeText(QWidget* parent, const std::string& text, double points, const QColor& colour, bool centred) {
    auto* label = new CCCustomLabel(parent);
    label->setBackgroundColor(Qt::transparent);
    label->setFont(CCFont::systemFontOfSize(points));
    label->setTextColor(colour);
    label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    label->setText(text);
    label->show();
    return label;
}

QLabel* makePicture(QWidget* parent, const char* name, QRect frame) {
    auto* view = new QLabel(parent);
    view->setGeometry(frame);
    view->setPixmap(CCImage::imageNamed(name).pixmap(frame.size(), parent->devicePixelRatioF()));
    view->setScaledContents(true);
    view->show();
    return view;
}

// A label centred horizontally in `parent`, at least `minWidth` wide, its bottom at `bottom`.
int placeCentredAbove(CCCustomLabel* label, QWidget* parent, int bottom, int minWidth) {
    // The hint comes from the font and text, so both must be set before this call. With a hint 240
    // wide and a minimum of 267, in a parent 500 wide, the label becomes 267 wide and starts at x
    // = 116.
    const QSize hint = label->sizeHint();
    const int width = std::max(minWidth, hint.width());
    label->setGeometry((parent->width() - width) / 2, bottom - hint.height(), width, hint.height());
    return label->y();
}

// Wraps the text in a span with the colour written as #rrggbb, so kAccent gives #1cba9b. The text
// is escaped first, so an ampersand in it shows as itself.
QString coloured(const std::string& text, const QColor& colour) {
    return QStringLiteral("<span style=\"color:%1\">%2</span>")
        .arg(colour.name(), QString::fromStdString(text).toHtmlEscaped());
}

} // namespace

CCStartSmartWindowController::CCStartSmartWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    Ui::CCStartSmartWindowController form;
    form.setupUi(this);
    // The layout is computed once from width() and height(), so the size must be final before
    // windowDidLoad runs.
    setFixedSize(size());
    windowDidLoad();
}

CCStartSmartWindowController::~CCStartSmartWindowController() = default;

void CCStartSmartWindowController::windowDidLoad() {
    // Removed with this window.
    platform::NotificationCenter::defaultCenter().addObserver(
        "ChangeLanguageName", this, [this](const platform::Notification&) { refreshLanguage(); });
    // The bar must exist before the title, which is its child. It is raised at the end because
    // widgets created later stack above their earlier siblings.
    setNavBarView();
    buildTitle();
    buildBody();
    CCWindowChrome::raiseBar(this);
}

QWidget* CCStartSmartWindowController::setNavBarView() {
    // The chrome gives the window its background picture and the 42-point bar with its strip.
    CCWindowChrome::apply(this);
    m_navBarView = CCWindowChrome::titleBarContainer(this);
    return m_navBarView;
}

void CCStartSmartWindowController::buildTitle() {
    m_titleLabel = new CCCustomLabel(m_navBarView);
    m_titleLabel->setBackgroundColor(Qt::transparent);
    m_titleLabel->setTextColor(Qt::white);
    m_titleLabel->setFont(CCFont::systemFontOfSize(16));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->show();
    refreshLanguage();
}

void CCStartSmartWindowController::refreshLanguage() {
    // Null until buildTitle has run, although the observer is registered before that.
    if (!m_titleLabel)
        return;
    m_titleLabel->setText(CCLanguageManager::shareInstance().localizedStringForKey("Howtoadd", ""));
    placeTitle();
}

void CCStartSmartWindowController::placeTitle() {
    // The title hugs its text and sits in the middle of the bar.
    const int width = m_titleLabel->sizeHint().width();
    m_titleLabel->setGeometry((m_navBarView->width() - width) / 2, (m_navBarView->height() - kTitleHeight) / 2, width,
                              kTitleHeight);
}

std::string CCStartSmartWindowController::stepTwoText() {
    return kStepTwoLead + quotedDomain() + stepTwoTail();
}

QString CCStartSmartWindowController::stepTwoAttributedText() {
    return coloured(kStepTwoLead, kMainText) + coloured(quotedDomain(), kAccent) + coloured(stepTwoTail(), kMainText);
}

void CCStartSmartWindowController::buildBody() {
    auto* heading = makeText(this, "开启智能模式下发现无法观看" + site() + "视频", 14, kMainText, true);
    const int headingWidth = heading->sizeHint().width();
    heading->setGeometry((width() - headingWidth) / 2, kHeadingTop, headingWidth, kHeadingHeight);

    // QRect::bottom() is top + height - 1, hence the + 1 here and below. The heading ends at 75 +
    // 19 = 94, so step one starts at 94 + 31 = 125.
    const int stepOneTop = heading->geometry().bottom() + 1 + kStepOneIconGap;
    makePicture(this, "step 1", QRect(kStepLeft, stepOneTop, kStepIcon, kStepIcon));
    auto* stepOneCaption = makeText(this, "搜索" + site() + "域名", 15, kMainText, false);
    stepOneCaption->setGeometry(kStepLeft + kStepIcon + kCaptionGap, stepOneTop + (kStepIcon - kCaptionHeight) / 2,
                                stepOneCaption->sizeHint().width(), kCaptionHeight);
    // With the same numbers the caption covers 125 to 145, and the picture starts at 170 and,
    // being 129 high, ends at 299.
    const int stepOnePictureTop = stepOneCaption->geometry().bottom() + 1 + kStepOnePictureGap;
    QLabel* stepOnePicture = makePicture(
        this, "how_1", QRect(QPoint((width() - kStepOnePicture.width()) / 2, stepOnePictureTop), kStepOnePicture));
    const int stepOneBottom = stepOnePicture->geometry().bottom() + 1;

    makePicture(this, "step2", QRect(kStepLeft, stepOneBottom + kStepTwoIconGap, kStepIcon, kStepIcon));
    m_stepTwoCaption = makeText(this, stepTwoText(), 15, kMainText, false);
    m_stepTwoCaption->setWordWrap(true);
    m_stepTwoCaption->setTextFormat(Qt::RichText);
    // Called on QLabel itself, past CCCustomLabel's own setText, to hand over the rich text. It
    // has to come before heightForWidth below, which measures the wrapped text to give the caption
    // its height.
    m_stepTwoCaption->QLabel::setText(stepTwoAttributedText());
    m_stepTwoCaption->setGeometry(kStepLeft + kStepIcon + kCaptionGap, stepOneBottom + kStepTwoCaptionGap,
                                  kStepTwoCaptionWidth, m_stepTwoCaption->heightForWidth(kStepTwoCaptionWidth));
    const int stepTwoPictureTop = m_stepTwoCaption->geometry().bottom() + 1 + kStepTwoPictureGap;
    makePicture(this, "how_2",
                QRect(QPoint((width() - kStepTwoPicture.width()) / 2, stepTwoPictureTop), kStepTwoPicture));

    // The foot is laid out from the bottom up.
    auto* contact = makeText(
        this, std::string("如遇到问题 可通过客服联系我们\n客服QQ：") + kServiceContact + "  用户QQ群：" + kUserGroup,
        12, kContactText, true);
    // Each call returns the top of the label it placed, and the next label up is measured from
    // there, so a taller contact text pushes the other two up.
    const int contactTop = placeCentredAbove(contact, this, height() - kContactBottom, kContactMinWidth);
    auto* coverage =
        makeText(this, "智能模式已支持国内98%以上的网页\n推荐优先使用网页体验加速服务", 13, kSecondaryText, true);
    const int coverageTop = placeCentredAbove(coverage, this, contactTop - kCoverageBottom, kCoverageMinWidth);
    auto* note = makeText(this, "（以上仅作示例，" + site() + "为已支持域名，无需手动添加）", 12, kSecondaryText, true);
    placeCentredAbove(note, this, coverageTop - kNoteBottom, kNoteMinWidth);
}

void CCStartSmartWindowController::showWindow() {
    // With no primary screen the window keeps its position. Otherwise the centre is taken anew on
    // every call, so a window the user has moved goes back to the middle.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
}

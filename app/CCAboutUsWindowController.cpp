/*
 * Builds the About window and lays out its contents by hand. The constructor takes the size from
 * the interface form and fixes it, then the title label is created in the bar supplied by the
 * window chrome. setContentView creates the body on its first call, fills in the texts and places
 * everything; it runs again on each language change, because label widths follow their texts.
 */
#include "app/CCAboutUsWindowController.h"

#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/CCWindowChrome.h"
#include "platform/NotificationCenter.h"
#include "ui_CCAboutUsWindowController.h"

#include <QLabel>

#include <algorithm>

namespace {

constexpr int kTitleHeight = 21;
const QSize kIconSize(85, 88);
constexpr int kVersionGap = 11, kVersionHeight = 19;
// Counted from the window's bottom edge: the group line ends 57 pixels above it. The company line
// starts 1 pixel below that and is 28 high, which leaves 28 pixels free underneath.
constexpr int kGroupBottom = 57, kGroupHeight = 15;
constexpr int kCompanyGap = 1, kCompanyHeight = 28;
const QColor kCompanyColour(186, 186, 186);

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

CCCustomLabel* makeLabel(QWidget* parent, double points, const QColor& colour) {
    auto* label = new CCCustomLabel(parent);
    label->setBackgroundColor(Qt::transparent);
    label->setTextColor(colour);
    label->setFont(CCFont::systemFontOfSize(points));
    label->setAlignment(Qt::AlignCenter);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    label->show();
    return label;
}

// Centred horizontally in its parent, as wide as its text.
void placeCentred(CCCustomLabel* label, int top, int height) {
    // Text wider than the parent is cut to the parent's width, so the left edge never goes
    // negative. In a parent 300 wide, a 100 wide label starts at 100 and a 340 wide one becomes
    // 300 at 0.
    const int width = std::min(label->sizeHint().width(), label->parentWidget()->width());
    label->setGeometry((label->parentWidget()->width() - width) / 2, top, width, height);
}

} // namespace

CCAboutUsWindowController::CCAboutUsWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    Ui::CCAboutUsWindowController form;
    form.setupUi(this);
    // Must follow setupUi, which gives the window the size being fixed here.
    setFixedSize(size());
    windowDidLoad();
}

CCAboutUsWindowController::~CCAboutUsWindowController() = default;

void CCAboutUsWindowController::windowDidLoad() {
    // Removed with this window.
    platform::NotificationCenter::defaultCenter().addObserver(
        "ChangeLanguageName", this, [this](const platform::Notification&) { setContentView(); });
    // Applied before the title label is made, since the label's parent is the chrome's title bar.
    CCWindowChrome::apply(this);
    m_titleLabel = makeLabel(CCWindowChrome::titleBarContainer(this), 16, Qt::white);
    setContentView();
}

void CCAboutUsWindowController::makeBody() {
    // The icon doubles as the mark that the body exists, so later language changes reuse the same
    // widgets.
    if (m_iconImageView)
        return;
    m_iconImageView = new QLabel(this);
    m_iconImageView->setPixmap(CCImage::imageNamed("AboutUs_Pic_Logo").pixmap(kIconSize, devicePixelRatioF()));
    m_iconImageView->setScaledContents(true);
    m_iconImageView->show();
    m_versionLabel = makeLabel(this, 14, Qt::white);
    m_qqLabel = makeLabel(this, 11, Qt::white);
    m_companyLabel = makeLabel(this, 10, kCompanyColour);
    // The body widgets were created after the bar and would otherwise lie above it.
    CCWindowChrome::raiseBar(this);
}

void CCAboutUsWindowController::setContentView() {
    makeBody();
    m_versionLabel->setText(text("version") + " " + kClientVersion);
    m_qqLabel->setText(text("QQGroup") + " " + kUserGroup);
    m_companyLabel->setText(kCompanyLine);
    m_titleLabel->setText(text("Aboutus"));
    placeBody();
    placeTitle();
}

void CCAboutUsWindowController::placeBody() {
    m_iconImageView->setGeometry(
        QRect(QPoint((width() - kIconSize.width()) / 2, (height() - kIconSize.height()) / 2), kIconSize));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a window 300 high
    // the icon spans rows 106 to 193, so the version line starts at 193 + 1 + 11 = 205.
    placeCentred(m_versionLabel, m_iconImageView->geometry().bottom() + 1 + kVersionGap, kVersionHeight);
    placeCentred(m_qqLabel, height() - kGroupBottom - kGroupHeight, kGroupHeight);
    placeCentred(m_companyLabel, m_qqLabel->geometry().bottom() + 1 + kCompanyGap, kCompanyHeight);
}

void CCAboutUsWindowController::placeTitle() {
    QWidget* bar = m_titleLabel->parentWidget();
    // Centred in the bar, not in the window, and not limited to the bar's width as placeCentred
    // would do.
    const int width = m_titleLabel->sizeHint().width();
    m_titleLabel->setGeometry((bar->width() - width) / 2, (bar->height() - kTitleHeight) / 2, width, kTitleHeight);
}

// The VIP panel of the account window: until when the membership runs, the expired badge, a note
// and the four benefits.
#include "app/CCCustomPopBox.h"

#include "BaseViewModel/UserViewModel.h"
#include "Mapper/DateStringMapper.h"
#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"

#include <QLabel>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// The panel takes the content's width less 20 on either side. Its vertical measures are fixed, so
// the rows below it keep their places whatever the texts say.
constexpr int kPanelInset = 20, kPanelTop = 60, kPanelHeight = 170;
const QSize kCrownSize(70, 54);
constexpr int kValidityGap = 16, kValidityHeight = 21;
constexpr int kBadgeGap = 13;
const QSize kBadgeSize(66, 66);
constexpr int kNoteGap = 10, kNoteHeight = 18;
constexpr int kBenefitLeft = 38, kBenefitStep = 105, kBenefitGap = 35, kBenefitIcon = 46;
constexpr int kCaptionGap = 6, kCaptionHeight = 20;
const QColor kPanelColour(62, 66, 80);
constexpr std::array<const char*, 4> kBenefitIcons{"1", "2", "3", "4"};
constexpr std::array<const char*, 4> kBenefitKeys{"Exclusivequalityserver", "Selectedhigh-speedlines",
                                                  "Prioritytoconnectdomestic", "Exclusiveoverseasserver"};

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// A null name gives an empty label that still occupies its frame; VipView relies on this when
// there is no badge.
QLabel* makePicture(QWidget* parent, const char* name, const QRect& frame) {
    auto* view = new QLabel(parent);
    view->setGeometry(frame);
    view->setScaledContents(true);
    if (name) {
        view->setPixmap(CCImage::imageNamed(name).pixmap(frame.size(), parent->devicePixelRatioF()));
        view->setProperty("ccImageName", QString::fromUtf8(name));
    }
    // Qt does not show a child added to an already visible parent by itself, so the helper does
    // it.
    view->show();
    return view;
}

CCCustomLabel* makeLabel(QWidget* parent, const std::string& value, double points) {
    auto* label = new CCCustomLabel(parent);
    label->setTextColor(Qt::white);
    label->setFont(CCFont::systemFontOfSize(points));
    label->setAlignment(Qt::AlignCenter);
    label->setText(value);
    label->show();
    return label;
}

// Centres a label horizontally on `centreX` (in its parent), as wide as its text.
void centreOn(CCCustomLabel* label, int centreX, int top, int height) {
    const int width = label->sizeHint().width();
    label->setGeometry(centreX - width / 2, top, width, height);
}

// Takes seconds since the clock's epoch. If the mapper answers nothing, only the caption and its
// colon remain.
std::string validUntil(double vipEndSeconds) {
    using namespace std::chrono;
    const auto end = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(vipEndSeconds)));
    return text("Validuntil") + ":" + DateStringMapper::dateToString(end, std::string("yyyy-MM-dd HH:mm")).value_or("");
}

} // namespace

// Adds new views to the content view without clearing it first. The label and badge members are
// guarded pointers, so they turn null once these views are deleted.
void CCCustomPopBox::VipView() {
    m_isLoginView = false;
    QWidget* content = contentView();
    const int width = content->width();

    auto* panel = new QWidget(content);
    panel->setGeometry(kPanelInset, kPanelTop, width - 2 * kPanelInset, kPanelHeight);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, kPanelColour);
    panel->setPalette(colours);
    panel->setAutoFillBackground(true);
    panel->show();

    // The crown starts at (170 - 54) / 2 = 58 and its last row is 111. QRect's bottom() and
    // right() lie inside the rectangle, hence the + 1 wherever something follows: the validity
    // line starts at 111 + 1 + 16 = 128.
    const QRect crown(QPoint((panel->width() - kCrownSize.width()) / 2, (kPanelHeight - kCrownSize.height()) / 2),
                      kCrownSize);
    makePicture(panel, "VIP_Crown", crown);

    UserViewModel& userVM = UserViewModel::sharedBaseViewModel();
    const std::optional<User> user = userVM.user();
    const char* badge = nullptr;
    std::string validity;
    // An end time of 0 without VIP means no membership to date. A user who is no longer VIP but
    // has an end time still gets the date below, so the panel can tell "never opened" from
    // "expired".
    if (!user || (!user->isVip() && user->vipEndTime() == 0)) {
        validity = text("YouhavenotopenedVIP");
    } else {
        validity = validUntil(user->vipEndTime());
        // The badge depends on the current time check, not on isVip. Language type 2 takes the
        // English picture and every other type the Chinese one.
        if (!userVM.inTheVipTime())
            badge = CCLanguageManager::shareInstance().currentLanguageType() == 2 ? "expired_en" : "expired_cn";
    }
    m_vipTimeLabel = makeLabel(panel, validity, 16);
    centreOn(m_vipTimeLabel, panel->width() / 2, crown.bottom() + 1 + kValidityGap, kValidityHeight);
    m_vipTimeOutImageView =
        makePicture(panel, badge,
                    QRect(QPoint(crown.right() + 1 + kBadgeGap, (kPanelHeight - kBadgeSize.height()) / 2), kBadgeSize));
    // makePicture has already shown the view, so it is hidden again here when there is no badge.
    m_vipTimeOutImageView->setVisible(badge != nullptr);

    auto* note = makeLabel(content, text("exchangeVIPonthephone"), 13);
    centreOn(note, panel->geometry().center().x(), panel->geometry().bottom() + 1 + kNoteGap, kNoteHeight);

    // The note runs from 240 to 257, so the icons start at 258 + 35 = 293.
    const int iconTop = note->geometry().bottom() + 1 + kBenefitGap;
    for (std::size_t i = 0; i < kBenefitIcons.size(); ++i) {
        // The left edges are 38, 143, 248 and 353.
        const QRect icon(kBenefitLeft + kBenefitStep * static_cast<int>(i), iconTop, kBenefitIcon, kBenefitIcon);
        makePicture(content, kBenefitIcons[i], icon);
        auto* caption = makeLabel(content, text(kBenefitKeys[i]), 14);
        // QRect's centre rounds down for an even width: 38 to 83 gives 60, and the + 1 makes it
        // 61, which is 38 + 46 / 2.
        centreOn(caption, icon.center().x() + 1, icon.bottom() + 1 + kCaptionGap, kCaptionHeight);
    }
}

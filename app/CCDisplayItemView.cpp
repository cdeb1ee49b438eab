/*
 * Lays out a clickable row by hand and turns mouse presses and releases on it into a rate-limited
 * callback. Setting the texts and pictures ends in a layout pass, and so does a resize, because
 * the arrow hangs on the row's width and the detail on its height. The parts let the mouse
 * through, so the row itself receives the events, passes them to the click recogniser and calls
 * the stored callback when a click is complete. The parent can ask for the height that the wrapped
 * detail needs.
 */
#include "app/CCDisplayItemView.h"

#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/UIUtils.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

// Geometry of the row, in points.
constexpr int kIconLeft = 31, kIconSize = 19;
constexpr int kTextGap = 14; // from the icon's right edge
constexpr int kTitleHeight = 21;
constexpr int kDetailWidth = 200, kDetailGap = 7, kDetailMinHeight = 16;
constexpr int kArrowWidth = 8, kArrowHeight = 13, kArrowRightInset = 31;
constexpr int kSubtitleGap = 8, kSubtitleHeight = 19;

QLabel* makeImageView(QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setScaledContents(true);
    return view;
}

// A null icon clears the picture instead of leaving the earlier one.
void setPicture(QLabel* view, const QIcon& image, QSize size) {
    view->setPixmap(image.isNull() ? QPixmap() : image.pixmap(size, view->devicePixelRatioF()));
}

// Hugging the text: as wide as the text asks for.
int textWidth(const QLabel* label) {
    return label->text().isEmpty() ? 0 : label->sizeHint().width();
}

} // namespace

CCDisplayItemView::CCDisplayItemView(QWidget* parent) : QWidget(parent) {
    m_tipImageView = makeImageView(this);
    m_arrowImageView = makeImageView(this);
    m_titleLabel = makeLabel(16);
    m_detailLabel = makeLabel(12);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

CCCustomLabel* CCDisplayItemView::makeLabel(double points) {
    auto* label = new CCCustomLabel(this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(CCFont::systemFontOfSize(points));
    label->setTextColor(Qt::white);
    return label;
}

// The subtitle label is made on the first non-blank subtitle, so subTitlelabel() can be null until
// then.
void CCDisplayItemView::setTitle(const std::string& title, const std::string& subTitle, const std::string& detailTitle,
                                 const QIcon& tipImage, const QIcon& arrowImage) {
    if (!UIUtils::isBlankString(subTitle)) {
        if (!m_subTitlelabel) {
            m_subTitlelabel = makeLabel(14);
            // The row may already be on screen, and Qt does not show children added later.
            m_subTitlelabel->show();
        }
        m_subTitlelabel->setText(subTitle);
    }
    m_titleLabel->setText(title);
    m_detailLabel->setText(detailTitle);
    setPicture(m_tipImageView, tipImage, QSize(kIconSize, kIconSize));
    setPicture(m_arrowImageView, arrowImage, QSize(kArrowWidth, kArrowHeight));
    layOut();
}

// The height of the detail wrapped at 200 wide, but at least 16; the smallest preferred height is
// therefore 21 + 7 + 16 = 44.
int CCDisplayItemView::detailHeight() const {
    return std::max(kDetailMinHeight, m_detailLabel->heightForWidth(kDetailWidth));
}

int CCDisplayItemView::preferredHeight() const {
    return kTitleHeight + kDetailGap + detailHeight();
}

// The texts start at 31 + 19 + 14 = 64. In a row 360 wide the arrow starts at 360 - 31 - 8 = 321,
// and the subtitle ends 8 before it, at 313, growing to the left.
void CCDisplayItemView::layOut() {
    const int textLeft = kIconLeft + kIconSize + kTextGap;
    m_tipImageView->setGeometry(kIconLeft, 0, kIconSize, kIconSize);
    m_titleLabel->setGeometry(textLeft, 0, textWidth(m_titleLabel), kTitleHeight);
    // The detail's bottom is the row's bottom; it is never shorter than its minimum.
    const int detailTop = kTitleHeight + kDetailGap;
    // A row 60 high leaves 60 - 28 = 32 for the detail; one 40 high would leave 12, so the minimum
    // of 16 applies.
    m_detailLabel->setGeometry(textLeft, detailTop, kDetailWidth, std::max(kDetailMinHeight, height() - detailTop));
    const int arrowLeft = width() - kArrowRightInset - kArrowWidth;
    m_arrowImageView->setGeometry(arrowLeft, 0, kArrowWidth, kArrowHeight);
    if (m_subTitlelabel) {
        const int subtitleWidth = textWidth(m_subTitlelabel);
        m_subTitlelabel->setGeometry(arrowLeft - kSubtitleGap - subtitleWidth, 0, subtitleWidth, kSubtitleHeight);
    }
}

void CCDisplayItemView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CCDisplayItemView::mousePressEvent(QMouseEvent* event) {
    if (!m_clicks.press(event))
        QWidget::mousePressEvent(event);
}

// A click is a press and a release of the left button inside the row.
void CCDisplayItemView::mouseReleaseEvent(QMouseEvent* event) {
    // A release that is neither a click nor another button's ends here and is not passed on.
    const CCClickRecognizer::Release release = m_clicks.release(event, this);
    if (release == CCClickRecognizer::Release::OtherButton)
        return QWidget::mouseReleaseEvent(event);
    if (release == CCClickRecognizer::Release::Click)
        clickEvent();
}

void CCDisplayItemView::clickEvent() {
    if (m_isClicking)
        return;
    if (m_selectBlock) {
        // Set before the call, so a click arriving while the callback still runs is ignored.
        m_isClicking = true;
        // Copied first: the callback may replace the row's callback or present a page over it.
        auto selectBlock = m_selectBlock;
        selectBlock();
    }
    // The second counts from the callback's return. With the row as context, Qt drops the timer if
    // the row is destroyed first.
    QTimer::singleShot(kClickWindowMs, this, [this] { m_isClicking = false; });
}

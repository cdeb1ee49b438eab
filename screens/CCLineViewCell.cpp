/*
 * Draws one row of a line list and the spinner that stands in for a missing delay. The parts are
 * built lazily by their accessors, and setContentWithIsFreeImage fills them: texts first, then the
 * layout that measures those texts, then the pictures scaled to the laid-out sizes. A blank delay
 * hides the delay label and runs the spinner, whose timer advances a phase that paintEvent turns
 * into fading ticks. A resize lays the row out again once it has content.
 */
#include "screens/CCLineViewCell.h"

#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/UIUtils.h"
#include "screens/CCCellSeparator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

const QColor kRowText(234, 235, 236);

constexpr int kSideInset = 18;
const QRect kBadge(kSideInset, 14, 34, 16);
constexpr int kCheckSize = 14, kCheckTop = 17;
constexpr int kNameGap = 8, kNameTop = 13, kNameHeight = 21;
constexpr int kDelayGap = 13, kDelayTop = 15, kDelayHeight = 17;
constexpr int kSpinnerSize = 17;

constexpr int kSpinnerTicks = 8;
constexpr int kSpinnerStepMs = 90;

} // namespace

CCLineViewCellSpinner::CCLineViewCellSpinner(QWidget* parent) : QWidget(parent) {
    // Lets a press on the spinner reach the row beneath, which then emits pressed.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer = new QTimer(this);
    m_timer->setInterval(kSpinnerStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The phase runs from 0 to 7 and wraps; at 90 ms a step, one turn takes 720 ms.
        m_phase = (m_phase + 1) % kSpinnerTicks;
        update();
    });
}

void CCLineViewCellSpinner::startAnimation() {
    m_timer->start();
}
void CCLineViewCellSpinner::stopAnimation() {
    m_timer->stop();
}
bool CCLineViewCellSpinner::isAnimating() const {
    return m_timer->isActive();
}

void CCLineViewCellSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, every tick is the same upward stroke, and the 45 degree turn
    // at the end of each pass puts the next one in place.
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    for (int tick = 0; tick < kSpinnerTicks; ++tick) {
        // The newest tick is brightest; the others fade behind it.
        const int age = (m_phase - tick + kSpinnerTicks) % kSpinnerTicks;
        QColor colour(Qt::white);
        // Age 0 gives full opacity and age 7 gives 0.3. With phase 2, tick 5 has age (2 - 5 + 8) %
        // 8 = 5 and so an opacity of 0.5.
        colour.setAlphaF(1.0 - 0.8 * age / kSpinnerTicks);
        painter.setPen(QPen(colour, radius / 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / kSpinnerTicks);
    }
}

CCLineViewCell::CCLineViewCell(QWidget* parent) : QWidget(parent) {
    resize(300, kHeight);
}

QLabel* CCLineViewCell::isFreeImageView() {
    if (!m_isFreeImageView) {
        m_isFreeImageView = new QLabel(this);
        m_isFreeImageView->setScaledContents(true);
        m_isFreeImageView->show();
    }
    return m_isFreeImageView;
}

CCCustomLabel* CCLineViewCell::countryLabel() {
    if (!m_countryLabel) {
        m_countryLabel = new CCCustomLabel(this);
        m_countryLabel->setBackgroundColor(Qt::transparent);
        m_countryLabel->setTextColor(kRowText);
        m_countryLabel->setFont(CCFont::systemFontOfSize(14));
        m_countryLabel->show();
    }
    return m_countryLabel;
}

CCCustomLabel* CCLineViewCell::delaylabel() {
    if (!m_delaylabel) {
        m_delaylabel = new CCCustomLabel(this);
        m_delaylabel->setBackgroundColor(Qt::transparent);
        m_delaylabel->setTextColor(kRowText);
        m_delaylabel->setFont(CCFont::systemFontOfSize(12));
        m_delaylabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_delaylabel->show();
    }
    return m_delaylabel;
}

QLabel* CCLineViewCell::isSelectImageView() {
    if (!m_isSelectImageView) {
        m_isSelectImageView = new QLabel(this);
        m_isSelectImageView->setScaledContents(true);
        m_isSelectImageView->show();
    }
    return m_isSelectImageView;
}

QWidget* CCLineViewCell::lineView() {
    if (!m_lineView)
        m_lineView = makeCellSeparator(this);
    return m_lineView;
}

CCLineViewCellSpinner* CCLineViewCell::indicator() {
    if (!m_indicator) {
        m_indicator = new CCLineViewCellSpinner(this);
        m_indicator->show();
    }
    return m_indicator;
}

void CCLineViewCell::showPicture(QLabel* view, const char* name) {
    // The picture is rendered at the view's current size, so the view must have its geometry
    // before this is called.
    view->setPixmap(CCImage::imageNamed(name).pixmap(view->size(), devicePixelRatioF()));
}

void CCLineViewCell::setContentWithIsFreeImage(bool isPaid, const std::string& country, const std::string& delay,
                                               bool select) {
    m_isPaid = isPaid;
    m_isSelected = select;
    countryLabel()->setText(country);
    delaylabel()->setText(delay);
    // Stands between the texts and the pictures on purpose: label widths come from the new texts,
    // and showPicture reads the sizes set here.
    layOut();
    showPicture(isFreeImageView(), isPaid ? "CurrentLine_Icon_VIP" : "CurrentLine_Icon_FREE");
    showPicture(isSelectImageView(), select ? "CurrentLine_Icon_Check" : "CurrentLine_Icon_Uncheck");
    // A row without a delay yet waits with the spinner.
    const bool waiting = UIUtils::isBlankString(delay);
    delaylabel()->setVisible(!waiting);
    indicator()->setVisible(waiting);
    if (waiting)
        indicator()->startAnimation();
    else
        indicator()->stopAnimation();
}

// Places the parts inwards from both edges. In a row 300 wide the check mark starts at 268, the
// delay or spinner ends at 255, the name starts at 60, and the separator spans 18 to 282.
void CCLineViewCell::layOut() {
    isFreeImageView()->setGeometry(kBadge);
    const QRect check(width() - kSideInset - kCheckSize, kCheckTop, kCheckSize, kCheckSize);
    isSelectImageView()->setGeometry(check);

    // QRect::right() is the last column inside the rectangle, hence the + 1: the badge covers 18
    // to 51 and the name starts at 51 + 1 + 8 = 60.
    const int nameLeft = kBadge.right() + 1 + kNameGap;
    const int delayRight = check.left() - kDelayGap; // one past the delay's last column
    countryLabel()->setGeometry(nameLeft, kNameTop, countryLabel()->sizeHint().width(), kNameHeight);
    const int delayWidth = delaylabel()->sizeHint().width();
    // Anchored on the right, so a longer delay text grows to the left and the gap before the check
    // mark stays the same.
    delaylabel()->setGeometry(delayRight - delayWidth, kDelayTop, delayWidth, kDelayHeight);
    indicator()->setGeometry(delayRight - kSpinnerSize, kDelayTop, kSpinnerSize, kSpinnerSize);
    lineView()->setGeometry(kBadge.left(), 0, check.right() + 1 - kBadge.left(), 1);
}

void CCLineViewCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    // Emitted last, so nothing in this handler touches the row after the receivers have run.
    emit pressed();
}

void CCLineViewCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // layOut would create every missing part, so a row that has no name label yet is left alone
    // until it is filled.
    if (m_countryLabel)
        layOut();
}

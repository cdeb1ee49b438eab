/*
 * Builds the bar at a fixed place in the screen's view and turns a finished click into a call of
 * the controller's back(). Press and release both go through m_clicks, which decides whether they
 * make a click. The arrow and title let mouse events through, so the bar itself receives them.
 */
#include "common/UIUtilsNavigationBar.h"

#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCViewTag.h"
#include "common/UIUtils.h"
#include "common/UIUtilsDelegate.h"

#include <QLabel>
#include <QMouseEvent>

namespace {
const QRect kBarFrame(0, 55, 150, 22);
const QRect kArrowFrame(18, 1, 12, 19); // top 1.5 in points; whole pixels here
constexpr int kTitleGap = 14;           // from the arrow's right edge
constexpr int kTitleTop = -5;
const QSize kTitleSize(100, 22);
} // namespace

// The controller is held as a plain pointer and not owned, so it must outlive the bar; with null,
// clicks do nothing.
UIUtilsNavigationBar::UIUtilsNavigationBar(QWidget* parent, UIUtilsDelegate* controller)
    : QWidget(parent), m_controller(controller) {}

void UIUtilsNavigationBar::mousePressEvent(QMouseEvent* event) {
    if (!m_clicks.press(event))
        QWidget::mousePressEvent(event);
}

void UIUtilsNavigationBar::mouseReleaseEvent(QMouseEvent* event) {
    const CCClickRecognizer::Release release = m_clicks.release(event, this);
    if (release == CCClickRecognizer::Release::OtherButton)
        return QWidget::mouseReleaseEvent(event);
    // The call stands last, so no member of the bar is used after back() has run.
    if (release == CCClickRecognizer::Release::Click && m_controller)
        m_controller->back();
}

QWidget* UIUtils::setBackViewToView(QWidget* controllerView, UIUtilsDelegate* controller,
                                    const std::optional<std::string>& title) {
    auto* bar = new UIUtilsNavigationBar(controllerView, controller);
    bar->setGeometry(kBarFrame);

    auto* arrow = new QLabel(bar);
    arrow->setGeometry(kArrowFrame);
    arrow->setPixmap(
        CCImage::imageNamed("CurrentLine_Btn_Return").pixmap(kArrowFrame.size(), bar->devicePixelRatioF()));
    arrow->setScaledContents(true);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* titleLabel = new CCCustomLabel(bar);
    CCViewTag::setTag(titleLabel, UIUtilsNavigationBar::kTitleTag);
    titleLabel->setText(title);
    titleLabel->setBackgroundColor(Qt::transparent);
    titleLabel->setFont(CCFont::fontWithName("PingFangSC-Regular", 16));
    titleLabel->setTextColor(QColor(234, 235, 236));
    // QRect::right() is left + width - 1, here 29, so the 1 gives the true edge 30 and the title
    // starts at 30 + 14 = 44.
    titleLabel->setGeometry(QRect(QPoint(kArrowFrame.right() + 1 + kTitleGap, kTitleTop), kTitleSize));
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    bar->show();
    return bar;
}

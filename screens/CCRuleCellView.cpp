/*
 * Builds a rule row whose parts appear on first use and are placed when the title is set. The
 * delete button's mouse events are caught by an event filter, which recognises a full click and
 * passes the stored title and index to the callback. The owner has to set the index and the
 * callback itself, as setCellTitle touches neither.
 */
#include "screens/CCRuleCellView.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCImage.h"
#include "screens/CCCellSeparator.h"

#include <QMouseEvent>

#include <algorithm>

namespace {
constexpr int kTitleLeft = 5, kTitleTop = 5, kTitleHeight = 18, kTitleMaxWidth = 200;
constexpr int kButtonTop = 5;
} // namespace

CCRuleCellView::CCRuleCellView(QWidget* parent) : QWidget(parent) {}

CCCustomLabel* CCRuleCellView::titleLabel() {
    if (!m_titleLabel) {
        m_titleLabel = new CCCustomLabel(this);
        m_titleLabel->setBackgroundColor(Qt::transparent);
        m_titleLabel->setTextColor(Qt::white);
        m_titleLabel->show();
    }
    return m_titleLabel;
}

CCCustomButton* CCRuleCellView::dealBtn() {
    if (!m_dealBtn) {
        m_dealBtn = new CCCustomButton(this);
        m_dealBtn->setImage(CCImage::imageNamed("Home_Menu_Close"));
        // Answers a click (press and release), not the button's own press action.
        m_dealBtn->installEventFilter(this);
        m_dealBtn->show();
    }
    return m_dealBtn;
}

QWidget* CCRuleCellView::lineView() {
    if (!m_lineView)
        m_lineView = makeCellSeparator(this);
    return m_lineView;
}

void CCRuleCellView::setCellTitle(const std::string& title) {
    m_title = title;
    titleLabel()->setText(title);
    // A long title is held to 200 points, so it ends at 205 at the latest, well left of the delete
    // button at 266.
    const int titleWidth = std::min(kTitleMaxWidth, titleLabel()->sizeHint().width());
    titleLabel()->setGeometry(kTitleLeft, kTitleTop, titleWidth, kTitleHeight);
    dealBtn()->setGeometry(kDeleteButtonLeft, kButtonTop, kDeleteButtonSize, kDeleteButtonSize);
    // The separator runs to the button's right edge, 266 + 18 = 284.
    lineView()->setGeometry(0, 0, kDeleteButtonLeft + kDeleteButtonSize, 1);
}

void CCRuleCellView::delClick() {
    // Without a callback the click does nothing.
    if (m_cellClick)
        m_cellClick(m_title, m_index);
}

bool CCRuleCellView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dealBtn) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_deletePressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            // Returning true keeps the event from the button, so its own press handling does not
            // run; the release below is treated the same way.
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Leaving the button before letting go cancels the deletion.
            const bool click = m_deletePressed && mouse->button() == Qt::LeftButton &&
                               m_dealBtn->rect().contains(mouse->position().toPoint());
            m_deletePressed = false;
            if (click)
                delClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

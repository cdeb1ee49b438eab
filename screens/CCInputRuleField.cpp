/*
 * Lays a placeholder label over a plain-text edit and watches the label's mouse events through an
 * event filter. A left click that starts and ends on the label runs becomeFirst, which drops the
 * label and moves the keyboard focus into the edit. Three flags carry the state: one bars a new
 * label after removal, one mutes the change signal during setTextQuietly, and one remembers a
 * press until its release.
 */
#include "screens/CCInputRuleField.h"

#include "common/CCCustomLabel.h"

#include <QMouseEvent>
#include <QTextCursor>

namespace {
const QSize kPlaceholderSize(200, 20);
} // namespace

CCInputRuleField::CCInputRuleField(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text container is 500 points wide whatever the view's width: longer text scrolls sideways.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(kTextWidth);
    document()->setDocumentMargin(0);
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("QTextEdit { background: transparent; border: none; color: white; }");
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_quiet)
            emit userTextChanged();
    });
}

CCCustomLabel* CCInputRuleField::placeLabel() {
    // After removal this answers null, so the placeholder setters store their values but have no
    // label to update.
    if (!m_placeLabel && !m_placeholderRemoved) {
        m_placeLabel = new CCCustomLabel(this);
        m_placeLabel->setBackgroundColor(Qt::transparent);
        m_placeLabel->setTextColor(Qt::white);
        m_placeLabel->setGeometry(QRect(QPoint(0, 0), kPlaceholderSize));
        m_placeLabel->installEventFilter(this);
        m_placeLabel->show();
    }
    return m_placeLabel;
}

void CCInputRuleField::setPlaceholderStr(const std::string& text) {
    m_placeholderStr = text;
    if (CCCustomLabel* label = placeLabel())
        label->setText(text);
}

void CCInputRuleField::setPlaceholderColor(const QColor& colour) {
    m_placeholderColor = colour;
    if (CCCustomLabel* label = placeLabel()) {
        label->setTextColor(colour);
        label->setText(m_placeholderStr);
    }
}

void CCInputRuleField::setPlaceholderFont(const QFont& font) {
    m_placeholderFont = font;
    if (CCCustomLabel* label = placeLabel()) {
        label->setFont(font);
        label->setText(m_placeholderStr);
    }
}

void CCInputRuleField::becomeFirst() {
    // Set before the label goes, so that a later placeholder setter cannot make it again through
    // placeLabel.
    m_placeholderRemoved = true;
    if (m_placeLabel) {
        m_placeLabel->hide();
        m_placeLabel->deleteLater(); // its own click may be running
        m_placeLabel = nullptr;
    }
    setFocus(Qt::MouseFocusReason);
}

void CCInputRuleField::setTextQuietly(const QString& text) {
    // setPlainText emits textChanged before it returns, so the flag has to be up around the call
    // and down again after it.
    m_quiet = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_quiet = false;
}

bool CCInputRuleField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_placeLabel) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_placeholderPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Both halves of the click must be the left button, and the release must fall inside
            // the label; dragging off it cancels.
            const bool click = m_placeholderPressed && mouse->button() == Qt::LeftButton &&
                               m_placeLabel->rect().contains(mouse->position().toPoint());
            m_placeholderPressed = false;
            if (click)
                becomeFirst();
            return true;
        }
    }
    return QTextEdit::eventFilter(watched, event);
}

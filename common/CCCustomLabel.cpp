/*
 * Shows text over an optional rounded box with a border. The setText overloads all lead to the
 * optional one, which keeps its own copy of the text beside QLabel's. Colour of the text goes
 * through the palette, while the box is painted here before QLabel draws the text over it.
 */
#include "common/CCCustomLabel.h"

#include "common/UIUtils.h"

#include <QPainter>

CCCustomLabel::CCCustomLabel(QWidget* parent) : QLabel(parent) { setUp(); }

CCCustomLabel::CCCustomLabel(const QRect& frame, QWidget* parent) : QLabel(parent) {
    setUp();
    setGeometry(frame);
}

void CCCustomLabel::setUp() {
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CCCustomLabel::setText(const std::optional<std::string>& text) {
    // The blank test has to hold for an absent text, because the other branch dereferences it.
    m_text = UIUtils::isBlankString(text) ? std::string() : *text;
    QLabel::setText(QString::fromStdString(m_text));
}

// The explicit optional selects the overload above; passing the string on as it is would call this
// one again.
void CCCustomLabel::setText(const std::string& text) { setText(std::optional<std::string>(text)); }

// A null pointer becomes "no text", as a std::string must not be built from null.
void CCCustomLabel::setText(const char* text) {
    setText(text ? std::optional<std::string>(text) : std::nullopt);
}

void CCCustomLabel::setText(const QString& text) { setText(text.toStdString()); }

void CCCustomLabel::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

void CCCustomLabel::setTextColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

QColor CCCustomLabel::textColor() const { return palette().color(QPalette::WindowText); }

void CCCustomLabel::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

void CCCustomLabel::setBorder(qreal width, const QColor& color) {
    m_borderWidth = width;
    m_borderColor = color;
    update();
}

void CCCustomLabel::paintEvent(QPaintEvent* event) {
    if (m_backgroundColor.alpha() > 0 || m_borderWidth > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half its width is taken off each side: a border of 2
        // insets the box by 1 and stays inside the widget.
        qreal inset = m_borderWidth / 2;
        QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(m_borderWidth > 0 ? QPen(m_borderColor, m_borderWidth) : QPen(Qt::NoPen));
        painter.setBrush(m_backgroundColor);
        painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
    }
    QLabel::paintEvent(event);
}

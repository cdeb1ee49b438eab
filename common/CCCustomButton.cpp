/*
 * Draws a clickable image with a rounded background and keeps a text label on top of it. The label
 * is a child widget made on demand, so it paints after the button's own face. Changes to title,
 * font, text colour or alignment all end in placeTitle(), which needs the label's current size;
 * image, background and radius only ask for a repaint.
 */
#include "common/CCCustomButton.h"

#include "common/CCCustomLabel.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Gap between the title and the button's edge for left and right alignment.
constexpr int kTitleInset = 2;
} // namespace

CCCustomButton::CCCustomButton(QWidget* parent) : QWidget(parent) {}

// The label is a child of the button, which therefore deletes it.
CCCustomLabel* CCCustomButton::titleLabel() {
    if (!m_titleLabel) {
        m_titleLabel = new CCCustomLabel(this);
        m_titleLabel->setTextColor(Qt::black);
        m_titleLabel->setBackgroundColor(Qt::transparent);
        m_titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Clicks on the title belong to the button.
        m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until shown.
        m_titleLabel->show();
    }
    return m_titleLabel;
}

// No title is stored as an empty string, so title() cannot tell the two apart.
void CCCustomButton::setTitle(const std::optional<std::string>& title) {
    m_title = title.value_or(std::string());
    titleLabel()->setText(title);
    placeTitle();
}

void CCCustomButton::setTextColor(const QColor& color) {
    m_textColor = color;
    titleLabel()->setTextColor(color);
    setTitle(m_title);
}

void CCCustomButton::setTitleFont(const QFont& font) {
    m_titleFont = font;
    titleLabel()->setFont(font);
    // A new font changes the label's size hint, so the title is set again to have it placed anew.
    setTitle(m_title);
}

void CCCustomButton::setAlignment(int alignment) {
    m_alignment = alignment;
    setTitle(m_title);
}

void CCCustomButton::setImage(const QIcon& image) {
    m_image = image;
    update();
}

void CCCustomButton::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

void CCCustomButton::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

// The title keeps the size of its text (it hugs its content) and is centred vertically; the
// alignment decides the horizontal place.
void CCCustomButton::placeTitle() {
    // Resizing can come before any title exists. An unknown alignment keeps the label's present
    // geometry.
    if (!m_titleLabel || m_alignment < Centered || m_alignment > Right)
        return;
    QSize size = m_titleLabel->sizeHint();
    int y = (height() - size.height()) / 2;
    // In a button 100 wide, a title 40 wide starts at 30 when centred, 2 at the left and 58 at the
    // right.
    int x = (width() - size.width()) / 2;
    if (m_alignment == Left)
        x = kTitleInset;
    else if (m_alignment == Right)
        x = width() - kTitleInset - size.width();
    m_titleLabel->setGeometry(x, y, size.width(), size.height());
}

void CCCustomButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit clicked(this);
}

void CCCustomButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTitle();
}

void CCCustomButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The background goes first so that the image lands on top; a fully transparent one is
    // skipped.
    if (m_backgroundColor.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_backgroundColor);
        painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    }
    if (!m_image.isNull())
        m_image.paint(&painter, rect(), Qt::AlignCenter);
}

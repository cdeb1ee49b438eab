#pragma once

#include <QColor>
#include <QLabel>
#include <optional>
#include <string>

// The plain text label of every window: not editable, not selectable, no border. A blank text
// (none, the null object, only white space and line breaks) is stored and shown as "".
class CCCustomLabel : public QLabel {
    Q_OBJECT

public:
    explicit CCCustomLabel(QWidget* parent = nullptr);
    explicit CCCustomLabel(const QRect& frame, QWidget* parent = nullptr);

    void setText(const std::optional<std::string>& text);
    void setText(const std::string& text);
    void setText(const char* text);
    void setText(const QString& text);
    std::string text() const { return m_text; }

    // The layer's look: background (transparent by default), text colour, corner radius, border.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setTextColor(const QColor& color);
    QColor textColor() const;
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setBorder(qreal width, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp();

    std::string m_text;
    QColor m_backgroundColor = Qt::transparent;
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor;
};

#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QWidget>
#include <optional>
#include <string>

class CCCustomLabel;

// An image with a title that acts on the mouse press: no highlight, no wait for the release.
class CCCustomButton : public QWidget {
    Q_OBJECT

public:
    enum Alignment { Centered = 0, Left = 1, Right = 2 };

    explicit CCCustomButton(QWidget* parent = nullptr);

    // Made on first use: black text on a clear background, sized to its text.
    CCCustomLabel* titleLabel();

    std::string title() const { return m_title; }
    void setTitle(const std::optional<std::string>& title);
    std::optional<QColor> textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    std::optional<QFont> titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& font);
    int alignment() const { return m_alignment; }
    // 0 centred, 1 left, 2 right; any other value leaves the title where it is.
    void setAlignment(int alignment);

    // The button's face, drawn into its bounds keeping its proportions.
    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);

    void setBackgroundColor(const QColor& color);
    void setCornerRadius(qreal radius);

signals:
    // The button's action: sent at the left mouse press, with the button as the sender.
    void clicked(CCCustomButton* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeTitle();

    CCCustomLabel* m_titleLabel = nullptr;
    std::string m_title;
    std::optional<QColor> m_textColor;
    std::optional<QFont> m_titleFont;
    int m_alignment = Centered;
    QIcon m_image;
    QColor m_backgroundColor = Qt::transparent;
    qreal m_cornerRadius = 0;
};

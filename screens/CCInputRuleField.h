#pragma once

#include <QColor>
#include <QFont>
#include <QTextEdit>

#include <string>

class CCCustomLabel;

// The one-line rule input of the rule panel: a plain-text view without frame, background or
// scrollers whose text may grow sideways to 500 points (longer text scrolls), with a placeholder
// label over its first 200 x 20 points. A click on the placeholder removes it for good.
//
// `userTextChanged` reports the changes the user makes; changes made through setTextQuietly (the
// panel's own filtering and clearing) report nothing.
class CCInputRuleField : public QTextEdit {
    Q_OBJECT

public:
    static constexpr int kTextWidth = 500;

    explicit CCInputRuleField(QWidget* parent = nullptr);

    const std::string& placeholderStr() const { return m_placeholderStr; }
    void setPlaceholderStr(const std::string& text);
    QColor placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor& colour);
    QFont placeholderFont() const { return m_placeholderFont; }
    void setPlaceholderFont(const QFont& font);

    // Made on first use; none once removed.
    CCCustomLabel* placeLabel();
    bool hasPlaceLabel() const { return m_placeLabel != nullptr; }
    // Removes the placeholder for good and takes the keyboard focus.
    void becomeFirst();

    QString text() const { return toPlainText(); }
    // Replaces the text without reporting a user change; the insertion point goes to the end.
    void setTextQuietly(const QString& text);

signals:
    void userTextChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CCCustomLabel* m_placeLabel = nullptr;
    bool m_placeholderRemoved = false;
    bool m_quiet = false;
    bool m_placeholderPressed = false;
    std::string m_placeholderStr;
    QColor m_placeholderColor = Qt::white;
    QFont m_placeholderFont;
};

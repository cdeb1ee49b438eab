#pragma once

#include <QWidget>

#include <string>

class CCCustomLabel;
class QLabel;
class QTimer;

// The white activity spinner of a line row, shown while the row has no delay text.
class CCLineViewCellSpinner : public QWidget {
public:
    explicit CCLineViewCellSpinner(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    int m_phase = 0;
};

// One row of the line chooser, 48 points high: free or VIP badge, the line's name, its delay
// (or a spinner while the delay is blank), a check mark on the current line and a separator
// along the top. Each part is made on first use. A press on the row is reported by `pressed`.
class CCLineViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    explicit CCLineViewCell(QWidget* parent = nullptr);

    // Paid flag, display name, delay text, selected flag.
    void setContentWithIsFreeImage(bool isPaid, const std::string& country, const std::string& delay, bool select);

    QLabel* isFreeImageView();
    CCCustomLabel* countryLabel();
    CCCustomLabel* delaylabel();
    QLabel* isSelectImageView();
    QWidget* lineView();
    CCLineViewCellSpinner* indicator();

    // What the row shows, for the screens and tests that read it.
    bool isPaid() const { return m_isPaid; }
    bool isSelected() const { return m_isSelected; }

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    void showPicture(QLabel* view, const char* name);

    QLabel* m_isFreeImageView = nullptr;
    CCCustomLabel* m_countryLabel = nullptr;
    CCCustomLabel* m_delaylabel = nullptr;
    QLabel* m_isSelectImageView = nullptr;
    QWidget* m_lineView = nullptr;
    CCLineViewCellSpinner* m_indicator = nullptr;
    bool m_isPaid = false;
    bool m_isSelected = false;
};

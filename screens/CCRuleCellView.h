#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class CCCustomButton;
class CCCustomLabel;

// A row of the user-rule table, 28 points high: the rule, a delete button and a separator along
// the top. A click on the delete button calls `cellClick` with the row's title and index.
class CCRuleCellView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr int kDeleteButtonLeft = 266;
    static constexpr int kDeleteButtonSize = 18;

    using CellClick = std::function<void(const std::string& title, std::int64_t index)>;

    explicit CCRuleCellView(QWidget* parent = nullptr);

    // Made on first use.
    CCCustomLabel* titleLabel();
    CCCustomButton* dealBtn();
    QWidget* lineView();

    const std::string& title() const { return m_title; }
    std::int64_t index() const { return m_index; }
    void setIndex(std::int64_t index) { m_index = index; }
    void setCellClick(CellClick cellClick) { m_cellClick = std::move(cellClick); }

    // Stores the title and lays the row out.
    void setCellTitle(const std::string& title);
    // The delete button's click.
    void delClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomButton* m_dealBtn = nullptr;
    QWidget* m_lineView = nullptr;
    std::string m_title;
    std::int64_t m_index = 0;
    CellClick m_cellClick;
    bool m_deletePressed = false;
};

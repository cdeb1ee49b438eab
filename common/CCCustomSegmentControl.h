#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CCCustomLabel;

// A row of equal segments, one per title; a click selects a segment and reports its index.
// Each segment is a cell with the tag of its index holding a title with the tag 100.
class CCCustomSegmentControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleTag = 100;

    explicit CCCustomSegmentControl(QWidget* parent = nullptr);
    explicit CCCustomSegmentControl(const std::vector<std::string>& titles, QWidget* parent = nullptr);

    const std::vector<std::string>& titleArray() const { return m_titleArray; }
    // Rebuilds every segment; the selected index stays.
    void setTitleArray(const std::vector<std::string>& titles);

    int selectIndex() const { return m_selectIndex; }
    void setSelectIndex(int index);

    // Unset colours draw the defaults: blue selected, white others, black titles.
    std::optional<QColor> selectColor() const { return m_selectColor; }
    void setSelectColor(const QColor& color);
    std::optional<QColor> unSelectColor() const { return m_unSelectColor; }
    void setUnSelectColor(const QColor& color);
    std::optional<QColor> selectTitleColor() const { return m_selectTitleColor; }
    void setSelectTitleColor(const QColor& color);
    std::optional<QColor> unSelectTitleColor() const { return m_unSelectTitleColor; }
    void setUnSelectTitleColor(const QColor& color);

    std::optional<QFont> titleFont() const { return m_titleFont; }
    // None changes nothing.
    void setTitleFont(const std::optional<QFont>& font);

    std::function<void(int)> segmentClick() const { return m_segmentClick; }
    void setSegmentClick(std::function<void(int)> callback);

    // The cell of a segment, none outside 0 ..< count.
    CCCustomLabel* segmentCell(int index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void recolour();
    void layOutSegments();
    int segmentAt(const QPoint& point) const;
    void selectAction(int index);

    std::vector<std::string> m_titleArray;
    std::vector<CCCustomLabel*> m_cells;
    int m_selectIndex = 0;
    int m_pressedSegment = -1;
    std::optional<QColor> m_selectColor;
    std::optional<QColor> m_unSelectColor;
    std::optional<QColor> m_selectTitleColor;
    std::optional<QColor> m_unSelectTitleColor;
    std::optional<QFont> m_titleFont;
    std::function<void(int)> m_segmentClick;
};

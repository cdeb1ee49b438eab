/*
 * Shows a row of equal cells, one per title, of which at most one is highlighted. setTitleArray
 * builds each cell as a label holding a second label for the title, then applies layout, font and
 * selection in turn. The cells ignore the mouse, so the control itself receives presses and
 * releases and finds the segment by cell geometry. A completed click updates the highlight and
 * then calls the callback, whereas setSelectIndex called from code only recolours.
 */
#include "common/CCCustomSegmentControl.h"

#include "common/CCCustomLabel.h"
#include "common/CCViewTag.h"
#include "common/UIUtils.h"

#include <QMouseEvent>
#include <utility>

namespace {
constexpr qreal kCellCornerRadius = 4;
// The title is centred in its cell, 8 points shorter than the cell.
constexpr int kTitleHeightInset = 8;

// The cast relies on kTitleTag being given to nothing but the CCCustomLabel made in setTitleArray.
CCCustomLabel* titleOf(CCCustomLabel* cell) {
    return static_cast<CCCustomLabel*>(CCViewTag::viewWithTag(cell, CCCustomSegmentControl::kTitleTag));
}
} // namespace

CCCustomSegmentControl::CCCustomSegmentControl(QWidget* parent) : QWidget(parent) {}

CCCustomSegmentControl::CCCustomSegmentControl(const std::vector<std::string>& titles, QWidget* parent)
    : QWidget(parent) {
    setTitleArray(titles);
}

void CCCustomSegmentControl::setTitleArray(const std::vector<std::string>& titles) {
    m_titleArray = titles;
    // A copy, because deleting a child changes the list that children() refers to. Every child
    // widget is deleted, including one that was not created here.
    const QObjectList oldChildren = children();
    for (QObject* child : oldChildren)
        if (auto* widget = qobject_cast<QWidget*>(child))
            delete widget;
    // The old cell pointers are dangling now, and a press begun on an old cell must not finish as
    // a click on a new one.
    m_cells.clear();
    m_pressedSegment = -1;

    // Square corners on the old system version that drew rounded cells badly; asked once per build.
    bool roundCorners = UIUtils::getSystemVersion().find("10.11") == std::string::npos;
    for (std::size_t i = 0; i < m_titleArray.size(); ++i) {
        auto* cell = new CCCustomLabel(this);
        cell->setBackgroundColor(Qt::white);
        cell->setTextColor(Qt::black);
        cell->setCornerRadius(roundCorners ? kCellCornerRadius : 0);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        CCViewTag::setTag(cell, static_cast<int>(i));

        auto* title = new CCCustomLabel(cell);
        title->setBackgroundColor(Qt::transparent);
        title->setText(m_titleArray[i]);
        title->setAlignment(Qt::AlignCenter);
        CCViewTag::setTag(title, kTitleTag);
        m_cells.push_back(cell);
        cell->show();
    }
    layOutSegments();
    setTitleFont(m_titleFont);
    // The selected index survives new titles; if it lies beyond the last cell, no cell is
    // highlighted.
    setSelectIndex(m_selectIndex);
}

// With no cells the loop does not run, so there is no division by zero.
void CCCustomSegmentControl::layOutSegments() {
    int count = static_cast<int>(m_cells.size());
    for (int i = 0; i < count; ++i) {
        // Edges from the exact fractions, so the cells tile the control without gaps.
        int left = width() * i / count;
        // Three cells in a width of 100 get edges 0, 33, 66 and 100, so the last one takes the
        // spare pixel.
        int right = width() * (i + 1) / count;
        m_cells[i]->setGeometry(left, 0, right - left, height());
        // A control 30 high gives a title 22 high at y 4; below 8 the height stops at 0 instead of
        // turning negative.
        int titleHeight = qMax(0, height() - kTitleHeightInset);
        titleOf(m_cells[i])->setGeometry(0, (height() - titleHeight) / 2, right - left, titleHeight);
    }
}

// The index is not range checked: -1 or one past the end simply leaves every cell unselected.
void CCCustomSegmentControl::setSelectIndex(int index) {
    m_selectIndex = index;
    recolour();
}

// Repaints all cells from the current index, using the default for each colour that has not been
// set.
void CCCustomSegmentControl::recolour() {
    for (std::size_t j = 0; j < m_cells.size(); ++j) {
        CCCustomLabel* cell = m_cells[j];
        bool selected = static_cast<int>(j) == m_selectIndex;
        cell->setBackgroundColor(selected ? m_selectColor.value_or(QColor(Qt::blue))
                                          : m_unSelectColor.value_or(QColor(Qt::white)));
        titleOf(cell)->setTextColor(selected ? m_selectTitleColor.value_or(QColor(Qt::black))
                                             : m_unSelectTitleColor.value_or(QColor(Qt::black)));
    }
}

void CCCustomSegmentControl::setSelectColor(const QColor& color) {
    m_selectColor = color;
    recolour();
}

void CCCustomSegmentControl::setUnSelectColor(const QColor& color) {
    m_unSelectColor = color;
    recolour();
}

void CCCustomSegmentControl::setSelectTitleColor(const QColor& color) {
    m_selectTitleColor = color;
    recolour();
}

void CCCustomSegmentControl::setUnSelectTitleColor(const QColor& color) {
    m_unSelectTitleColor = color;
    recolour();
}

// No font means "leave it as it is". A given font is remembered so that setTitleArray can apply it
// to rebuilt cells.
void CCCustomSegmentControl::setTitleFont(const std::optional<QFont>& font) {
    if (!font)
        return;
    m_titleFont = font;
    for (CCCustomLabel* cell : m_cells)
        titleOf(cell)->setFont(*font);
}

void CCCustomSegmentControl::setSegmentClick(std::function<void(int)> callback) {
    m_segmentClick = std::move(callback);
}

// Null for an index outside the cells.
CCCustomLabel* CCCustomSegmentControl::segmentCell(int index) const {
    if (index < 0 || index >= static_cast<int>(m_cells.size()))
        return nullptr;
    return m_cells[index];
}

// Cell geometry is in the control's coordinates, as is the mouse position; -1 means that no cell
// was hit.
int CCCustomSegmentControl::segmentAt(const QPoint& point) const {
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i]->geometry().contains(point))
            return static_cast<int>(i);
    return -1;
}

// A click is a press and a release on the same segment.
void CCCustomSegmentControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedSegment = segmentAt(event->position().toPoint());
    event->accept();
}

void CCCustomSegmentControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the action runs, so the press is over whether or not it counts, and the
    // callback finds no press pending.
    int pressed = std::exchange(m_pressedSegment, -1);
    if (pressed >= 0 && segmentAt(event->position().toPoint()) == pressed)
        selectAction(pressed);
    event->accept();
}

// The selection changes first, so the callback sees the new state. Clicking the segment that is
// already selected calls it as well.
void CCCustomSegmentControl::selectAction(int index) {
    setSelectIndex(index);
    if (m_segmentClick) {
        // A copy, so a callback that replaces the callback does not pull it from under itself.
        auto callback = m_segmentClick;
        callback(index);
    }
}

void CCCustomSegmentControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutSegments();
}

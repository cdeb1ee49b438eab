#include "common/CCProgressView.h"

#include "common/CCFilledView.h"

#include <QPropertyAnimation>

namespace {
constexpr int kOneWayMs = 1500;
constexpr int kRounds = 65535;
} // namespace

CCProgressView::CCProgressView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    fillBackground(this, QColor(131, 162, 157));

    int width = frame.width();
    m_block = new QWidget(this);
    m_block->setGeometry(0, 0, width / 4, frame.height());
    fillBackground(m_block, QColor(66, 222, 200));

    // One round is the way there and back; the key value at the half makes it reverse.
    m_animation = new QPropertyAnimation(m_block, "pos", this);
    m_animation->setDuration(2 * kOneWayMs);
    m_animation->setStartValue(QPoint(0, 0));
    m_animation->setKeyValueAt(0.5, QPoint(width * 3 / 4, 0));
    m_animation->setEndValue(QPoint(0, 0));
    m_animation->setLoopCount(kRounds);
    m_animation->start();
}

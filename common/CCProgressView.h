#pragma once

#include <QWidget>

class QPropertyAnimation;

// An indeterminate progress bar: a block slides from the left end to the right end and back,
// 1.5 seconds each way, for 65535 rounds (about 54 hours). Its geometry is fixed at creation.
class CCProgressView : public QWidget {
    Q_OBJECT

public:
    explicit CCProgressView(const QRect& frame, QWidget* parent = nullptr);

    QWidget* block() const { return m_block; }
    QPropertyAnimation* animation() const { return m_animation; }

private:
    QWidget* m_block = nullptr;
    QPropertyAnimation* m_animation = nullptr;
};

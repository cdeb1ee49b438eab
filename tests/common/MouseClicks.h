#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testclicks {

// Delivers a left press at `pressAt` and a release at `releaseAt` (both in `top`'s coordinates) the
// way the window system does: the press goes to the widget under the pointer and travels up while
// ignored; the release goes to the same widget, wherever the pointer is then.
inline void pressAndRelease(QWidget* top, QPoint pressAt, QPoint releaseAt) {
    QWidget* target = top->childAt(pressAt);
    if (!target)
        target = top;
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QPointF local = target->mapFrom(top, at);
        QMouseEvent event(type, local, top->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, pressAt, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, releaseAt, Qt::NoButton);
}

inline void click(QWidget* top, QPoint at) { pressAndRelease(top, at, at); }

} // namespace testclicks

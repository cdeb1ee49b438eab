#include "app/WindowLastLeftHit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Hangs off its window as a child object, so the record ends with the window.
class LastLeftHitRecord : public QObject {
public:
    explicit LastLeftHitRecord(QWidget* window) : QObject(window) { setObjectName(WindowLastLeftHit::kRecordName); }
    QPointer<QWidget> target;
};

LastLeftHitRecord* recordOf(const QWidget* window, bool create) {
    auto* record = window->findChild<LastLeftHitRecord*>(WindowLastLeftHit::kRecordName, Qt::FindDirectChildrenOnly);
    if (!record && create)
        record = new LastLeftHitRecord(const_cast<QWidget*>(window));
    return record;
}

// Sees every left press before its widget, and every close request before the window-will-close
// notification (filters installed later run first; this one is installed after the notifier's). A press that a widget ignores travels on to its parents
// as copies with the same time and place; only the first receiver, the widget under the pointer,
// is the one that took the press.
class PressWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::Close) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                WindowLastLeftHit::noteCloseRequest(widget, event->spontaneous());
            return false;
        }
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QWidget* window = widget->window();
        if (window == m_lastWindow && press->timestamp() == m_lastTimestamp &&
            press->globalPosition() == m_lastPosition && m_lastTarget && m_lastTarget != widget &&
            widget->isAncestorOf(m_lastTarget))
            return false;
        m_lastWindow = window;
        m_lastTimestamp = press->timestamp();
        m_lastPosition = press->globalPosition();
        m_lastTarget = widget;
        WindowLastLeftHit::record(widget);
        return false;
    }

private:
    QPointer<const QWidget> m_lastWindow;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastPosition;
    QPointer<QWidget> m_lastTarget;
};

} // namespace

void WindowLastLeftHit::install() {
    static PressWatcher* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new PressWatcher(qApp);
    qApp->installEventFilter(watcher);
}

QWidget* WindowLastLeftHit::lastLeftHit(const QWidget* window) {
    if (!window)
        return nullptr;
    LastLeftHitRecord* record = recordOf(window, false);
    return record ? record->target.data() : nullptr;
}

void WindowLastLeftHit::record(QWidget* target) {
    if (!target)
        return;
    recordOf(target->window(), true)->target = target;
}

void WindowLastLeftHit::noteCloseRequest(QWidget* window, bool fromWindowSystem) {
    if (window && fromWindowSystem)
        record(window);
}

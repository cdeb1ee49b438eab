/*
 * Ties work to the thread that owns the QCoreApplication; the queued call defers a task even when
 * it is posted from that thread.
 */
#include "Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

void dispatchMain(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or with an empty function, the call does nothing.
    if (!app || !task)
        return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace platform

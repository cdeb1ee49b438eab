/*
 * Registers a handler with the default notification centre and brings it to the main thread when a
 * post comes from elsewhere.
 */
#include "app/CCHomeObserver.h"

#include "platform/Dispatch.h"

#include <QObject>
#include <QPointer>

void CCHomeObserver::observe(QObject* owner, const std::string& name, Handler handler) {
    QPointer<QObject> guard(owner);
    platform::NotificationCenter::defaultCenter().addObserver(
        name, owner, [guard, handler = std::move(handler)](const platform::Notification& note) {
            if (platform::isMainThread()) {
                handler(note);
                return;
            }
            // The owner may be gone by the time this runs, so the guard is tested here, on the
            // main thread.
            platform::dispatchMain([guard, handler, note] {
                if (guard)
                    handler(note);
            });
        });
}

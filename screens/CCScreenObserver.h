#pragma once

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

// Observing the default centre from a screen: the handler runs on the main thread (a post from
// another thread is moved there) and never after its owner is gone. Answers the observer's token.
inline platform::NotificationCenter::Token observeOnMain(QObject* owner, const std::string& name,
                                                         std::function<void()> handler) {
    QPointer<QObject> guard(owner);
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, owner, [guard, handler = std::move(handler)](const platform::Notification&) {
            if (platform::isMainThread()) {
                handler();
                return;
            }
            platform::dispatchMain([guard, handler] {
                if (guard)
                    handler();
            });
        });
}

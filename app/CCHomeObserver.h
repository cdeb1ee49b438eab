#pragma once

#include "platform/NotificationCenter.h"

#include <functional>
#include <string>

class QObject;

// Observing the default centre from a window of the main window: the handler runs on the main
// thread (a post from another thread is moved there) and never after its owner is gone.
class CCHomeObserver {
public:
    using Handler = std::function<void(const platform::Notification&)>;

    static void observe(QObject* owner, const std::string& name, Handler handler);
};

#include "common/CCWindowCloseNotifier.h"

#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Watches close requests of every top-level widget. A close request that the window refuses still
// counts as "will close", as on the platform this stands in for.
class WindowCloseWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow())
                platform::NotificationCenter::defaultCenter().postNotification(
                    CCWindowCloseNotifier::kWindowWillCloseNotification, widget);
        }
        return false;
    }
};

} // namespace

void CCWindowCloseNotifier::install() {
    static WindowCloseWatcher* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new WindowCloseWatcher(qApp);
    qApp->installEventFilter(watcher);
}

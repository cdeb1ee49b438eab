#include "app/AppWindows.h"

#include "platform/Bundle.h"

#include <QMainWindow>

namespace appwindows {

namespace {

QString bundleDisplayName() {
    return QString::fromStdString(platform::Bundle::mainBundle().infoValue("CFBundleDisplayName"));
}

} // namespace

QWidget* createMainWindow() {
    auto* window = new QMainWindow;
    window->setWindowTitle(bundleDisplayName());
    window->resize(380, 600);
    return window;
}

} // namespace appwindows

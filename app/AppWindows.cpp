#include "app/AppWindows.h"

#include "platform/Bundle.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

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

std::unique_ptr<QWidget> createAboutWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(bundleDisplayName());
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(bundleDisplayName() + " " +
                                 QString::fromStdString(platform::Bundle::mainBundle().infoValue(
                                     "CFBundleShortVersionString"))));
    window->resize(300, 200);
    return window;
}

} // namespace appwindows

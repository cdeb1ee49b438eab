// The program's entry: the application, its main window and its status-bar icon.
#include "platform/Bundle.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("velmora");
    app.setQuitOnLastWindowClosed(false);

    QMainWindow window;
    window.setWindowTitle(QString::fromStdString(platform::Bundle::mainBundle().infoValue("CFBundleDisplayName")));
    window.resize(380, 600);
    window.show();

    QSystemTrayIcon tray;
    QMenu menu;
    menu.addAction("Quit", &app, &QApplication::quit);
    if (auto icon = platform::Bundle::mainBundle().imagePath("icon1"))
        tray.setIcon(QIcon(QString::fromStdString(*icon)));
    tray.setContextMenu(&menu);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();

    return app.exec();
}

// The program's entry: the application, its delegate and the main window.
#include "app/AppDelegate.h"
#include "app/AppWindows.h"
#include "app/CCCustomPopBox.h"
#include "app/CCHomeSeams.h"
#include "app/CCUpdateBox.h"

#include <QApplication>
#include <QWidget>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("velmora");
    // The status item keeps the application alive when its windows are closed.
    app.setQuitOnLastWindowClosed(false);

    // The account window and the update reminder that the home screen opens.
    CCHomeSeams::setLoginWindowOpener(&CCCustomPopBox::openLoginWindow);
    CCHomeSeams::setVipPanelOpener(&CCCustomPopBox::openVipPanel);
    CCHomeSeams::setUpdateBoxOpener(&CCUpdateBox::open);

    AppDelegate delegate;
    std::unique_ptr<QWidget> mainWindow(appwindows::createMainWindow());
    delegate.setMainWindow(mainWindow.get());
    mainWindow->show();
    delegate.applicationDidFinishLaunching();

    int status = app.exec();
    delegate.applicationWillTerminate();
    return status;
}

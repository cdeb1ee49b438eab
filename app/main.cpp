// The program's entry: the application, its delegate and the main window.
#include "app/AppDelegate.h"
#include "app/AnimatorTool.h"
#include "app/AppWindows.h"
#include "app/CCCustomPopBox.h"
#include "app/CCHomeSeams.h"
#include "app/CCUpdateBox.h"
#include "screens/CCChooseLineViewController.h"
#include "screens/CCSmartModelViewController.h"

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
    // The line chooser and the smart-mode page; each asks its presenter to slide it out again.
    CCHomeSeams::setChooseLinePageMaker([](ChooseServerLineInfoDelegate* pageDelegate) -> QWidget* {
        auto* page = new CCChooseLineViewController;
        page->setDelegate(pageDelegate);
        QObject::connect(page, &CCChooseLineViewController::dismissRequested, page,
                         [page] { AnimatorTool::dismissViewController(page); });
        return page;
    });
    CCHomeSeams::setSmartModelPageMaker([](SmartVCDelegate* pageDelegate) -> QWidget* {
        auto* page = new CCSmartModelViewController;
        page->setDelegate(pageDelegate);
        QObject::connect(page, &CCSmartModelViewController::dismissRequested, page,
                         [page] { AnimatorTool::dismissViewController(page); });
        return page;
    });

    AppDelegate delegate;
    std::unique_ptr<QWidget> mainWindow(appwindows::createMainWindow());
    delegate.setMainWindow(mainWindow.get());
    mainWindow->show();
    delegate.applicationDidFinishLaunching();

    int status = app.exec();
    delegate.applicationWillTerminate();
    return status;
}

#include "app/AppWindows.h"

#include "app/CCHomeWC.h"

#include <QMainWindow>

namespace appwindows {

QWidget* createMainWindow() {
    // The window owns its controller, which made the home screen as the window's content.
    auto* controller = new CCHomeWC();
    return controller->window();
}

} // namespace appwindows

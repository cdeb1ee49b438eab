#pragma once

class QWidget;

// The platform's window-will-close notification: once installed, every top-level window of the
// application that receives a close request posts kWindowWillCloseNotification on the default
// notification centre, with the closing window (`QWidget*`) as the object, before it closes.
class CCWindowCloseNotifier {
public:
    static constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

    // Installs the application-wide watcher once; later calls do nothing. Main thread, after the
    // QApplication exists.
    static void install();
};

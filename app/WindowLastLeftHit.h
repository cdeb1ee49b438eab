#pragma once

class QWidget;

// Each top-level window's record of the widget that took its last left mouse press (the platform's
// "lastLeftHit"). The record lives as long as the window and forgets a widget that is destroyed.
// The window manager's close button is no widget of ours: a close request that comes from the
// window system counts as a press on the window itself, as a click on the platform's close button
// does, so that it is recorded before the window-will-close notification goes out.
class WindowLastLeftHit {
public:
    static constexpr const char* kRecordName = "lastLeftHit";

    // Starts recording in every window of the application; later calls do nothing. Main thread,
    // after the QApplication exists.
    static void install();

    // The widget that took the window's last left press, or null when it took none.
    static QWidget* lastLeftHit(const QWidget* window);

    // Records a press by hand (the recorder calls it for every left press).
    static void record(QWidget* target);

    // A close request of `window`; `fromWindowSystem` records the window as its own last hit.
    static void noteCloseRequest(QWidget* window, bool fromWindowSystem);
};

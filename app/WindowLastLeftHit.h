#pragma once

class QWidget;

// Each top-level window's record of the widget that took its last left mouse press (the platform's
// "lastLeftHit"). The record lives as long as the window and forgets a widget that is destroyed.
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
};

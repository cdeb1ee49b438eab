#pragma once

class QWidget;

// Where the main window comes from: the home screen's window, made by its controller CCHomeWC.
namespace appwindows {

// The main window (the home screen's window), made once at start-up; the caller owns it.
QWidget* createMainWindow();

} // namespace appwindows

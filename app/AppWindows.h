#pragma once

class QWidget;

// Where the main window comes from. Until the home screen is wired in this makes a plain
// placeholder window; the home screen's window controller replaces the body.
namespace appwindows {

// The main window (the home screen's window), made once at start-up; the caller owns it.
QWidget* createMainWindow();

} // namespace appwindows

#pragma once

#include <memory>

class QWidget;

// Where the application's own windows come from. Until the home screen and the About window are
// built these make plain placeholder windows; those screens replace the two functions' bodies.
namespace appwindows {

// The main window (the home screen's window), made once at start-up; the caller owns it.
QWidget* createMainWindow();

// A new About window; the caller keeps it until the next one replaces it.
std::unique_ptr<QWidget> createAboutWindow();

} // namespace appwindows

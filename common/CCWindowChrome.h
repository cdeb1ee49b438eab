#pragma once

class QWidget;

// The window chrome shared by the dialogs: the picture "Home_Background" filling the content, a
// 42-point title-bar container in RGB(44,51,62) along the top holding a clear 30-point title-bar
// view, and the 2-point "shadow" strip along the container's bottom. The content area reaches up
// under the bar, so tops measured from the content's top edge lie under it.
class CCWindowChrome {
public:
    static constexpr int kBarHeight = 42;
    static constexpr int kTitleBarViewHeight = 30;
    static constexpr int kShadowHeight = 2;

    // Applies the chrome to a window once (a second call does nothing). The chrome's views follow
    // the window's size; content added later lies above the background and below the bar only
    // when the caller raises the bar (raiseBar) after adding it.
    static void apply(QWidget* window);

    // The 42-point container, and the 30-point title-bar view in it; null before apply().
    static QWidget* titleBarContainer(QWidget* window);
    static QWidget* titleBarView(QWidget* window);
    static QWidget* backgroundView(QWidget* window);

    // Keeps the bar above content added after apply().
    static void raiseBar(QWidget* window);
};

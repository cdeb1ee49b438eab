#pragma once

#include <QObject>
#include <QRect>

#include <memory>

class QWidget;

// The page animator of the main window: slides a page in over the presenting page from the right
// and out again, and tells the main window when a slide leaves or returns to the home screen
// ("HomeWillDisappearName", "HomeWillAppearName", posted as the slide starts, only when the
// presenting page is the home screen).
//
// A page is a widget; the page and its controller are one object. The static operations stand in
// for the platform's presentation: presentViewController records who presented a page and with
// which animator, and dismissViewController (what a page's `back` calls) asks that animator to
// slide it out; the page is deleted when its slide out ends. A page that cannot see this class may
// instead declare a signal `dismissRequested()`: its presenter answers it by sliding the page out.
class AnimatorTool : public QObject {
    Q_OBJECT

public:
    static constexpr QRect kInFrame{0, 0, 300, 497};
    static constexpr QRect kOutFrame{300, 0, 300, 497};
    static constexpr int kSlideMs = 500;

    AnimatorTool() = default;

    void animatePresentationOfViewController(QWidget* page, QWidget* fromViewController);
    void animateDismissalOfViewController(QWidget* page, QWidget* fromViewController);

    // Presents `page` over `presenter` with `animator`, which the presentation keeps.
    static void presentViewController(QWidget* presenter, QWidget* page, std::shared_ptr<AnimatorTool> animator);
    // Slides a presented page out; a page that is not presented, or already leaving, is left alone.
    static void dismissViewController(QWidget* page);
    // The page that presented `page`, or none.
    static QWidget* presentingViewController(const QWidget* page);
    // The view that pages are added to: the central widget of the page's main window, else the window.
    static QWidget* contentViewOf(QWidget* view);

private slots:
    // The presented page's dismissRequested().
    void pageAskedToLeave();
};

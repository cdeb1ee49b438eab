/*
 * Slides page widgets in and out over the screen that presented them and remembers, per page, its
 * presenter and its animator. presentViewController hangs a record object on the page, connects
 * the page's own dismiss signal if it has one, and starts the slide in. Dismissal and presenter
 * queries find that record among the page's children, so a page without one counts as not
 * presented. The record goes with the page, which is deleted once its slide out ends.
 */
#include "app/AnimatorTool.h"

#include "app/CCHomeViewController.h"
#include "platform/NotificationCenter.h"

#include <QMainWindow>
#include <QMetaMethod>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {

constexpr const char* kPresentationName = "ccPagePresentation";

// What the platform keeps for a presented page: its presenter and its animator.
class Presentation : public QObject {
public:
    // As a child of the page, the record is destroyed with it and gives up its share of the
    // animator then.
    Presentation(QWidget* page, QWidget* presenter, std::shared_ptr<AnimatorTool> animator)
        : QObject(page), m_presenter(presenter), m_animator(std::move(animator)) {
        setObjectName(kPresentationName);
    }

    // Turns null by itself if the presenter is destroyed while the page is still up.
    QPointer<QWidget> m_presenter;
    std::shared_ptr<AnimatorTool> m_animator;
    bool m_leaving = false;
};

// Presentation has no Q_OBJECT, so the object name, not the type, tells the record from other
// children. Searching direct children only keeps a page nested in this one from answering with its
// own record.
Presentation* presentationOf(const QWidget* page) {
    return page ? page->findChild<Presentation*>(kPresentationName, Qt::FindDirectChildrenOnly) : nullptr;
}

void postIfHome(QWidget* fromViewController, const char* name) {
    if (qobject_cast<CCHomeViewController*>(fromViewController))
        platform::NotificationCenter::defaultCenter().postNotification(name);
}

QPropertyAnimation* slide(QWidget* page, const QRect& to) {
    auto* animation = new QPropertyAnimation(page, "geometry", page);
    animation->setDuration(AnimatorTool::kSlideMs);
    // Starts from where the page stands now, so a dismissal during the slide in does not jump.
    animation->setStartValue(page->geometry());
    animation->setEndValue(to);
    return animation;
}

} // namespace

QWidget* AnimatorTool::contentViewOf(QWidget* view) {
    if (!view)
        return nullptr;
    QWidget* window = view->window();
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window); mainWindow && mainWindow->centralWidget())
        return mainWindow->centralWidget();
    return window;
}

void AnimatorTool::animatePresentationOfViewController(QWidget* page, QWidget* fromViewController) {
    if (!page)
        return;
    postIfHome(fromViewController, "HomeWillDisappearName");
    QWidget* content = contentViewOf(fromViewController);
    // setParent hides the widget and resets its position, so the frame and show() must come after
    // it.
    if (content && page->parentWidget() != content)
        page->setParent(content);
    page->setGeometry(kOutFrame);
    page->show();
    page->raise();
    slide(page, kInFrame)->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatorTool::animateDismissalOfViewController(QWidget* page, QWidget* fromViewController) {
    if (!page)
        return;
    postIfHome(fromViewController, "HomeWillAppearName");
    // A plain view over the page takes the clicks while the page slides away.
    QPointer<QWidget> shield;
    if (QWidget* content = page->parentWidget() ? page->parentWidget() : contentViewOf(fromViewController)) {
        shield = new QWidget(content);
        shield->setGeometry(fromViewController ? fromViewController->geometry() : QRect());
        shield->show();
        shield->raise();
    }
    QPointer<QWidget> slidingPage(page);
    auto* animation = slide(page, kOutFrame);
    connect(animation, &QPropertyAnimation::finished, page, [slidingPage, shield] {
        if (shield)
            shield->deleteLater();
        if (slidingPage) {
            // Gone from view at once, but deleted later: the animation now emitting finished is a
            // child of the page.
            slidingPage->hide();
            slidingPage->deleteLater();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatorTool::presentViewController(QWidget* presenter, QWidget* page, std::shared_ptr<AnimatorTool> animator) {
    if (!page || !animator || presentationOf(page))
        return;
    auto* presentation = new Presentation(page, presenter, std::move(animator));
    // The raw pointer stays valid because the record, which now holds the shared pointer, lives as
    // long as the page.
    AnimatorTool* tool = presentation->m_animator.get();
    const QMetaObject* pageClass = page->metaObject();
    const int signal = pageClass->indexOfSignal("dismissRequested()");
    if (signal >= 0) {
        const QMetaMethod slot = tool->metaObject()->method(tool->metaObject()->indexOfSlot("pageAskedToLeave()"));
        connect(page, pageClass->method(signal), tool, slot);
    }
    tool->animatePresentationOfViewController(page, presenter);
}

void AnimatorTool::dismissViewController(QWidget* page) {
    Presentation* presentation = presentationOf(page);
    if (!presentation || presentation->m_leaving)
        return;
    // Set before the slide starts, so a repeated request returns above instead of starting a
    // second animation.
    presentation->m_leaving = true;
    // The animator stays alive for the slide: the presentation holds it until the page goes.
    presentation->m_animator->animateDismissalOfViewController(page, presentation->m_presenter);
}

void AnimatorTool::pageAskedToLeave() {
    dismissViewController(qobject_cast<QWidget*>(sender()));
}

QWidget* AnimatorTool::presentingViewController(const QWidget* page) {
    Presentation* presentation = presentationOf(page);
    return presentation ? presentation->m_presenter.data() : nullptr;
}

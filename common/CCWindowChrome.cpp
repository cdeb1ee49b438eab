/*
 * Builds the chrome as named child widgets of the window and finds them again by those names, so
 * no pointers to them are stored. apply() creates the views and a ChromeLayout, which filters the
 * window's events and sets the geometry again on each resize or show. The container also marks a
 * window that already has its chrome.
 */
#include "common/CCWindowChrome.h"

#include "platform/Bundle.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace {

constexpr const char* kBackgroundName = "ccChromeBackground";
constexpr const char* kContainerName = "ccChromeTitleBarContainer";
constexpr const char* kTitleBarViewName = "ccChromeTitleBarView";
constexpr const char* kShadowName = "ccChromeShadow";

QPixmap bundleImage(const char* name) {
    auto path = platform::Bundle::mainBundle().imagePath(name);
    // A picture missing from the bundle gives a null pixmap, so the label stays empty and the rest
    // of the chrome is still built.
    return path ? QPixmap(QString::fromStdString(*path)) : QPixmap();
}

QLabel* filledImageView(QWidget* parent, const char* image, const char* objectName) {
    auto* view = new QLabel(parent);
    view->setObjectName(objectName);
    view->setPixmap(bundleImage(image));
    view->setScaledContents(true); // scales both axes independently
    return view;
}

// Keeps the background, the bar and its strip pinned to the window's edges.
class ChromeLayout : public QObject {
public:
    // The window is the parent, so it deletes this object and m_window stays valid as long as the
    // filter is in use.
    explicit ChromeLayout(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    void place() {
        const int width = m_window->width();
        if (auto* background = m_window->findChild<QWidget*>(kBackgroundName, Qt::FindDirectChildrenOnly))
            background->setGeometry(0, 0, width, m_window->height());
        auto* container = m_window->findChild<QWidget*>(kContainerName, Qt::FindDirectChildrenOnly);
        if (!container)
            return;
        container->setGeometry(0, 0, width, CCWindowChrome::kBarHeight);
        if (auto* titleBar = container->findChild<QWidget*>(kTitleBarViewName))
            titleBar->setGeometry(0, 0, width, CCWindowChrome::kTitleBarViewHeight);
        // The strip's top is 42 - 2 = 40, so it ends flush with the container's bottom edge.
        if (auto* shadow = container->findChild<QWidget*>(kShadowName))
            shadow->setGeometry(0, CCWindowChrome::kBarHeight - CCWindowChrome::kShadowHeight, width,
                                CCWindowChrome::kShadowHeight);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            place();
        // False passes the event on, so the window still does its own resize and show handling.
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void CCWindowChrome::apply(QWidget* window) {
    if (!window || titleBarContainer(window))
        return;
    // The platform's own title text is hidden; dialogs that want a title add a label to the bar.
    window->setWindowTitle(QString());

    auto* background = filledImageView(window, "Home_Background", kBackgroundName);
    // Puts the picture beneath children the window already had, which it would otherwise cover.
    background->lower();

    auto* container = new QWidget(window);
    container->setObjectName(kContainerName);
    QPalette barPalette = container->palette();
    barPalette.setColor(QPalette::Window, QColor(44, 51, 62));
    container->setPalette(barPalette);
    // A plain child widget does not paint its palette's window colour unless this is set.
    container->setAutoFillBackground(true);
    auto* titleBar = new QWidget(container);
    titleBar->setObjectName(kTitleBarViewName);
    titleBar->setAttribute(Qt::WA_TranslucentBackground);
    filledImageView(container, "shadow", kShadowName);

    auto* layout = new ChromeLayout(window);
    // Must follow the naming of the views, since place() looks them up by name. A window already
    // on screen may get no further resize or show event, so the first layout is done here.
    layout->place();
    // Children added to a window that is already visible stay hidden until shown; showing the
    // container shows the views in it too.
    background->show();
    container->show();
}

QWidget* CCWindowChrome::titleBarContainer(QWidget* window) {
    return window ? window->findChild<QWidget*>(kContainerName, Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* CCWindowChrome::titleBarView(QWidget* window) {
    QWidget* container = titleBarContainer(window);
    return container ? container->findChild<QWidget*>(kTitleBarViewName) : nullptr;
}

QWidget* CCWindowChrome::backgroundView(QWidget* window) {
    return window ? window->findChild<QWidget*>(kBackgroundName, Qt::FindDirectChildrenOnly) : nullptr;
}

void CCWindowChrome::raiseBar(QWidget* window) {
    if (QWidget* container = titleBarContainer(window))
        container->raise();
}

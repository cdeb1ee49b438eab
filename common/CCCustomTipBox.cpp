/*
 * Builds a fixed-size message window on demand and fills it from stored values. Each setter stores
 * one value and runs layOut(), which loads the window, makes the child views once and then applies
 * all stored values again. show() loads only the window, so the text and buttons appear only if a
 * setter ran. Clicks on both buttons meet in btnClick(), which turns the sender into an index for
 * the stored callback.
 */
#include "common/CCCustomTipBox.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCWindowChrome.h"
#include "ui_CCCustomTipBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace {

// Geometry of the message box, from the content area's edges.
constexpr int kTop = 80;
constexpr int kIconLeft = 26, kIconWidth = 25, kIconHeight = 12;
constexpr int kMessageLeft = 49, kMessageWidth = 343, kMessageHeight = 75;
constexpr int kButtonHeight = 22;

// The insets run from the window's right and bottom edges to the button's own right and bottom
// edges, so placed() subtracts the button's size as well.
struct ButtonPlace {
    int width, rightInset, bottomInset;
};
// Beside kCancel, which begins 48 + 72 = 120 from the right edge, this button ends at 132, leaving
// a gap of 12.
constexpr ButtonPlace kSureOfTwo{72, 132, 44};
constexpr ButtonPlace kSureAlone{88, 62, 49};
constexpr ButtonPlace kCancel{72, 48, 44};

// In a window of 440 by 250, kSureOfTwo lands at x = 440 - 132 - 72 = 236 and y = 250 - 44 - 22 =
// 184.
QRect placed(const QWidget* window, ButtonPlace place) {
    return QRect(window->width() - place.rightInset - place.width, window->height() - place.bottomInset - kButtonHeight,
                 place.width, kButtonHeight);
}

} // namespace

CCCustomTipBox::CCCustomTipBox() = default;

CCCustomTipBox::~CCCustomTipBox() {
    // The window may be the sender of the click that destroys the box; release it afterwards.
    if (m_window) {
        // The deferred deletion waits for the event loop, so hiding is what takes the window off
        // the screen at once.
        m_window->hide();
        m_window->deleteLater();
    }
}

QWidget* CCCustomTipBox::window() {
    loadWindow();
    return m_window;
}

void CCCustomTipBox::loadWindow() {
    if (m_window)
        return;
    // The window has no parent that would delete it; the destructor of the box releases it.
    auto* window = new QWidget(nullptr, Qt::Window);
    Ui::CCCustomTipBox form;
    form.setupUi(window);
    // layOut() computes the button places from the window's size and does not run on a resize, so
    // the form's size is frozen.
    window->setFixedSize(window->size());
    CCWindowChrome::apply(window);
    m_window = window;
}

void CCCustomTipBox::setTitle(const std::string& title) {
    m_title = title;
    layOut();
}

void CCCustomTipBox::setBtnType(int btnType) {
    m_btnType = btnType;
    layOut();
}

void CCCustomTipBox::setOneBtnName(const std::string& name) {
    m_oneBtnName = name;
    layOut();
}

void CCCustomTipBox::setSecondBtnName(const std::string& name) {
    m_secondBtnName = name;
    layOut();
}

CCCustomButton* CCCustomTipBox::makeButton(int red, int green, int blue) {
    auto* button = new CCCustomButton(m_window);
    button->setBackgroundColor(QColor(red, green, blue));
    button->setCornerRadius(4);
    button->setTextColor(Qt::white);
    button->setTitleFont(CCFont::systemFontOfSize(12));
    // The box is the context of the connection, so a button still waiting for its deferred
    // deletion no longer calls into a destroyed box.
    connect(button, &CCCustomButton::clicked, this, [this](CCCustomButton* sender) { btnClick(sender); });
    // A child added to a window that is already visible stays hidden until it is shown itself.
    button->show();
    return button;
}

// Needs a loaded window as the parent. The image view is made first and stands for the whole set:
// once it exists, nothing is made again.
void CCCustomTipBox::makeViews() {
    if (m_tipImageView)
        return;
    m_tipImageView = new QLabel(m_window);
    m_tipImageView->setPixmap(CCImage::imageNamed("Clues_Icon_Plane").pixmap(kIconWidth, kIconHeight));
    m_tipImageView->setScaledContents(true);
    m_tipImageView->setGeometry(kIconLeft, kTop, kIconWidth, kIconHeight);
    m_tipImageView->show();

    m_mainScrollView = new QScrollArea(m_window);
    m_mainScrollView->setGeometry(kMessageLeft, kTop, kMessageWidth, kMessageHeight);
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    m_mainScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mainScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mainScrollView->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,150); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
    m_mainScrollView->viewport()->setAutoFillBackground(false);
    // layOut() sizes the document itself; a resizable widget would be fitted to the viewport
    // instead.
    m_mainScrollView->setWidgetResizable(false);

    m_documentView = new QWidget;
    m_documentView->setAttribute(Qt::WA_TranslucentBackground);
    m_documentView->setAutoFillBackground(false);
    m_tipLabel = new CCCustomLabel(m_documentView);
    m_tipLabel->setBackgroundColor(Qt::transparent);
    m_tipLabel->setTextColor(Qt::white);
    m_tipLabel->setFont(CCFont::systemFontOfSize(14));
    m_tipLabel->setWordWrap(true);
    m_tipLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the document here, and the label goes with it as its
    // child.
    m_mainScrollView->setWidget(m_documentView);
    m_mainScrollView->show();

    m_sureBtn = makeButton(28, 186, 155);
    m_cancelBtn = makeButton(68, 74, 86);
    // New children stack above older ones, so this step follows the last view made.
    CCWindowChrome::raiseBar(m_window);
}

void CCCustomTipBox::layOut() {
    loadWindow();
    makeViews();

    // The message is as tall as its text and at least as tall as the message area; a taller one
    // scrolls.
    m_tipLabel->setText(m_title);
    const int textHeight = m_tipLabel->heightForWidth(kMessageWidth);
    // A text 60 high gives a document of 75, which fits the area; a text 200 high gives 200, of
    // which 125 must be scrolled.
    const int documentHeight = std::max(kMessageHeight, textHeight);
    m_documentView->resize(kMessageWidth, documentHeight);
    m_tipLabel->setGeometry(0, 0, kMessageWidth, documentHeight);

    const bool twoButtons = m_btnType != 0;
    m_sureBtn->setGeometry(placed(m_window, twoButtons ? kSureOfTwo : kSureAlone));
    m_sureBtn->setTitle(m_oneBtnName);
    // The second button is placed and titled even while hidden, so changing the button type needs
    // no other preparation.
    m_cancelBtn->setGeometry(placed(m_window, kCancel));
    m_cancelBtn->setTitle(m_secondBtnName);
    m_cancelBtn->setVisible(twoButtons);
}

void CCCustomTipBox::show() {
    loadWindow();
    // Changing a window flag can hide a window that is already visible, so this must come before
    // show() below.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // With the centre at (960, 540), a window of 440 by 250 moves to (740, 415). Without a
        // screen the window is not moved.
        m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    }
    m_window->show();
    m_window->raise();
}

void CCCustomTipBox::btnClick(CCCustomButton* sender) {
    const int index = sender == m_sureBtn ? 0 : 1;
    // A copy: the callback may destroy this box.
    BtnClick callback = m_btnClick;
    // The call is the last step, so no member is read after the callback may have destroyed the
    // box. With no callback set, a click does nothing.
    if (callback)
        callback(index);
}

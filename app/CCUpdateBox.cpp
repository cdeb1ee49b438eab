/*
 * Builds and runs the update reminder window. The constructor loads the form and adds the title,
 * the scrolling message area and three buttons by hand; setUpdateStr then refits the text whenever
 * the message changes. Each button goes through runAndClose, which calls the stored callback and
 * closes the window if it still exists.
 */
#include "app/CCUpdateBox.h"

#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCFont.h"
#include "common/CCWindowChrome.h"
#include "common/CCWindowHandle.h"
#include "ui_CCUpdateBox.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace {

constexpr int kTitleHeight = 21;
constexpr int kMessageTop = 87, kMessageWidth = 353, kMessageHeight = 189;
constexpr int kLabelTop = 15, kLabelWidth = 298, kLabelBottomGap = 20;
constexpr int kButtonGap = 34, kButtonSpacing = 16;
const QSize kButtonSize(75, 21);
const QColor kButtonText(234, 235, 236);
const QColor kButtonBorder(85, 92, 108);
const QColor kFrameBorder(151, 151, 151);
const QColor kAccent(28, 186, 155);

// A button with a thin outline around its face.
class OutlinedButton : public CCCustomButton {
public:
    using CCCustomButton::CCCustomButton;

protected:
    // The base class paints first so the outline lands on top of the face. The rectangle is inset
    // by half the pen width, 0.35 on each side, which keeps the whole stroke inside the widget
    // instead of clipping it at the edge.
    void paintEvent(QPaintEvent* event) override {
        CCCustomButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        constexpr qreal width = 0.7;
        painter.setPen(QPen(kButtonBorder, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
};

} // namespace

// No remind-later callback is set, so that button just closes the box. The caller must keep the
// returned handle for as long as the box is needed.
std::shared_ptr<void> CCUpdateBox::open(const std::string& message, Callback ignore, Callback update) {
    auto* box = new CCUpdateBox();
    box->setUpdateStr(message);
    box->setIgnoreBtnclick(std::move(ignore));
    box->setUpdateBtnClick(std::move(update));
    box->show();
    return laterReleasedHandle(box);
}

// Qt::Window makes this a separate window even when a parent is given. The size must be fixed
// before windowDidLoad, whose layout reads width().
CCUpdateBox::CCUpdateBox(QWidget* parent) : QWidget(parent, Qt::Window) {
    Ui::CCUpdateBox form;
    form.setupUi(this);
    setFixedSize(size());
    windowDidLoad();
}

CCUpdateBox::~CCUpdateBox() = default;

// The order matters: the buttons are placed from the scroll view's geometry, and layOutMessage
// needs the label and document. The bar is raised after the other children, since newer siblings
// stack above older ones.
void CCUpdateBox::windowDidLoad() {
    CCWindowChrome::apply(this);
    buildTitle();
    buildMessageArea();
    buildButtons();
    CCWindowChrome::raiseBar(this);
    layOutMessage();
}

void CCUpdateBox::buildTitle() {
    QWidget* bar = CCWindowChrome::titleBarContainer(this);
    m_titleLabel = new CCCustomLabel(bar);
    m_titleLabel->setBackgroundColor(Qt::transparent);
    m_titleLabel->setTextColor(Qt::white);
    m_titleLabel->setFont(CCFont::systemFontOfSize(16));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setText("更新提醒");
    // Measured after the font and text are set, as both decide the width that centres the title.
    const int width = m_titleLabel->sizeHint().width();
    m_titleLabel->setGeometry((bar->width() - width) / 2, (bar->height() - kTitleHeight) / 2, width, kTitleHeight);
    m_titleLabel->show();
}

void CCUpdateBox::buildMessageArea() {
    const QRect area((width() - kMessageWidth) / 2, kMessageTop, kMessageWidth, kMessageHeight);
    // The frame lies behind the scroll view, on the same edges.
    auto* frame = new CCCustomLabel(this);
    frame->setGeometry(area);
    frame->setBorder(0.5, kFrameBorder);
    frame->show();

    m_tipScrollview = new QScrollArea(this);
    m_tipScrollview->setGeometry(area);
    m_tipScrollview->setFrameShape(QFrame::NoFrame);
    m_tipScrollview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tipScrollview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tipScrollview->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,150); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
    m_tipScrollview->viewport()->setAutoFillBackground(false);
    // The document keeps the size layOutMessage gives it; a resizable one would be fitted to the
    // viewport by the scroll area.
    m_tipScrollview->setWidgetResizable(false);

    // Created without a parent because setWidget below hands its ownership to the scroll area.
    m_documentView = new QWidget;
    m_documentView->setAttribute(Qt::WA_TranslucentBackground);
    m_contentLabel = new CCCustomLabel(m_documentView);
    m_contentLabel->setBackgroundColor(Qt::transparent);
    m_contentLabel->setTextColor(Qt::white);
    m_contentLabel->setFont(CCFont::systemFontOfSize(14));
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tipScrollview->setWidget(m_documentView);
    m_tipScrollview->show();
}

void CCUpdateBox::buildButtons() {
    const QRect area = m_tipScrollview->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: 87 + 189 - 1 = 275, so
    // the buttons start at 275 + 1 + 34 = 310.
    const int top = area.bottom() + 1 + kButtonGap;
    auto style = [](CCCustomButton* button, const char* title) {
        button->setTextColor(kButtonText);
        button->setTitleFont(CCFont::systemFontOfSize(12));
        button->setAlignment(CCCustomButton::Centered);
        button->setTitle(std::string(title));
        button->show();
    };
    m_ignoreButton = new OutlinedButton(this);
    m_ignoreButton->setGeometry(QRect(QPoint(area.left(), top), kButtonSize));
    style(m_ignoreButton, "忽略此版本");
    m_updateButton = new CCCustomButton(this);
    m_updateButton->setBackgroundColor(kAccent);
    m_updateButton->setGeometry(QRect(QPoint(area.right() + 1 - kButtonSize.width(), top), kButtonSize));
    style(m_updateButton, "立即更新");
    // Built after the update button because it is placed from that button's x. If the message area
    // starts at x = 50, the update button is at 50 + 353 - 75 = 328 and this one at 328 - 16 - 75
    // = 237.
    m_waitButton = new OutlinedButton(this);
    m_waitButton->setGeometry(
        QRect(QPoint(m_updateButton->x() - kButtonSpacing - kButtonSize.width(), top), kButtonSize));
    style(m_waitButton, "稍后提醒");

    connect(m_ignoreButton, &CCCustomButton::clicked, this, [this] { ignoreVersionAction(); });
    connect(m_waitButton, &CCCustomButton::clicked, this, [this] { waitUpdateAction(); });
    connect(m_updateButton, &CCCustomButton::clicked, this, [this] { updateAction(); });
}

void CCUpdateBox::setUpdateStr(const std::string& updateStr) {
    m_updateStr = updateStr;
    layOutMessage();
}

// The document is at least as tall as the message area; a longer message scrolls.
void CCUpdateBox::layOutMessage() {
    m_contentLabel->setText(m_updateStr);
    // The wrapped height at the fixed width of 298. A height of 100 needs 15 + 100 + 20 = 135, so
    // the document stays at 189 and does not scroll; 300 needs 335 and does.
    const int labelHeight = m_contentLabel->heightForWidth(kLabelWidth);
    m_contentLabel->setGeometry((kMessageWidth - kLabelWidth) / 2, kLabelTop, kLabelWidth, labelHeight);
    m_documentView->resize(kMessageWidth, std::max(kMessageHeight, kLabelTop + labelHeight + kLabelBottomGap));
}

// Hides QWidget::show, which is not virtual, so a call through a QWidget pointer skips this setup.
// The flag is set first because changing window flags hides a visible window.
void CCUpdateBox::show() {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without a primary screen the box keeps its current position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QWidget::show();
    raise();
}

void CCUpdateBox::ignoreVersionAction() {
    runAndClose(m_ignoreBtnclick);
}
void CCUpdateBox::waitUpdateAction() {
    runAndClose(m_waitBtnClick);
}
void CCUpdateBox::updateAction() {
    runAndClose(m_updateBtnClick);
}

// An empty callback is skipped and the window just closes. The QPointer turns null if the callback
// destroys the box, so close() is not called on a deleted object. The argument refers to a member
// of this box, which would be destroyed along with it.
void CCUpdateBox::runAndClose(const Callback& callback) {
    QPointer<CCUpdateBox> self(this);
    // A copy: the callback may release this box.
    if (Callback run = callback)
        run();
    if (self)
        close();
}

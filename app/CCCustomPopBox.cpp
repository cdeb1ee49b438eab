/*
 * Provides a window that holds either the sign-in form or the VIP content, and runs the sign-in.
 * The login window is one shared box, while each VIP panel is a box of its own. loginView empties
 * the content, reuses the account and password views and builds new buttons around them, filling
 * the fields from a dictionary kept by StatusViewModel. A click on the login button checks the
 * input, starts a blink timer and sends the request. The answer only marks m_loginIndex, and the
 * next timer tick reads that mark and makes the button ready again.
 */
#include "app/CCCustomPopBox.h"

#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "common/CCCustomButton.h"
#include "common/CCCustomLabel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCFont.h"
#include "common/CCImage.h"
#include "common/CCLanguageManager.h"
#include "common/CCViewTag.h"
#include "common/CCWindowChrome.h"
#include "common/CCWindowHandle.h"
#include "common/UIUtils.h"
#include "platform/NotificationCenter.h"
#include "ui_CCCustomPopBox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {

constexpr int kTitleHeight = 21;
constexpr int kSideInset = 50;
// The account box starts at 107 and the password box at 107 + 40 + 8 = 155; makeFormButtons places
// the rest below the password box.
constexpr int kUserNameTop = 107, kBoxHeight = 40, kBoxGap = 8;
constexpr int kFieldLeft = 10, kFieldHeight = 25, kPwdFieldRightInset = 40;
const QSize kEyeSize(26, 20);
constexpr int kEyeRightInset = 14;
constexpr int kRememberGap = 14, kRememberSize = 14, kRememberLabelGap = 10, kSmallTextHeight = 19;
constexpr int kForgetRightInset = 58, kForgetMinWidth = 70;
constexpr int kLoginGap = 41, kLoginHeight = 48;
constexpr int kRegisterGap = 13;
const QSize kRegisterSize(70, 20);
constexpr int kTipBarTop = 42, kTipBarHeight = 47, kTipLabelHeight = 30;
// Both limits are inclusive and are compared with QString::size, which counts UTF-16 units.
constexpr int kMinPasswordLength = 6, kMaxPasswordLength = 50;
const QColor kAccent(28, 186, 155);
const QColor kTipBarColour(3, 131, 106);

// A dynamic property on the button that holds the name of its current picture, so that imageName
// can report it.
const char* const kImageNameProperty = "ccImageName";

std::string text(const char* key) {
    return CCLanguageManager::shareInstance().localizedStringForKey(key, "");
}

// Picture and recorded name change together here; calling setImage alone would leave imageName
// reporting the old one.
void setNamedImage(CCCustomButton* button, const char* name) {
    button->setImage(CCImage::imageNamed(name));
    button->setProperty(kImageNameProperty, QString::fromUtf8(name));
}

// Window colours the plain box views and Base the line edits. Text is set as well, so that typed
// text stays black on white under a dark system palette. A plain child view paints its Window
// colour only with the auto fill turned on.
void setWhiteBackground(QWidget* view) {
    QPalette colours = view->palette();
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    view->setPalette(colours);
    view->setAutoFillBackground(true);
}

QLineEdit* makeField(QWidget* box, QLineEdit::EchoMode mode) {
    auto* field = new QLineEdit(box);
    field->setFrame(false);
    field->setEchoMode(mode);
    field->setFont(CCFont::systemFontOfSize(14));
    // Without this, macOS draws its focus ring around the frameless field inside the white box.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

CCCustomButton* makeTextButton(QWidget* parent, const std::string& title) {
    auto* button = new CCCustomButton(parent);
    button->setTextColor(Qt::white);
    button->setTitleFont(CCFont::systemFontOfSize(14));
    button->setTitle(title);
    // The form can be rebuilt while the window is on screen, and children added to a visible
    // parent stay hidden until shown.
    button->show();
    return button;
}

// Runs an action on every left press of a view that is no button itself.
class PressAction : public QObject {
public:
    // The view is the parent, so the filter is deleted together with it and callers need not keep
    // the pointer.
    PressAction(QWidget* view, std::function<void()> action) : QObject(view), m_action(std::move(action)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets other events and buttons through to the view; a handled left press
        // stops here.
        if (event->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};

// Removes one trailing space and cuts before the first ideograph strictly inside U+4E00..U+9FFF.
QString filteredText(QString value) {
    // "abc " becomes "abc", and "ab" with two spaces keeps one of them. The space is removed
    // before the cut, so a space that the cut exposes stays: "ab 中" becomes "ab ". Everything
    // after the first ideograph goes too: "ab中c" becomes "ab".
    if (value.endsWith(QLatin1Char(' ')))
        value.chop(1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value.at(i).unicode();
        if (unit > 0x4E00 && unit < 0x9FFF) {
            value.truncate(i);
            break;
        }
    }
    return value;
}

} // namespace

CCCustomPopBox& CCCustomPopBox::shareInstance() {
    static std::once_flag once;
    static CCCustomPopBox* instance = nullptr;
    // Kept for the life of the process, like the view models.
    std::call_once(once, [] { instance = new CCCustomPopBox(); });
    return *instance;
}

std::shared_ptr<void> CCCustomPopBox::openLoginWindow(const std::string& title) {
    CCCustomPopBox& box = shareInstance();
    box.setTitle(title);
    box.loginView();
    box.show();
    // The empty deleter makes this a handle without ownership: dropping it neither closes nor
    // deletes the shared box.
    return std::shared_ptr<void>(&box, [](void*) {});
}

// Makes a separate box on each call, so a panel shares no widgets with the login window. Its
// lifetime is handed to laterReleasedHandle.
std::shared_ptr<void> CCCustomPopBox::openVipPanel() {
    auto* box = new CCCustomPopBox();
    box->setTitle("VIP");
    box->VipView();
    box->show();
    return laterReleasedHandle(box);
}

CCCustomPopBox::CCCustomPopBox(QWidget* parent) : QWidget(parent, Qt::Window) {
    // The form object may be local because setupUi gives the widgets it creates to this window.
    // The size it sets is then fixed, so layouts computed once from the content width stay right.
    Ui::CCCustomPopBox form;
    form.setupUi(this);
    setFixedSize(size());
    windowDidLoad();
}

CCCustomPopBox::~CCCustomPopBox() = default;

void CCCustomPopBox::windowDidLoad() {
    // Removed with this window.
    platform::NotificationCenter::defaultCenter().addObserver(
        "ChangeLanguageName", this, [this](const platform::Notification&) { refreshLanguage(); });
    CCWindowChrome::apply(this);
    m_contentView = new QWidget(this);
    m_contentView->setGeometry(rect());
    m_contentView->show();
    // The content view covers the whole window and, being added later, would lie above the title
    // bar; the bar is raised again to stay visible and clickable.
    CCWindowChrome::raiseBar(this);
}

std::string CCCustomPopBox::imageName(const QWidget* view) {
    return view ? view->property(kImageNameProperty).toString().toStdString() : std::string();
}

void CCCustomPopBox::setTitle(const std::string& title) {
    // The label is built on the first call and reused afterwards; later calls only change the text
    // and centre it again.
    if (!m_titleLabel) {
        m_navBarView = CCWindowChrome::titleBarContainer(this);
        m_titleLabel = new CCCustomLabel(m_navBarView);
        m_titleLabel->setBackgroundColor(Qt::transparent);
        m_titleLabel->setTextColor(Qt::white);
        m_titleLabel->setFont(CCFont::systemFontOfSize(16));
        m_titleLabel->setAlignment(Qt::AlignCenter);
        m_titleLabel->show();
    }
    m_title = title;
    m_titleLabel->setText(title);
    placeTitle();
}

// Must run after each text change, as the width comes from the label's size hint. A title wider
// than the bar is limited to the bar's width, which puts it at x = 0.
void CCCustomPopBox::placeTitle() {
    const int width = std::min(m_titleLabel->sizeHint().width(), m_navBarView->width());
    m_titleLabel->setGeometry((m_navBarView->width() - width) / 2, (m_navBarView->height() - kTitleHeight) / 2, width,
                              kTitleHeight);
}

void CCCustomPopBox::show() {
    // Changing a window flag hides a window that is already on screen, so this comes before
    // QWidget::show. The attribute below makes the window appear without taking the focus.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QWidget::show();
    raise();
}

// Every part of the content goes; the kept form views only leave the screen.
void CCCustomPopBox::emptyContent() {
    // findChildren returns a separate list, so deleting children inside the loop does not disturb
    // it. Only direct children are listed, since deeper ones die with their parents and would
    // otherwise be deleted twice.
    for (QWidget* child : m_contentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == m_userNameBackView || child == m_pwdBackView)
            child->hide();
        else
            delete child;
    }
}

// In sign-in mode the title given to openLoginWindow is replaced by the localized "Login" text; in
// the other mode the title stays as it is.
void CCCustomPopBox::refreshLanguage() {
    emptyContent();
    if (m_isLoginView) {
        setTitle(text("Login"));
        loginView();
    } else {
        VipView();
    }
}

// ---- Sign-in form ----

void CCCustomPopBox::loginView() {
    // The order matters. Emptying first keeps old buttons from piling up under new ones, the kept
    // views must exist before they are placed, and makeFormButtons measures the placed password
    // box.
    emptyContent();
    m_isLoginView = true;
    m_statusVM = &StatusViewModel::sharedBaseViewModel();
    makeKeptFormViews();
    placeKeptFormViews();
    fillFromRememberedLogin();
    makeFormButtons();
}

void CCCustomPopBox::makeKeptFormViews() {
    // The kept views are built and connected once. A second pass would add a duplicate set of
    // fields with their own connections.
    if (m_userNameBackView)
        return;
    m_userNameBackView = new QWidget(m_contentView);
    m_pwdBackView = new QWidget(m_contentView);
    m_userNameField = makeField(m_userNameBackView, QLineEdit::Normal);
    // The password has two fields in the same place, one plain and one masked, and one of them is
    // shown at a time. controlTextDidChange and lookPassword keep their texts equal.
    m_pwdField = makeField(m_pwdBackView, QLineEdit::Normal);
    m_secretPwdField = makeField(m_pwdBackView, QLineEdit::Password);
    // textEdited fires for the user's typing but not for setText, so controlTextDidChange can
    // write to the fields without calling itself again.
    for (QLineEdit* field : {m_userNameField, m_pwdField, m_secretPwdField})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    m_eyeButton = new CCCustomButton(m_pwdBackView);
    connect(m_eyeButton, &CCCustomButton::clicked, this, [this](CCCustomButton* sender) { lookPassword(sender); });
}

void CCCustomPopBox::placeKeptFormViews() {
    const int boxWidth = m_contentView->width() - 2 * kSideInset;
    m_userNameBackView->setGeometry(kSideInset, kUserNameTop, boxWidth, kBoxHeight);
    m_pwdBackView->setGeometry(kSideInset, kUserNameTop + kBoxHeight + kBoxGap, boxWidth, kBoxHeight);
    const int fieldTop = (kBoxHeight - kFieldHeight) / 2;
    m_userNameField->setGeometry(kFieldLeft, fieldTop, boxWidth - kFieldLeft, kFieldHeight);
    // With a box 300 wide, the password field is 300 - 10 - 40 = 250 wide and ends at 260, exactly
    // where the eye button starts: 300 - 14 - 26 = 260.
    const QRect pwdFrame(kFieldLeft, fieldTop, boxWidth - kFieldLeft - kPwdFieldRightInset, kFieldHeight);
    m_pwdField->setGeometry(pwdFrame);
    m_secretPwdField->setGeometry(pwdFrame);
    m_eyeButton->setGeometry(
        QRect(QPoint(boxWidth - kEyeRightInset - kEyeSize.width(), (kBoxHeight - kEyeSize.height()) / 2), kEyeSize));

    for (QWidget* view :
         {static_cast<QWidget*>(m_userNameBackView), m_pwdBackView, static_cast<QWidget*>(m_userNameField),
          static_cast<QWidget*>(m_pwdField), static_cast<QWidget*>(m_secretPwdField)})
        setWhiteBackground(view);
    m_userNameField->setPlaceholderText(QString::fromStdString(text("Email")));
    m_pwdField->setPlaceholderText(QString::fromStdString(text("Password")));
    m_secretPwdField->setPlaceholderText(QString::fromStdString(text("Password")));
    // Each build of the form starts masked. lookPassword goes by which field is hidden, so the eye
    // picture set below has to match.
    m_pwdField->hide();
    m_secretPwdField->show();
    m_userNameField->show();
    setNamedImage(m_eyeButton, "eye_close");
    m_eyeButton->show();
    m_userNameBackView->show();
    m_pwdBackView->show();
}

// Returns a copy, so a change must be written back as setMemoryLoginDicWithKey does. A missing or
// non-object value becomes an empty object, which lets callers look up keys without checking
// first.
nlohmann::ordered_json CCCustomPopBox::rememberedLogin() const {
    std::optional<nlohmann::ordered_json> remembered = StatusViewModel::sharedBaseViewModel().loginDic();
    return remembered && remembered->is_object() ? *remembered : nlohmann::ordered_json::object();
}

namespace {

// A missing key, a value that is not a string and a blank string all give nullopt. The type is
// tested before get, which would throw on a mismatch.
std::optional<std::string> textEntry(const nlohmann::ordered_json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->is_string() || UIUtils::isBlankString(it->get<std::string>()))
        return std::nullopt;
    return it->get<std::string>();
}

// remeberClick stores a boolean, but a number is accepted too: 1 counts as ticked and 0 as not. A
// missing key or another type, even the string "1", counts as not ticked.
bool selectPot(const nlohmann::ordered_json& dictionary) {
    auto it = dictionary.find("selectPot");
    if (it == dictionary.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_number() && it->get<double>() != 0;
}

} // namespace

void CCCustomPopBox::fillFromRememberedLogin() {
    const nlohmann::ordered_json remembered = rememberedLogin();
    if (auto email = textEntry(remembered, "email"))
        m_userNameField->setText(QString::fromStdString(*email));
    // Both password fields are cleared because the views are reused and may still hold earlier
    // text. The email above is filled in whether or not the box is ticked.
    if (!selectPot(remembered)) {
        m_pwdField->clear();
        m_secretPwdField->clear();
        return;
    }
    if (auto password = textEntry(remembered, "pwd")) {
        m_pwdField->setText(QString::fromStdString(*password));
        m_secretPwdField->setText(QString::fromStdString(*password));
    }
}

void CCCustomPopBox::makeFormButtons() {
    const int width = m_contentView->width();
    // QRect::bottom is top + height - 1, hence the + 1. The password box covers 155 to 195, so the
    // check box starts at 195 + 14 = 209. The taller text is centred on it: (14 - 19) / 2 is -2 in
    // integer division, giving 207. The login button follows at 209 + 14 + 41 = 264 and the
    // register button at 264 + 48 + 13 = 325.
    const int rememberTop = m_pwdBackView->geometry().bottom() + 1 + kRememberGap;
    const int textTop = rememberTop + (kRememberSize - kSmallTextHeight) / 2;

    auto* rememberBox = new CCCustomButton(m_contentView);
    // The tag lets remeberClick find the current box after a rebuild without keeping a pointer to
    // it.
    CCViewTag::setTag(rememberBox, kRememberBoxTag);
    setNamedImage(rememberBox, selectPot(rememberedLogin()) ? "CurrentLine_Icon_Check" : "CurrentLine_Icon_Uncheck");
    rememberBox->setGeometry(kSideInset, rememberTop, kRememberSize, kRememberSize);
    connect(rememberBox, &CCCustomButton::clicked, this, [this] { remeberClick(); });
    rememberBox->show();

    m_rememberLabel = new CCCustomLabel(m_contentView);
    m_rememberLabel->setTextColor(Qt::white);
    m_rememberLabel->setFont(CCFont::systemFontOfSize(14));
    m_rememberLabel->setText(text("Rememberpassword"));
    m_rememberLabel->setGeometry(kSideInset + kRememberSize + kRememberLabelGap, textTop,
                                 m_rememberLabel->sizeHint().width(), kSmallTextHeight);
    new PressAction(m_rememberLabel, [this] { remeberClick(); });
    m_rememberLabel->show();

    m_forgetButton = makeTextButton(m_contentView, text("Forgetpassword"));
    m_forgetButton->setAlignment(CCCustomButton::Left);
    // The right edge stays 58 from the border, so a longer translation grows to the left; the
    // width never falls below 70.
    const int forgetWidth = std::max(kForgetMinWidth, m_forgetButton->titleLabel()->sizeHint().width() + 2);
    m_forgetButton->setGeometry(width - kForgetRightInset - forgetWidth, textTop, forgetWidth, kSmallTextHeight);
    connect(m_forgetButton, &CCCustomButton::clicked, this, [this] { forgetClick(); });

    m_loginButton = makeTextButton(m_contentView, text("Login"));
    m_loginButton->setBackgroundColor(kAccent);
    m_loginButton->setGeometry(kSideInset, rememberTop + kRememberSize + kLoginGap, width - 2 * kSideInset,
                               kLoginHeight);
    connect(m_loginButton, &CCCustomButton::clicked, this, [this](CCCustomButton* sender) { loginClick(sender); });

    m_registerButton = makeTextButton(m_contentView, text("Sign up"));
    m_registerButton->setGeometry(
        QRect(QPoint((width - kRegisterSize.width()) / 2, m_loginButton->geometry().bottom() + 1 + kRegisterGap),
              kRegisterSize));
    connect(m_registerButton, &CCCustomButton::clicked, this, [this] { registerClick(); });
}

void CCCustomPopBox::remeberClick() {
    auto* rememberBox = static_cast<CCCustomButton*>(CCViewTag::viewWithTag(m_contentView, kRememberBoxTag));
    // The stored dictionary, not the picture, holds the state. The toggle is therefore saved even
    // when no box is found, and a rebuilt form shows the same choice.
    const bool selected = !selectPot(rememberedLogin());
    if (rememberBox)
        setNamedImage(rememberBox, selected ? "CurrentLine_Icon_Check" : "CurrentLine_Icon_Uncheck");
    setMemoryLoginDicWithKey("selectPot", selected);
}

// Reads the whole dictionary, changes one key and writes it back, so the other keys survive:
// storing "email" right after "pwd" keeps both.
void CCCustomPopBox::setMemoryLoginDicWithKey(const std::string& key, const nlohmann::ordered_json& value) {
    nlohmann::ordered_json remembered = rememberedLogin();
    remembered[key] = value;
    StatusViewModel::sharedBaseViewModel().setLoginDic(remembered);
}

void CCCustomPopBox::registerClick() {
    showVersionNotSupported();
}
void CCCustomPopBox::forgetClick() {
    showVersionNotSupported();
}

void CCCustomPopBox::showVersionNotSupported() {
    // Assigning a new box destroys the previous one, so at most one message box is held at a time.
    m_tipBox = std::make_unique<CCCustomTipBox>();
    m_tipBox->setTitle(text("Versionnotsupport"));
    m_tipBox->setBtnType(0);
    m_tipBox->setOneBtnName(text("Ok"));
    QPointer<CCCustomPopBox> self(this);
    CCCustomTipBox* box = m_tipBox.get();
    m_tipBox->setBtnClick([self, box](int) {
        // The raw pointer is first only compared: it is used when this window still exists and
        // still holds that same box, so a late click from a replaced box does nothing.
        if (self && self->m_tipBox.get() == box)
            box->window()->close();
    });
    m_tipBox->show();
}

void CCCustomPopBox::lookPassword(CCCustomButton* sender) {
    if (m_pwdField->isHidden()) {
        // The text is copied before the swap, so the field that appears shows what was typed in
        // the other one.
        m_pwdField->setText(m_secretPwdField->text());
        m_pwdField->show();
        m_secretPwdField->hide();
        setNamedImage(sender, "eye_on");
    } else {
        m_secretPwdField->setText(m_pwdField->text());
        m_pwdField->hide();
        m_secretPwdField->show();
        setNamedImage(sender, "eye_close");
    }
}

void CCCustomPopBox::controlTextDidChange(QLineEdit* field) {
    // Any edit takes away the message of the last attempt, since it may no longer apply.
    removeTip();
    const QString filtered = filteredText(field->text());
    // Writing an unchanged text back would only move the cursor to the end.
    if (filtered != field->text())
        field->setText(filtered);
    // The other field gets the filtered text, whichever one is visible. loginClick reads the plain
    // field and receiveLogin the masked one, so both must always match.
    if (field == m_pwdField)
        m_secretPwdField->setText(filtered);
    else if (field == m_secretPwdField)
        m_pwdField->setText(filtered);
}

// ---- Sign in and the blink ----

void CCCustomPopBox::loginClick(CCCustomButton* sender) {
    // The title doubles as the busy flag: loginTimer sets "loading" and stopBlink puts "Login"
    // back, so clicks during a request are ignored.
    if (!sender || sender->title() == text("loading"))
        return;
    removeTip();
    // An earlier answer leaves kLoginAnswered here; without the reset, the first loginTimer call
    // below would end the new blink at once.
    m_loginIndex = 0;
    // A timer can still be running under a button that does not read "loading" when the form was
    // rebuilt during a request. It must go before a new one takes its place.
    if (m_puTimer)
        stopBlink(sender);

    const std::string email = m_userNameField->text().toStdString();
    const qsizetype passwordLength = m_pwdField->text().size();
    // Five characters are refused, while 6 and 50 are accepted. A bad address and a bad password
    // length lead to the same message, and no request is sent.
    if (UIUtils::isBlankString(email) || !UIUtils::isEmail(email) || passwordLength < kMinPasswordLength ||
        passwordLength > kMaxPasswordLength) {
        showTip(text("Pleaseenterthecorrectemailaccount"));
        return;
    }

    m_puTimer = new QTimer(this);
    m_puTimer->setInterval(kBlinkIntervalMs);
    m_timerButton = sender;
    connect(m_puTimer, &QTimer::timeout, this, [this] { loginTimer(); });
    m_puTimer->start();
    // Called directly so that the busy title shows at once instead of after the first interval. It
    // must follow the assignments above, because loginTimer returns early without a timer and
    // stops the blink without a button.
    loginTimer();

    QPointer<CCCustomPopBox> self(this);
    UserViewModel::sharedBaseViewModel().userLoginWithOpenId(
        email, m_pwdField->text().toStdString(),
        [self](bool, std::int32_t status, const std::optional<std::string>& msg) {
            if (self)
                self->receiveLogin(status, msg);
        });
}

// The button is ready again: its title, white at full opacity, enabled; the timer goes.
void CCCustomPopBox::stopBlink(CCCustomButton* button) {
    // The button is null when a rebuild deleted it during the request; the timer still has to be
    // removed.
    if (button) {
        button->setTitle(text("Login"));
        button->setTextColor(Qt::white);
        button->setEnabled(true);
    }
    if (m_puTimer) {
        m_puTimer->stop();
        // This can run inside the timer's own timeout, where deleting the sender directly would be
        // unsafe, so deletion waits for the event loop. The pointer is cleared now, so loginTimer
        // and loginClick see no timer from here on.
        m_puTimer->deleteLater();
        m_puTimer = nullptr;
    }
    m_timerButton = nullptr;
}

void CCCustomPopBox::loginTimer() {
    if (!m_puTimer)
        return;
    // A rebuild of the content removed the button: nothing is left to blink.
    if (!m_timerButton || m_loginIndex == kLoginAnswered) {
        stopBlink(m_timerButton);
        return;
    }
    m_timerButton->setTitle(text("loading"));
    ++m_loginIndex;
    QColor colour(Qt::white);
    // Odd ticks are dim and even ones full: the first call raises the index to 1 and draws at 0.3,
    // the second to 2 and draws at 1.0.
    colour.setAlphaF(m_loginIndex % 2 == 1 ? 0.3f : 1.0f);
    m_timerButton->setTextColor(colour);
}

void CCCustomPopBox::receiveLogin(std::int32_t status, const std::optional<std::string>& msg) {
    // Leaves the button to the next timer tick. Until then it still reads "loading" and ignores
    // clicks.
    m_loginIndex = kLoginAnswered;
    if (status > 0) {
        setMemoryLoginDicWithKey("pwd", m_secretPwdField->text().toStdString());
        setMemoryLoginDicWithKey("email", m_userNameField->text().toStdString());
        close();
        return;
    }
    // Reached for a status of zero or below. Without a usable message no bar appears, and the
    // button simply becomes ready again.
    if (msg && !UIUtils::isBlankString(*msg))
        showTip(*msg);
}

// ---- Message bar ----

void CCCustomPopBox::showTip(const std::string& message) {
    // The bar is built when none is up; a further message replaces only the text. It covers 42 to
    // 89 across the full width, above the account box at 107, with the label at (47 - 30) / 2 = 8
    // inside it.
    if (!m_tipLabel) {
        m_tipBar = new QWidget(m_contentView);
        m_tipBar->setGeometry(0, kTipBarTop, m_contentView->width(), kTipBarHeight);
        QPalette colours = m_tipBar->palette();
        colours.setColor(QPalette::Window, kTipBarColour);
        m_tipBar->setPalette(colours);
        m_tipBar->setAutoFillBackground(true);
        m_tipLabel = new CCCustomLabel(m_tipBar);
        m_tipLabel->setTextColor(Qt::white);
        m_tipLabel->setFont(CCFont::systemFontOfSize(16));
        m_tipLabel->setAlignment(Qt::AlignCenter);
        m_tipLabel->setGeometry(0, (kTipBarHeight - kTipLabelHeight) / 2, m_tipBar->width(), kTipLabelHeight);
        m_tipBar->show();
    }
    m_tipLabel->setText(message);
}

void CCCustomPopBox::removeTip() {
    // Deleting null does nothing, so callers need not check whether a bar is up. The label is a
    // child of the bar and goes with it, after which showTip builds both again.
    delete m_tipBar.data();
}

#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

class CCCustomLabel;

// The how-to window of user rules: a worked example with two step pictures showing how to add a
// site's main domain in the rule panel. Its texts are fixed Chinese texts; only the title follows
// the interface language. The window is the controller (interface file
// "CCStartSmartWindowController"); main thread.
//
// The rule panel keeps one, opens it with showWindow() and closes it when it goes itself.
class CCStartSmartWindowController : public QWidget {
    Q_OBJECT

public:
    // The worked example: a neutral placeholder site, the one the step pictures show.
    static constexpr const char* kExampleSiteName = "示例网站";
    static constexpr const char* kExampleDomain = "example.com";
    static constexpr const char* kServiceContact = "800012345";
    static constexpr const char* kUserGroup = "512300789";

    // Loads the window from its interface file and builds it (windowDidLoad).
    explicit CCStartSmartWindowController(QWidget* parent = nullptr);
    ~CCStartSmartWindowController() override;

    // Brings the window to the front as the key window, centred on the screen.
    void showWindow();

    // The title again in the chosen language; the observer of "ChangeLanguageName".
    void refreshLanguage();

    // Prepares the title-bar area and answers it.
    QWidget* setNavBarView();

    QWidget* navBarView() const { return m_navBarView; }
    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    // The body's parts, for the screens that check them.
    CCCustomLabel* stepTwoCaption() const { return m_stepTwoCaption; }

    // The step 2 caption as rich text in which only the quoted example domain is accented.
    static QString stepTwoAttributedText();
    static std::string stepTwoText();

private:
    void windowDidLoad();
    void buildTitle();
    void buildBody();
    void placeTitle();

    QPointer<QWidget> m_navBarView;
    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomLabel* m_stepTwoCaption = nullptr;
};

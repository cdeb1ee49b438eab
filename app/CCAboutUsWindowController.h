#pragma once

#include <QWidget>

#include <string>

class CCCustomLabel;
class QLabel;

// The About window: the logo, the version, the users' group and the maker's company line under
// a localised title. The window is the controller (interface file "CCAboutUsWindowController");
// it follows "ChangeLanguageName" until it is destroyed. Main thread.
class CCAboutUsWindowController : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kClientVersion = "1.0.9";
    static constexpr const char* kUserGroup = "512300789";
    static constexpr const char* kCompanyLine =
        "Copyright © 2016-2018 Velmora Network Technology Co., Ltd.\nAll rights reserved.";

    // Loads the window from its interface file and builds it (windowDidLoad).
    explicit CCAboutUsWindowController(QWidget* parent = nullptr);
    ~CCAboutUsWindowController() override;

    // Sets every text (and makes and places the body on first use); also the observer of
    // "ChangeLanguageName".
    void setContentView();

    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    CCCustomLabel* versionLabel() const { return m_versionLabel; }
    CCCustomLabel* qqLabel() const { return m_qqLabel; }
    CCCustomLabel* companyLabel() const { return m_companyLabel; }
    QLabel* iconImageView() const { return m_iconImageView; }

private:
    void windowDidLoad();
    void makeBody();
    void placeBody();
    void placeTitle();

    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomLabel* m_versionLabel = nullptr;
    CCCustomLabel* m_qqLabel = nullptr;
    CCCustomLabel* m_companyLabel = nullptr;
    QLabel* m_iconImageView = nullptr;
};

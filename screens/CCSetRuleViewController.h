#pragma once

#include "screens/CCStartSmartWindowController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCCustomButton;
class CCCustomSegmentControl;
class CCInputRuleField;
class CCRuleCellView;
class QLabel;
class QScrollArea;
class SpeedDownloadViewModel;

// The rule panel beside the smart-mode page: a fixed-rules tab with the video and music sites
// that smart mode carries (a tile opens the site's home page in the default browser) and a
// user-rules tab to add and delete the user's own domain suffixes and to open the how-to window.
// The panel and its controller are one widget (interface file "CCSetRuleViewController", which
// gives its size); main thread. An added rule applies the connection settings again at once; a
// deleted one reaches the engine at the next application.
class CCSetRuleViewController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 28;
    static constexpr int kColumnWidth = 257;
    static constexpr int kTileWidth = 75, kTileHeight = 58, kTilesPerRow = 5;

    // Loads the panel from its interface file and builds it (viewDidLoad).
    explicit CCSetRuleViewController(QWidget* parent = nullptr);
    ~CCSetRuleViewController() override;

    // The site names of the grids and their home pages, in grid order.
    static const std::vector<std::string>& videoNames();
    static const std::vector<std::string>& musicNames();
    const std::vector<std::string>& videoUrlArray() const { return m_videoUrlArray; }
    const std::vector<std::string>& musicUrlArray() const { return m_musicUrlArray; }

    // Opens the home page of tile `index` of section 0 (video) or 1 (music).
    void itemClick(int section, int index);
    void howTostart();
    // Adds the typed rule; nothing while Add is disabled or the text is empty.
    void addClick();
    void reloadConnectConfig();

    // The user-rule table's data source and delegate: rows newest first.
    int numberOfRowsInTableView() const;
    int heightOfRow(int) const { return kRowHeight; }
    CCRuleCellView* viewForRow(int row);
    bool shouldSelectRow(int) const { return false; }
    void reloadData();

    // The input filter and the Add button's state, after every change the user makes.
    void textDidChange();
    // The whole text matches [A-Z0-9a-z.]+.
    static bool isNumAndChar(const QString& text);
    // The filter's result for a text (what the input shows after the change).
    static QString filteredRuleText(const QString& text);
    // Add is enabled when the text's first "." is neither its first nor its last character.
    static bool canAddRule(const QString& text);

    void refreshLanguage();
    void viewWillDisappear();

    // Opens a web address in the default browser; tests replace it (an empty function restores it).
    static void setUrlOpener(std::function<void(const std::string& url)> opener);

    // State and parts, for the screens and tests that read them.
    const std::vector<std::string>& ruleArray() const { return m_ruleArray; }
    std::int64_t selectIndex() const { return m_selectIndex; }
    CCCustomSegmentControl* segmentControl() const { return m_segmentControl; }
    QWidget* AlreadyView() const { return m_alreadyView; }
    QWidget* MyRuleView() const { return m_myRuleView; }
    QWidget* videoCollectionView() const { return m_videoCollectionView; }
    QWidget* musicCollectionView() const { return m_musicCollectionView; }
    QScrollArea* ruleScrollView() const { return m_ruleScrollView; }
    QWidget* ruleTableView() const { return m_ruleTableView; }
    CCInputRuleField* addruleTextField() const { return m_addruleTextField; }
    CCCustomButton* addBtn() const { return m_addBtn; }
    bool isAddEnabled() const { return static_cast<bool>(m_addAction); }
    CCCustomButton* howToButton() const { return m_howToButton; }
    CCStartSmartWindowController* startWC() const { return m_startWC; }
    const std::vector<CCRuleCellView*>& rows() const { return m_rows; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void viewDidLoad();
    void addObservers();
    void buildPanel();
    void setSegmentControl();
    void setContentView();
    void setAlreadyView();
    void setMyRuleView();
    void selectTab(int index);
    QWidget* getSectionViewWithTitle(const std::string& title, const char* iconImage, int top);
    QWidget* getCollectionView(const std::vector<std::string>& names, int section, int top);
    void setAddEnabled(bool enabled);
    void deleteRule(std::int64_t index);
    void removeAllSubviews();
    void closeStartWC();

    std::vector<std::string> m_videoUrlArray;
    std::vector<std::string> m_musicUrlArray;
    std::vector<std::string> m_ruleArray;
    SpeedDownloadViewModel* m_speedVM = nullptr;
    std::int64_t m_selectIndex = 0;
    std::vector<std::uint64_t> m_observerTokens;

    QLabel* m_mainImageView = nullptr;
    CCCustomSegmentControl* m_segmentControl = nullptr;
    QWidget* m_alreadyView = nullptr;
    QWidget* m_myRuleView = nullptr;
    QWidget* m_videoCollectionView = nullptr;
    QWidget* m_musicCollectionView = nullptr;
    QScrollArea* m_ruleScrollView = nullptr;
    QWidget* m_ruleTableView = nullptr;
    CCInputRuleField* m_addruleTextField = nullptr;
    CCCustomButton* m_addBtn = nullptr;
    CCCustomButton* m_howToButton = nullptr;
    QMetaObject::Connection m_addAction;
    std::vector<CCRuleCellView*> m_rows;
    QPointer<CCStartSmartWindowController> m_startWC;
};

#pragma once

#include "common/CCDelegatePointer.h"
#include "common/UIUtilsDelegate.h"
#include "dao/Preference.h"
#include "model/ServerLineInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCCustomLabel;
class CCCustomSegmentControl;
class CCLineViewCell;
class ChooseServerLineInfoDelegate;
class ConnectSocksViewModel;
class QLabel;
class QScrollArea;
class ServerLineViewModel;
class SpeedDownloadViewModel;
class StatusViewModel;

// The page on which the user picks a server line: China and abroad tabs, each row with its
// badge, name, delay and a check mark on the current line. A click hands the line to the
// delegate; the page never changes the current line itself. Delays come from a fresh ping of
// every line while the system proxy is off and from the "PingDict" cache while it is on. The page
// and its controller are one widget (interface file "CCChooseLineViewController"); main thread.
//
// Dismissal is the presenter's: `back` and a line chosen in the status menu ("ChooseLineAction")
// emit dismissRequested, which the presenter answers by sliding the page out.
class CCChooseLineViewController : public QWidget, public UIUtilsDelegate {
    Q_OBJECT

public:
    using Line = std::shared_ptr<ServerLineInfo>;

    static constexpr int kRowHeight = 48;
    static constexpr int kColumnWidth = 300;
    static constexpr int kCoverLabelTag = 20001;
    static constexpr int kPingTag = 1;
    static constexpr long kTimedOutCode = -1001;

    // Loads the page from its interface file and builds it (viewDidLoad).
    explicit CCChooseLineViewController(QWidget* parent = nullptr);
    ~CCChooseLineViewController() override;

    // Not owned; a delegate that is a QObject is forgotten when it is destroyed.
    void setDelegate(ChooseServerLineInfoDelegate* delegate);
    ChooseServerLineInfoDelegate* delegate() const;

    void back() override;
    void mesuChooseLine();
    void refreshLanguage();
    // The Retry button's action: fetches the line list again.
    void refreshLine(QWidget* sender);

    // The table's data source and delegate.
    int numberOfRowsInTableView() const;
    int heightOfRow(int) const { return kRowHeight; }
    CCLineViewCell* viewForRow(int row);
    // Hands the row's line to the delegate; always false, so no row is ever highlighted.
    bool shouldSelectRow(int row);
    void reloadData();
    // Fills the shown rows of one line again (a whole reload when the rows are not those of the tab).
    void reloadRowsOf(const Line& line);

    // The network reachability monitor's answer whether the internet is reachable now (where no
    // monitor loads, the network counts as reachable).
    static bool getNetworkState();
    // Replaces the reachability answer (tests); an empty function restores the monitor's.
    static void setNetworkStateProvider(std::function<bool()> provider);

    // State and parts, for the screens and tests that read them.
    const std::vector<Line>& serverLineInfoArray() const { return m_serverLineInfoArray; }
    const std::vector<Line>& chinaServerLineArray() const { return m_chinaServerLineArray; }
    const std::vector<Line>& abordServerLineArray() const { return m_abordServerLineArray; }
    const std::optional<ServerLineInfo>& chooseServerInfo() const { return m_chooseServerInfo; }
    bool isSelectAbord() const { return m_isSelectAbord; }
    QWidget* navView() const { return m_navView; }
    CCCustomSegmentControl* segmentControl() const { return m_segmentControl; }
    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    QScrollArea* lineScrollView() const { return m_lineScrollView; }
    QWidget* lineTableView() const { return m_lineTableView; }
    QWidget* sliderView() const { return m_sliderView; }
    QWidget* noHaveAboardView() const { return m_noHaveAboardView; }
    QWidget* netErrorView() const { return m_netErrorView; }
    // The row views of the last reload, in row order.
    const std::vector<CCLineViewCell*>& rows() const { return m_rows; }

signals:
    void dismissRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewDidLoad();
    void addBackground();
    void takeLines();
    void setContentView();
    void setSegmentControl();
    void setTitleView();
    void setLineView();
    void noDisplayAboardView();
    void makeNoHaveAboardView();
    void setNetErrorView();
    void setSliderView();
    void netWorkPingUrlType();
    void readPingCache();
    void pingLines();
    void selectTab(int index);
    void removeAllSubviews();
    void layOut();
    const std::vector<Line>& shownLines() const;
    std::string text(const char* key) const;

    ServerLineViewModel* m_serverVM = nullptr;
    SpeedDownloadViewModel* m_speedVM = nullptr;
    StatusViewModel* m_statusVM = nullptr;

    std::vector<Line> m_serverLineInfoArray;
    std::vector<Line> m_chinaServerLineArray;
    std::vector<Line> m_abordServerLineArray;
    std::optional<ServerLineInfo> m_chooseServerInfo;
    bool m_isSelectAbord = false;

    CCDelegatePointer<ChooseServerLineInfoDelegate> m_delegate;

    QLabel* m_mainView = nullptr;
    QWidget* m_navView = nullptr;
    CCCustomSegmentControl* m_segmentControl = nullptr;
    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomLabel* m_lineHeader = nullptr;
    CCCustomLabel* m_delayHeader = nullptr;
    QScrollArea* m_lineScrollView = nullptr;
    QWidget* m_lineTableView = nullptr;
    QWidget* m_sliderView = nullptr;
    QWidget* m_noHaveAboardView = nullptr;
    QWidget* m_netErrorView = nullptr;
    std::vector<CCLineViewCell*> m_rows;
};

#pragma once

#include "common/CCClickRecognizer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class CCCustomLabel;
class QLabel;
class QMovie;
class ServerLineInfo;
class SpeedDownloadViewModel;

// The round connect control of the home screen, with three looks: idle, connecting (animated,
// turning into the connected look after two seconds) and connected. Each entry into the connected
// look records "CheckNetwork" and runs a speed test whose figures go only into "OrLUXSpeedTest".
class CCConnectView : public QWidget {
    Q_OBJECT

public:
    using Date = std::chrono::system_clock::time_point;
    static constexpr int kSize = 142;
    static constexpr int kConnectingStepMs = 2000;

    explicit CCConnectView(QWidget* parent = nullptr);

    void setDefContentView(); // idle
    void setSuccessView();    // connecting; the connected look follows in two seconds
    void successState();      // connected
    void refreshLanguage();

    // 1 when the connected look was clicked, 0 otherwise.
    void setClickView(std::function<void(int)> clickView) { m_clickView = std::move(clickView); }
    void clickConnect();

    void speedTestWithType(std::int32_t type);
    // A current line is stored, it is a China line and the interface is in simplified Chinese.
    bool iSToChinaAndChinese() const;
    // The network reachability monitor's answer; a machine without a monitor counts as reachable.
    static bool getNetworkState();

    // "512KB/S", "2.5MB/S": 1024-based, the KB form below 1 MB/s.
    static std::string speedText(std::int64_t bytes, double seconds);
    // The properties of "OrLUXSpeedTest" for a line and the figures of a successful test.
    static nlohmann::ordered_json speedTestEvent(const ServerLineInfo& line, bool smartMode,
                                                 const std::optional<std::vector<std::string>>& urls,
                                                 std::int64_t bytes, const std::optional<Date>& start,
                                                 const std::optional<Date>& finish, double seconds);
    // "smart_mode", "line", "port", "line_name" of a line; an absent text leaves its key out.
    static nlohmann::ordered_json lineProperties(const ServerLineInfo& line, bool smartMode);

    QLabel* circleImageView() const { return m_circleImageView; }
    CCCustomLabel* tipLabel() const { return m_tipLabel; }
    CCCustomLabel* successlabel() const { return m_successlabel; }
    CCCustomLabel* disConnectlabel() const { return m_disConnectlabel; }
    QLabel* ringImageView() const { return m_ringImageView; }
    bool isClickAttached() const { return m_clickAttached; }
    bool isConnectingStepPending() const { return m_connectingStep.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CCCustomLabel* makeLabel();
    void showPicture(const std::string& name);
    void layOutLabels();
    void recordCheckNetwork(bool reachable);

    QLabel* m_circleImageView = nullptr;
    CCCustomLabel* m_tipLabel = nullptr;
    CCCustomLabel* m_successlabel = nullptr;
    CCCustomLabel* m_disConnectlabel = nullptr;
    QLabel* m_ringImageView = nullptr;
    QPointer<QMovie> m_movie;
    QTimer m_connectingStep;
    std::function<void(int)> m_clickView;
    SpeedDownloadViewModel* m_speedDownLoadVM = nullptr;
    bool m_clickAttached = false;
    CCClickRecognizer m_clicks;
};

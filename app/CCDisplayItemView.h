#pragma once

#include "common/CCClickRecognizer.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <string>

class CCCustomLabel;
class QLabel;

// A clickable row of the home screen: icon, title, optional subtitle, detail text and arrow. It
// reacts to at most one click per second.
class CCDisplayItemView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClickWindowMs = 1000;

    explicit CCDisplayItemView(QWidget* parent = nullptr);

    // A blank subtitle adds none (and leaves an earlier one as it is); then every part is set and
    // the row laid out again.
    void setTitle(const std::string& title, const std::string& subTitle, const std::string& detailTitle,
                  const QIcon& tipImage, const QIcon& arrowImage);
    void setSelectBlock(std::function<void()> selectBlock) { m_selectBlock = std::move(selectBlock); }

    CCCustomLabel* titleLabel() const { return m_titleLabel; }
    CCCustomLabel* subTitlelabel() const { return m_subTitlelabel; }
    CCCustomLabel* detailLabel() const { return m_detailLabel; }
    QLabel* tipImageView() const { return m_tipImageView; }
    QLabel* arrowImageView() const { return m_arrowImageView; }
    bool isClicking() const { return m_isClicking; }

    // Places the parts for the current texts; callers that change a label's text call it.
    void layOut();
    // The height the detail text asks for: the row's bottom is the detail's bottom.
    int preferredHeight() const;

    // The click: ignored while a click of the last second is still held.
    void clickEvent();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CCCustomLabel* makeLabel(double points);
    int detailHeight() const;

    CCCustomLabel* m_titleLabel = nullptr;
    CCCustomLabel* m_subTitlelabel = nullptr;
    CCCustomLabel* m_detailLabel = nullptr;
    QLabel* m_tipImageView = nullptr;
    QLabel* m_arrowImageView = nullptr;
    std::function<void()> m_selectBlock;
    bool m_isClicking = false;
    CCClickRecognizer m_clicks;
};

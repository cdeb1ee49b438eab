#pragma once

#include "common/CCClickRecognizer.h"

#include <QWidget>

class QLabel;

// A site tile of the rule panel's grids: the site's picture stretched over the whole tile. A
// click (press and release on the tile) is reported by `clicked` with the tile's section and
// index, which the grid gives it.
class CCSmartModelItem : public QWidget {
    Q_OBJECT

public:
    explicit CCSmartModelItem(QWidget* parent = nullptr);

    // Made on first use.
    QLabel* iconImage();

    void setPlace(int section, int index);
    int section() const { return m_section; }
    int index() const { return m_index; }

signals:
    void clicked(int section, int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_iconImage = nullptr;
    int m_section = 0;
    int m_index = 0;
    CCClickRecognizer m_clicks;
};

#pragma once

#include "common/CCClickRecognizer.h"

#include <QWidget>

class UIUtilsDelegate;

// The navigation bar at the top left of a screen (see UIUtils::setBackViewToView): an arrow and
// the screen's title. A click (press and release on the bar) calls the screen's `back`.
class UIUtilsNavigationBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleTag = 100001;

    UIUtilsNavigationBar(QWidget* parent, UIUtilsDelegate* controller);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UIUtilsDelegate* m_controller;
    CCClickRecognizer m_clicks;
};

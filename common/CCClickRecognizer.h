#pragma once

#include <QMouseEvent>
#include <QWidget>

// Tells a click on a widget, a press of the left button and its release inside the widget, from a
// press that is dragged off. The widget feeds it its own mouse events.
class CCClickRecognizer {
public:
    enum class Release { OtherButton, Click, NoClick };

    // False for any button but the left one: the widget's base class handles it then.
    bool press(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        event->accept();
        return true;
    }

    Release release(QMouseEvent* event, const QWidget* widget) {
        if (event->button() != Qt::LeftButton)
            return Release::OtherButton;
        const bool click = m_pressed && widget->rect().contains(event->position().toPoint());
        m_pressed = false;
        event->accept();
        return click ? Release::Click : Release::NoClick;
    }

private:
    bool m_pressed = false;
};
